#include "raw_bayer_sensor.h"

#include <algorithm>
#include <cstring>

namespace zi::sim {

namespace {

uint16_t bitfieldMask(const zi_sensor_t& sensor, const char* reg, const char* field) {
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& r = sensor.regs[i];
        if (!namesEqualIgnoringCase(
                std::string_view(r.unique_desc, strnlen(r.unique_desc, ZI_NAME_LEN)), reg)) {
            continue;
        }
        for (uint8_t f = 0; f < r.num_bitfields; ++f) {
            const zi_bitfield_t& b = r.bitfield[f];
            if (namesEqualIgnoringCase(std::string_view(b.id, strnlen(b.id, ZI_NAME_LEN)), field)) {
                return b.bitmask;
            }
        }
        return 0;
    }
    return 0;
}

} // namespace

RawBayerSensor::RawBayerSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                               const RegisterFile& powerOn, SnapshotControl snapshot)
    : regs_(registers), powerOn_(powerOn), snapshot_(snapshot) {
    describedBits_ = std::clamp<unsigned>(sensor.pixelBits, 8, 12);
    arrayWidth_ = std::max<uint32_t>({1, sensor.fullWidth, sensor.width});
    arrayHeight_ = std::max<uint32_t>({1, sensor.fullHeight, sensor.height});
    restartMask_ = bitfieldMask(sensor, "RESTART_REG", "RESTART");
    resetAsserted_ = resetHeld();
}

bool RawBayerSensor::resetHeld() const {
    return set("RESET_REG", "RESET") || set("RESET_REG", "SOFT_RESET");
}

bool RawBayerSensor::snapshotMode() const {
    return snapshot_.reg != nullptr && set(snapshot_.reg, snapshot_.field);
}

void RawBayerSensor::registerWritten(uint8_t /*address*/, uint16_t /*value*/) {
    // Releasing the reset puts every register back to its power-on value.
    const bool asserted = resetHeld();
    if (resetAsserted_ && !asserted) {
        regs_ = powerOn_;
        snapshots_ = 0;
    }
    resetAsserted_ = asserted;
    // RESTART_REG.RESTART clears itself; in snapshot mode it triggers one frame.
    const uint16_t restart = value("RESTART_REG");
    if ((restart & restartMask_) != 0) {
        regs_.setValue("RESTART_REG", static_cast<uint16_t>(restart & ~restartMask_));
        if (snapshotMode()) {
            ++snapshots_;
        }
    }
    if (!snapshotMode()) {
        snapshots_ = 0; // a trigger waits only in snapshot mode
    }
    strobe_.forcedOn = set("READ_MODE_1", "STROBE_OVERRIDE");
}

bool RawBayerSensor::sendsFrames() const {
    const bool stopped = resetHeld() || set("RESET_REG", "STANDBY") ||
                         set("RESET_REG", "OUTPUT_DISABLE") ||
                         regs_.fieldOr("RESET_REG", "CHIP_ENABLE", 1) == 0 ||
                         regs_.fieldOr("CONTROL_MODE_REG", "CHIP_ENABLE", 1) == 0 ||
                         regs_.fieldOr("CHIP_ENABLE_REG", "CHIP_ENABLE", 1) == 0;
    if (stopped) {
        return false;
    }
    return !snapshotMode() || snapshots_ > 0;
}

OutputFrame RawBayerSensor::output() const {
    const RawReadOut r = readOut();
    OutputFrame f;
    f.format = WireFormat::Bayer;
    f.sampleBits = r.sampleBits;
    f.clocksPerPixel = 1;
    f.zoom = std::max(1u, r.zoom);
    SceneGeometry& scene = f.scene;
    scene.ycbcr = false;
    scene.sampleBits = r.sampleBits;
    scene.fullWidth = arrayWidth_;
    scene.fullHeight = arrayHeight_;
    scene.darkColumns = r.darkColumns;
    scene.darkRows = r.darkRows;
    scene.arrayLeft = r.arrayLeft;
    scene.arrayTop = r.arrayTop;
    scene.arrayWidth = r.arrayWidth;
    scene.arrayHeight = r.arrayHeight;
    if (r.width <= 0 || r.height <= 0 || r.width > 0xFFFF || r.height > 0xFFFF) {
        f.sending = false; // no line of the frame holds a pixel
        return f;
    }
    f.width = static_cast<uint32_t>(r.width);
    f.height = static_cast<uint32_t>(r.height);
    f.sending = sendsFrames();
    scene.width = f.width;
    scene.height = f.height;
    if (f.zoom > 1) {
        // The picture before the zoom repeats its samples.
        scene.width = zoomedIndex(f.width - 1, f.zoom) + 1;
        scene.height = zoomedIndex(f.height - 1, f.zoom) + 1;
        scene.darkColumns = (scene.darkColumns + f.zoom - 1) / f.zoom;
        scene.darkRows = (scene.darkRows + f.zoom - 1) / f.zoom;
        if (r.zoomMagnifiesCentre) {
            const double keep = 1.0 / f.zoom;
            scene.arrayLeft += scene.arrayWidth * (1 - keep) / 2;
            scene.arrayTop += scene.arrayHeight * (1 - keep) / 2;
            scene.arrayWidth *= keep;
            scene.arrayHeight *= keep;
        }
    }
    scene.arrayWidth = std::max(scene.arrayWidth, 1.0);
    scene.arrayHeight = std::max(scene.arrayHeight, 1.0);
    return f;
}

void RawBayerSensor::frameStarted() {
    const bool triggered = snapshotMode() && snapshots_ > 0;
    if (triggered) {
        --snapshots_;
    }
    // The strobe lights a triggered snapshot when enabled, and every frame while forced on.
    if ((triggered && set("READ_MODE_1", "STROBE_ENABLE")) ||
        set("READ_MODE_1", "STROBE_OVERRIDE")) {
        ++strobe_.litFrames;
    }
}

void RawBayerSensor::triggerSnapshot() {
    if (snapshotMode()) {
        ++snapshots_;
    }
}

} // namespace zi::sim
