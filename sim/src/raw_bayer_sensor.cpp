/*
 * Models what any raw Bayer sensor does on the bus, leaving the window itself to the family's
 * readOut(). registerWritten() runs after the register file has taken the write, since it looks at
 * the registers and ignores the value passed in. It keeps the last reset level and the count of
 * pending triggers, which sendsFrames() consults when output() builds a frame and frameStarted()
 * uses up.
 */
#include "raw_bayer_sensor.h"

#include "described_register.h"

#include <algorithm>

namespace zi::sim {

RawBayerSensor::RawBayerSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                               const RegisterFile& powerOn, SnapshotControl snapshot)
    : regs_(registers), powerOn_(powerOn), snapshot_(snapshot), globalGain_(sensor) {
    // A depth outside 8 to 12 is pulled to the nearer end, so 0 becomes 8 and 16 becomes 12.
    describedBits_ = std::clamp<unsigned>(sensor.pixelBits, 8, 12);
    arrayWidth_ = std::max<uint32_t>({1, sensor.fullWidth, sensor.width});
    arrayHeight_ = std::max<uint32_t>({1, sensor.fullHeight, sensor.height});
    restartMask_ = locate(sensor, "RESTART_REG").mask("RESTART");
    // Taken from the registers as they stand, so a reset already held at construction still counts
    // as released by the write that clears it.
    resetAsserted_ = resetHeld();
}

bool RawBayerSensor::resetHeld() const {
    return set("RESET_REG", "RESET") || set("RESET_REG", "SOFT_RESET");
}

bool RawBayerSensor::snapshotMode() const {
    return snapshot_.reg != nullptr && set(snapshot_.reg, snapshot_.field);
}

void RawBayerSensor::registerWritten(uint8_t address, uint16_t /*value*/) {
    globalGain_.registerWritten(regs_, regs_.currentPage(), address);
    // Releasing the reset puts every register back to its power-on value.
    const bool asserted = resetHeld();
    // Only the change from held to released restores the registers. Writes made while reset is
    // held do land, but are lost here, and the selected page goes back too.
    if (resetAsserted_ && !asserted) {
        regs_ = powerOn_;
        snapshots_ = 0;
    }
    resetAsserted_ = asserted;
    // RESTART_REG.RESTART clears itself; in snapshot mode it triggers one frame.
    const uint16_t restart = value("RESTART_REG");
    if ((restart & restartMask_) != 0) {
        // Only the restart bits are cleared: 0x0003 with mask 0x0001 leaves 0x0002. Without this,
        // the next write to any register would count as another trigger.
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
    // The chip enables default to 1, so a sensor lacking one of these registers or fields counts
    // as enabled, while absent stop bits read as 0.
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
    scene.fullWidth = arrayWidth_;
    scene.fullHeight = arrayHeight_;
    scene.darkColumns = r.darkColumns;
    scene.darkRows = r.darkRows;
    scene.arrayLeft = r.arrayLeft;
    scene.arrayTop = r.arrayTop;
    scene.arrayWidth = r.arrayWidth;
    scene.arrayHeight = r.arrayHeight;
    // The array's lines before the default window are its optically black ones.
    scene.opticalBlackLeft = powerOn_.value("COL_WINDOW_START_REG").value_or(0);
    scene.opticalBlackTop = powerOn_.value("ROW_WINDOW_START_REG").value_or(0);
    // Two read-mode contexts: the mirror bits of the live one.
    const char* readMode = nullptr;
    if (regs_.has("READ_MODE_A")) {
        readMode = set("CONTEXT_CONTROL", "READ_MODE_CONTEXT") ? "READ_MODE_B" : "READ_MODE_A";
    }
    applyMirror(regs_, readMode, scene);
    finishFrame(f, r.width, r.height, sendsFrames(),
                r.zoomMagnifiesCentre ? ZoomKind::MagnifiesCentre : ZoomKind::Enlarges);
    return f;
}

void RawBayerSensor::frameStarted() {
    // Remembered before the count drops, because the strobe test below must still see the last
    // trigger.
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
