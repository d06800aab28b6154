/*
 * Turns register writes into sensor state and derives each output frame from the registers as they
 * stand. A write must already be in the registers when registerWritten() runs; it goes to the
 * colour stage and the global gain, then to the reset logic or else to the derived class. Both
 * resets act on release, which wasReset_ and wasSoftReset_ detect from one write to the next.
 */
#include "single_context_sensor.h"

#include <algorithm>
#include <cstring>

namespace zi::sim {

// Both register files are held by reference and the register name by pointer, so all three must
// outlive this object.
SingleContextSensor::SingleContextSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                         const RegisterFile& powerOn,
                                         const char* chipEnableRegister)
    : regs_(registers), powerOn_(powerOn), colour_(sensor, registers, powerOn), globalGain_(sensor),
      chipEnableRegister_(chipEnableRegister), reset_(locate(sensor, "RESET_REG")),
      softReset_(locate(sensor, "SOFT_RESET")) {
    arrayWidth_ = std::max<uint32_t>({1, sensor.fullWidth, sensor.width});
    arrayHeight_ = std::max<uint32_t>({1, sensor.fullHeight, sensor.height});
    if (softReset_.present && sensor.addr_space != nullptr) {
        for (uint16_t i = 0; i < sensor.num_regs; ++i) {
            const zi_reg_t& reg = sensor.regs[i];
            // strnlen bounds the read, as a name may fill all ZI_NAME_LEN bytes without a
            // terminator.
            const std::string name(reg.unique_desc, strnlen(reg.unique_desc, ZI_NAME_LEN));
            // The page select answers in every page; it belongs to none of them.
            if (reg.reg_space == softReset_.page &&
                !namesEqualIgnoringCase(name, "ADDR_SPACE_SEL")) {
                pipeRegisters_.push_back(name);
            }
        }
    }
}

bool SingleContextSensor::resetHeld() const {
    return reset_.present && field(reset_.name, "RESET") != 0;
}

bool SingleContextSensor::softResetHeld() const {
    return softReset_.present && field(softReset_.name, "SOFT_RESET") != 0;
}

// The colour stage goes first: it writes held measurements back, so the derived class's hook sees
// them in place.
void SingleContextSensor::allRegistersReset() {
    colour_.registersReset();
    registersReset();
}

void SingleContextSensor::registerWritten(uint8_t address, uint16_t value) {
    const uint16_t page = regs_.currentPage();
    colour_.registerWritten(page, address, value);
    globalGain_.registerWritten(regs_, page, address);
    if (reset_.at(page, address)) {
        const bool held = resetHeld();
        // Writing RESET 1 only sets wasReset_; the following 0 restores the registers. A 0 with no
        // 1 before it changes nothing.
        if (wasReset_ && !held) {
            regs_ = powerOn_;
            allRegistersReset();
        }
        wasReset_ = held;
    } else if (softReset_.at(page, address)) {
        const bool held = softResetHeld();
        if (wasSoftReset_ && !held) {
            for (const std::string& name : pipeRegisters_) {
                regs_.setValue(name, powerOn_.value(name).value_or(0));
            }
            allRegistersReset();
        }
        wasSoftReset_ = held;
    } else {
        written(page, address);
    }
}

bool SingleContextSensor::sendsFrames() const {
    // Without a CHIP_ENABLE bit the default of 1 leaves the output on.
    return !resetHeld() && !softResetHeld() &&
           regs_.fieldOr(chipEnableRegister_, "CHIP_ENABLE", 1) != 0;
}

OutputFrame SingleContextSensor::output() const {
    Picture p = picture();
    p.frame.scene.fullWidth = arrayWidth_;
    p.frame.scene.fullHeight = arrayHeight_;
    applyMirror(regs_, nullptr, p.frame.scene);
    finishFrame(p.frame, p.width, p.height, sendsFrames());
    return p.frame;
}

// litFrames_ is a running count that strobe() reports; neither reset clears it.
void SingleContextSensor::frameStarted() {
    if (lit()) {
        ++litFrames_;
    }
}

void SingleContextSensor::showArray(SceneGeometry& scene, double left, double top, double width,
                                    double height) const {
    scene.arrayLeft = left;
    scene.arrayTop = top;
    scene.arrayWidth = width;
    scene.arrayHeight = height;
}

} // namespace zi::sim
