// The two-context system-on-chip sensors (family 8 in both revisions, family 14) as they behave
// on their side of the bus.
//
// The camera control picks, for each of three units, which of two register sets (contexts A
// and B) is live: the sensor core's read mode, the resizer and the output formatter. Normally
// CONTEXT_CONTROL chooses them; advancing the sequencer (PROGRAM_ADVANCE.ADVANCE_1) runs the
// program PROGRAM_SELECT names, whose configuration register chooses them instead until
// CONTEXT_CONTROL is written again or the sensor is reset. Selecting a program only chooses
// what the next advance runs.
//
// Raw (bypass) output is the sensor core's window, skipped, with its border and dark pixels;
// processed output is the resizer's output size in the output formatter's pixel format.
#include "described_register.h"
#include "output_models.h"
#include "soc_colour_stage.h"
#include "soc_knee_shading.h"
#include "soc_picture_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zi::sim {

namespace {

enum class DarkRows {
    ShownAndRead, // DARK_ROWS_NUM + 1 rows when shown and read
    Shown,        // DARK_ROWS_NUM + 1 rows when shown
    FifteenShown, // all 15 dark rows when shown
};

// Where the sensors of the families differ.
struct Revision {
    // The window registers hold the window size minus one.
    bool windowMinusOne;
    // A skipped window reads out as half the window, rounded down to even, plus 4 pixels,
    // whether it skips by 2 or by 4.
    bool halvesSkippedWindow;
    // Without the border the output formatter drops 8 columns and 7 rows of the resizer's size.
    bool cropsWithoutBorder;
    bool hasBorder;      // OVER_SIZED with SHOW_BORDER shows 4 more pixels on every side
    bool hasDarkColumns; // 20 dark columns, when shown and read
    DarkRows darkRows;
    bool fourXInContextA; // READ_MODE_B's 4x skip bits also skip in read-mode context A
};

constexpr Revision kFamily8Newer = {false, false, true, true, true, DarkRows::ShownAndRead, true};
constexpr Revision kFamily8First = {true, true, false, false, false, DarkRows::FifteenShown, false};
constexpr Revision kFamily14 = {true, false, false, true, true, DarkRows::Shown, true};

constexpr int kFamilyS108Soc = 8;
constexpr int kFamilyS105Soc = 14;
constexpr uint32_t kBorderPixels = 8;
constexpr uint32_t kDarkColumns = 20;
constexpr uint32_t kFirstRevisionDarkRows = 15;
// Zones with a mean luma this close to black or to full scale tell nothing of the light's colour.
constexpr double kZoneDarkLimit = 20;

constexpr std::array<const char*, 5> kProgramConfig = {"SNAPSHOT_PROGRAM_CONFIG",
                                                       "LED_FLASH_CONFIG", "XENON_FLASH_CONFIG",
                                                       "VIDEO_CLIP_CONFIG", "DEFAULT_CONFIG"};

struct Contexts {
    bool readModeB = false;
    bool resizeB = false;
    bool outputB = false;
    bool gammaTableB = false;
};

class TwoContextSocSensor final : public OutputModel {
public:
    TwoContextSocSensor(const zi_sensor_t& sensor, const Revision& revision,
                        RegisterFile& registers, const RegisterFile& powerOn)
        : revision_(revision), regs_(registers), powerOn_(powerOn),
          reset_(locate(sensor, "RESET_REG")), restart_(locate(sensor, "RESTART_REG")),
          advance_(locate(sensor, "PROGRAM_ADVANCE")),
          contextControl_(locate(sensor, "CONTEXT_CONTROL")),
          defectRequest_(locate(sensor, "DEFECT_BUF_RDWR_REQUEST")),
          defectAck_(locate(sensor, "DEFECT_BUF_RDWR_ACK")),
          defectCount_(locate(sensor, "DEFECT_BUF_DEFECT_COUNT")),
          defectClear_(locate(sensor, "DEFECT_BUF_CLEAR")),
          zoneFlags_(locate(sensor, "ZONE_FLAG_1")), flickerIndex_(locate(sensor, "FLICKER_INDEX")),
          flickerData_(locate(sensor, "FLICKER_DATA")), colour_(sensor, registers, powerOn),
          shading_(sensor) {
        const uint32_t extra = revision_.windowMinusOne ? 1 : 0;
        arrayWidth_ =
            std::max<uint32_t>({sensor.fullWidth, sensor.width,
                                powerOn.value("COL_WINDOW_SIZE_REG").value_or(0) + extra});
        arrayHeight_ =
            std::max<uint32_t>({sensor.fullHeight, sensor.height,
                                powerOn.value("ROW_WINDOW_SIZE_REG").value_or(0) + extra});
        showFlickerEntry();
    }

    void registerWritten(uint8_t address, uint16_t value) override {
        const uint16_t page = regs_.currentPage();
        log_.registerWritten(page, address, value);
        colour_.registerWritten(page, address, value);
        auto at = [&](const Located& r) { return r.at(page, address); };
        if (at(reset_)) {
            resetWritten();
        } else if (at(restart_)) {
            if (selfClear(restart_, "RESTART")) {
                ++snapshots_;
            }
        } else if (at(advance_)) {
            if (selfClear(advance_, "ADVANCE_1")) {
                advanceProgram();
            }
        } else if (at(contextControl_)) {
            program_.reset();
        } else if (at(defectRequest_)) {
            defectRequestWritten();
        } else if (at(flickerIndex_)) {
            showFlickerEntry();
        } else if (at(defectClear_)) {
            if (field("DEFECT_BUF_CLEAR", "CLEAR_BUFFER") != 0) {
                defects_.clear();
                setRegister(defectCount_, 0);
            }
        }
    }

    void registerRead(uint8_t address) override {
        // The count the host reads first starts a read-out from the buffer's first entry.
        if (defectCount_.present && defectCount_.address == address &&
            defectCount_.page == regs_.currentPage()) {
            setRegister(defectCount_, defects_.countReported());
            defects_.restartReadOut();
        }
    }

    bool readDevice(uint8_t busAddress, uint8_t reg, uint16_t& value) override {
        return busAddress == SocEventLog::kBusAddress && log_.read(reg, value);
    }
    bool writeDevice(uint8_t busAddress, uint8_t reg, uint16_t value) override {
        return busAddress == SocEventLog::kBusAddress && log_.write(reg, value);
    }

    OutputFrame output() const override {
        OutputFrame f;
        const Contexts live = liveContexts();
        const char* formatter =
            live.outputB ? "FORMAT_OUTPUT_CONTROL2B" : "FORMAT_OUTPUT_CONTROL2A";
        const bool border = revision_.hasBorder && field("READ_MODE_B", "OVER_SIZED") != 0 &&
                            field("READ_MODE_B", "SHOW_BORDER") != 0;
        SceneGeometry& scene = f.scene;
        scene.fullWidth = arrayWidth_;
        scene.fullHeight = arrayHeight_;
        applyMirror(regs_, live.readModeB ? "READ_MODE_B" : "READ_MODE_A", scene);
        const int64_t extra = revision_.windowMinusOne ? 1 : 0;
        const int64_t windowCols = int64_t{value("COL_WINDOW_SIZE_REG")} + extra;
        const int64_t windowRows = int64_t{value("ROW_WINDOW_SIZE_REG")} + extra;
        const double colStart = value("COL_WINDOW_START_REG");
        const double rowStart = value("ROW_WINDOW_START_REG");
        int64_t width = 0;
        int64_t height = 0;

        const bool raw10 = field(formatter, "BYPASS_10") != 0;
        if (raw10 || field(formatter, "BYPASS_IP") != 0) {
            // The sensor core's own read-out bypasses the colour pipe.
            f.format = raw10 ? WireFormat::Bayer : WireFormat::BayerTwoClock;
            f.sampleBits = 10;
            f.clocksPerPixel = raw10 ? 1 : 2;
            const bool b = live.readModeB;
            const uint32_t darkCols = darkColumns();
            const uint32_t darkRowCount = darkRows();
            width = readOut(windowCols, skip(b, "COLUMN_SKIP", "COLUMN_SKIP_4X")) + darkCols +
                    (border ? kBorderPixels : 0);
            height = readOut(windowRows, skip(b, "ROW_SKIP", "ROW_SKIP_4X")) + darkRowCount +
                     (border ? kBorderPixels : 0);
            f.zoom = field("READ_MODE_B", "DIGITAL_ZOOM_BY2") != 0   ? 2
                     : field("READ_MODE_B", "DIGITAL_ZOOM_BY4") != 0 ? 4
                                                                     : 1;
            scene.darkColumns = darkCols;
            scene.darkRows = darkRowCount;
            const double margin = border ? kBorderPixels / 2.0 : 0.0;
            scene.arrayLeft = colStart - margin;
            scene.arrayTop = rowStart - margin;
            scene.arrayWidth = static_cast<double>(windowCols) + 2 * margin;
            scene.arrayHeight = static_cast<double>(windowRows) + 2 * margin;
        } else {
            // The resizer scales its zoom window (panned within the sensor window) to its size.
            const char* letter = live.resizeB ? "B" : "A";
            const int64_t crop = revision_.cropsWithoutBorder && !border ? 1 : 0;
            width =
                int64_t{field(std::string("HORIZ_SIZE_RESIZE_") + letter, "HORIZ_SIZE")} - 8 * crop;
            height =
                int64_t{field(std::string("VERT_SIZE_RESIZE_") + letter, "VERT_SIZE")} - 7 * crop;
            if (field(formatter, "OUTPUT_MODE") == 0) {
                f.format = WireFormat::YCbCr;
                f.clocksPerPixel = 2;
            } else if (field(formatter, "BAYER_OUT") != 0) {
                f.format = WireFormat::Bayer;
                f.sampleBits = 8;
                f.clocksPerPixel = 1;
            } else {
                static constexpr WireFormat kRgb[4] = {WireFormat::Rgb565, WireFormat::Rgb555,
                                                       WireFormat::Rgb444x, WireFormat::Rgbx444};
                f.format = kRgb[field(formatter, "RGB_FORMAT") & 3];
                f.clocksPerPixel = 2;
            }
            // The resizer sees the skipped array: its zoom window and pan count skipped pixels.
            const bool b = live.readModeB;
            const double colStep = std::max(skip(b, "COLUMN_SKIP", "COLUMN_SKIP_4X"), 1u);
            const double rowStep = std::max(skip(b, "ROW_SKIP", "ROW_SKIP_4X"), 1u);
            const double seenCols = std::floor(static_cast<double>(windowCols) / colStep);
            const double seenRows = std::floor(static_cast<double>(windowRows) / rowStep);
            const std::string panX = std::string("HORIZ_PAN_RESIZE_") + letter;
            const std::string panY = std::string("VERT_PAN_RESIZE_") + letter;
            const double zoomField =
                field(std::string("HORIZ_ZOOM_RESIZE_") + letter, "HORIZ_ZOOM");
            const double zoomRowField =
                field(std::string("VERT_ZOOM_RESIZE_") + letter, "VERT_ZOOM");
            const double zoomCols = zoomField > 0 ? zoomField : seenCols;
            const double zoomRows = zoomRowField > 0 ? zoomRowField : seenRows;
            double left = field(panX, "HORIZ_PAN");
            double top = field(panY, "VERT_PAN");
            if (field(panX, "CENTER") != 0 || field(panY, "CENTER") != 0) {
                // From the middle: the window centred in the array, moved by the signed pan.
                left = std::floor((seenCols - zoomCols) / 2) + signedPan(field(panX, "HORIZ_PAN"));
                top = std::floor((seenRows - zoomRows) / 2) + signedPan(field(panY, "VERT_PAN"));
            }
            scene.arrayLeft = colStart + left * colStep;
            scene.arrayTop = rowStart + top * rowStep;
            scene.arrayWidth = zoomCols * colStep;
            scene.arrayHeight = zoomRows * rowStep;
        }
        finishFrame(f, width, height, sendsFrames());
        return f;
    }

    void frameStarted() override {
        log_.frameStarted();
        if (field("READ_MODE_A", "SNAPSHOT_MODE") != 0 && snapshots_ > 0) {
            --snapshots_;
        }
    }

    // The colour pipe's white-balance statistics: a block of 4 x 4 zones centred on the
    // processed picture, each flagged in ZONE_FLAG_1 (bit = row x 4 + column) while its mean
    // luma is neither dark nor saturated. The raw (bypass) output skips the colour pipe, which
    // then flags nothing.
    void frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples) override {
        colour_.frameRendered(frame, samples);
        if (!zoneFlags_.present) {
            return;
        }
        uint16_t flags = 0;
        const SceneGeometry& scene = frame.scene;
        const bool processed = frame.format != WireFormat::BayerTwoClock &&
                               !(frame.format == WireFormat::Bayer && frame.sampleBits > 8);
        if (processed && scene.width > 0 && scene.height > 0 &&
            samples.size() >= size_t{scene.width} * scene.height * (scene.ycbcr ? 2 : 1)) {
            const int64_t zoneWidth = zoneSide("ZOOM_XSIZE");
            const int64_t zoneHeight = zoneSide("ZOOM_YSIZE");
            auto floorHalf = [](int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
            const int64_t left = floorHalf(int64_t{scene.width} - 4 * zoneWidth);
            const int64_t top = floorHalf(int64_t{scene.height} - 4 * zoneHeight);
            for (int zone = 0; zone < 16; ++zone) {
                const int64_t x0 = left + (zone % 4) * zoneWidth;
                const int64_t y0 = top + (zone / 4) * zoneHeight;
                double sum = 0;
                int64_t count = 0;
                for (int64_t y = std::max<int64_t>(y0, 0);
                     y < std::min<int64_t>(y0 + zoneHeight, scene.height); ++y) {
                    for (int64_t x = std::max<int64_t>(x0, 0);
                         x < std::min<int64_t>(x0 + zoneWidth, scene.width); ++x) {
                        // YCbCr: Cb, Y0, Cr, Y1 per pixel pair, so a pixel's luma is its odd
                        // sample; the 8-bit Bayer output stands for its own brightness.
                        const size_t at = static_cast<size_t>(y) * scene.width + x;
                        sum += scene.ycbcr ? samples[2 * at + 1] : samples[at];
                        ++count;
                    }
                }
                const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
                if (count > 0 && mean >= kZoneDarkLimit && mean <= 255 - kZoneDarkLimit) {
                    flags = static_cast<uint16_t>(flags | (1u << zone));
                }
            }
        }
        setRegister(zoneFlags_, flags);
    }

    // The colour pipe's defect correction, lens-shading correction (MODE_CONTROL.
    // LENS_CORRECTION) and special effects on the processed picture.
    void processFrame(const OutputFrame& frame, std::vector<uint16_t>& samples) override {
        showDefects(frame, samples, planted_, [this](const DefectPixel& d) { return corrects(d); });
        if (shading_.present() && field("MODE_CONTROL", "LENS_CORRECTION") != 0) {
            correctKneeShading(frame, samples, shading_.read(regs_));
        }
        PictureEffect effect;
        effect.mode = field("EFFECTS_MODE", "EFFECTS_MODE");
        const auto signedField = [this](const char* magnitude, const char* sign) {
            const int m = field("EFFECTS_SEPIA", magnitude);
            return field("EFFECTS_SEPIA", sign) != 0 ? -m : m;
        };
        effect.sepiaCb = signedField("EFFECTS_CB_MAGNITUDE", "EFFECTS_CB_SIGN");
        effect.sepiaCr = signedField("EFFECTS_CR_MAGNITUDE", "EFFECTS_CR_SIGN");
        effect.threshold = field("EFFECTS_MODE", "SOLARIZATION_THRESHOLD");
        applyEffect(frame, samples, effect);
    }

    // The factory's calibration: the buffer holds the planted defects (at most 128) from
    // power-up, in full-resolution coordinates counted from the power-up window's first pixel.
    void plantDefects(const std::vector<DefectPixel>& defects) override {
        planted_ = defects;
        loadCalibration();
    }

    std::optional<OnChipColour> onChipColour() const override {
        return colour_.settings(liveContexts().gammaTableB);
    }
    bool holdMeasurement(std::string_view reg, std::optional<uint16_t> value) override {
        return colour_.holdMeasurement(reg, value);
    }

    void triggerSnapshot() override { ++snapshots_; }
    SocDefectBuffer* defectBuffer() override { return &defects_; }
    SocEventLog* eventLog() override { return &log_; }

private:
    uint16_t value(const char* reg) const { return regs_.value(reg).value_or(0); }
    uint16_t field(std::string_view reg, const char* name) const {
        return regs_.fieldOr(reg, name, 0);
    }
    void setRegister(const Located& r, uint16_t v) {
        if (r.present) {
            regs_.setValue(r.name, v);
        }
    }

    // Zones are 2^(ZONE_SIZE + 3) pixels of the sensor's zoom window, which the output shows
    // shrunk by 2^SHIFT: 1 to 128 output pixels.
    int64_t zoneSide(const char* zoomRegister) const {
        const int exponent = int{field("AWB_INTERNAL_STATE_REG", "ZONE_SIZE")} + 3 -
                             int{field(zoomRegister, "SHIFT")};
        return int64_t{1} << std::clamp(exponent, 0, 7);
    }

    DefectEntry bufferEntryOf(const DefectPixel& d) const {
        const uint32_t left = powerOn_.value("COL_WINDOW_START_REG").value_or(0);
        const uint32_t top = powerOn_.value("ROW_WINDOW_START_REG").value_or(0);
        return {static_cast<uint16_t>((d.column - std::min(d.column, left)) & 0x7FF),
                static_cast<uint16_t>((d.row - std::min(d.row, top)) & 0x7FF),
                static_cast<uint16_t>(d.hot ? 1 : 2)};
    }

    // FLICKER_DATA always shows the table entry FLICKER_INDEX points at: entry 0 from power-on
    // and after a reset, before any index is written.
    void showFlickerEntry() {
        const uint16_t index = regs_.value("FLICKER_INDEX").value_or(0);
        setRegister(flickerData_, index < socFlickerTable().size() ? socFlickerTable()[index] : 0);
    }

    void loadCalibration() {
        std::vector<DefectEntry> entries;
        for (const DefectPixel& d : planted_) {
            entries.push_back(bufferEntryOf(d));
        }
        defects_.load(std::move(entries));
        setRegister(defectCount_, static_cast<uint16_t>(defects_.entries().size()));
    }

    // The pipe removes a defect its buffer lists while defect correction and the live defect
    // context's 2D correction are on.
    bool corrects(const DefectPixel& d) const {
        const char* context = field("CONTEXT_CONTROL", "DEFECT_CONTEXT") != 0 ? "DEFECT_CONTEXT_B"
                                                                              : "DEFECT_CONTEXT_A";
        if (field("MODE_CONTROL", "DEFECT_CORRECTION") == 0 || field(context, "ENABLE_2D") == 0) {
            return false;
        }
        const DefectEntry place = bufferEntryOf(d);
        const std::vector<DefectEntry>& listed = defects_.entries();
        return std::any_of(listed.begin(), listed.end(), [&](const DefectEntry& e) {
            return e.first == place.first && e.second == place.second;
        });
    }

    // Clears a self-clearing bit the host set; true when it was set.
    bool selfClear(const Located& r, const char* bit) {
        const uint16_t mask = r.mask(bit);
        const uint16_t now = regs_.value(r.name).value_or(0);
        if ((now & mask) == 0) {
            return false;
        }
        setRegister(r, static_cast<uint16_t>(now & ~mask));
        return true;
    }

    // Releasing the last of the two resets puts every register back to its power-on value.
    void resetWritten() {
        const bool asserted =
            field("RESET_REG", "RESET") != 0 || field("RESET_REG", "SOC_RESET") != 0;
        if (resetAsserted_ && !asserted) {
            regs_ = powerOn_;
            colour_.registersReset();
            program_.reset();
            snapshots_ = 0;
            loadCalibration();
            showFlickerEntry();
            lastReadRequest_ = lastWriteRequest_ = false;
        }
        resetAsserted_ = asserted;
    }

    void advanceProgram() {
        const uint16_t program = field("PROGRAM_SELECT", "PROGRAM_SELECT");
        if (program >= kProgramConfig.size()) {
            return; // no such program: the sequencer stays where it is
        }
        const char* config = kProgramConfig[program];
        program_ = Contexts{
            field(config, "READ_MODE_CONTEXT") != 0, field(config, "RESIZE_CONTEXT") != 0,
            field(config, "OUTPUTFMTCTL_CONTEXT") != 0, field(config, "GAMMA_TABLE_CONTEXT") != 0};
    }

    Contexts liveContexts() const {
        if (program_) {
            return *program_;
        }
        return {field("CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0,
                field("CONTEXT_CONTROL", "RESIZE_CONTEXT") != 0,
                field("CONTEXT_CONTROL", "OUTPUTFMTCTL_CONTEXT") != 0,
                field("CONTEXT_CONTROL", "GAMMA_TABLE_CONTEXT") != 0};
    }

    bool sendsFrames() const {
        const bool stopped =
            field("RESET_REG", "RESET") != 0 || field("RESET_REG", "SOC_RESET") != 0 ||
            field("RESET_REG", "STANDBY") != 0 || field("RESET_REG", "OUTPUT_DISABLE") != 0 ||
            regs_.fieldOr("RESET_REG", "CHIP_ENABLE", 1) == 0 ||
            field("FORMAT_CONTROL", "GATE_PIXCLK") != 0 ||
            field("GLOBAL_CLK_CNTRL", "SOC_SOFT_STANDBY") != 0;
        if (stopped) {
            return false;
        }
        // In snapshot mode a frame leaves only when triggered.
        return field("READ_MODE_A", "SNAPSHOT_MODE") == 0 || snapshots_ > 0;
    }

    // 2 for the context's skip bit, else 4 for READ_MODE_B's 4x bit where it acts, else 0.
    uint32_t skip(bool contextB, const char* skipField, const char* fourXField) const {
        if (field(contextB ? "READ_MODE_B" : "READ_MODE_A", skipField) != 0) {
            return 2;
        }
        if ((contextB || revision_.fourXInContextA) && field("READ_MODE_B", fourXField) != 0) {
            return 4;
        }
        return 0;
    }

    // A pan counted from the middle is an 11-bit two's complement number.
    static double signedPan(uint16_t pan) {
        constexpr int32_t kPanSpan = 0x800;
        const int32_t value = pan & (kPanSpan - 1);
        return value >= kPanSpan / 2 ? value - kPanSpan : value;
    }

    int64_t readOut(int64_t window, uint32_t factor) const {
        if (factor == 0) {
            return window;
        }
        if (revision_.halvesSkippedWindow) {
            return ((window >> 1) & 0x7FFE) + 4;
        }
        return 2 * (window / (2 * factor));
    }

    uint32_t darkColumns() const {
        return revision_.hasDarkColumns && field("DARK_ROWS_COLS_REG", "DARK_COLS_SHOW") != 0 &&
                       field("DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE") != 0
                   ? kDarkColumns
                   : 0;
    }

    uint32_t darkRows() const {
        if (field("DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW") == 0) {
            return 0;
        }
        const uint32_t counted = field("DARK_ROWS_COLS_REG", "DARK_ROWS_NUM") + 1u;
        switch (revision_.darkRows) {
        case DarkRows::ShownAndRead:
            return field("DARK_ROWS_COLS_REG", "DARK_ROWS_ENABLE") != 0 ? counted : 0;
        case DarkRows::Shown:
            return counted;
        case DarkRows::FifteenShown:
            return kFirstRevisionDarkRows;
        }
        return 0;
    }

    // The handshake of the defect buffer: a rising request is served (or, withheld, left
    // without acknowledgement); a falling one takes the acknowledgement down.
    void defectRequestWritten() {
        const bool readRequest = field("DEFECT_BUF_RDWR_REQUEST", "READ_REQ") != 0;
        const bool writeRequest = field("DEFECT_BUF_RDWR_REQUEST", "WRITE_REQ") != 0;
        const uint16_t readAck = defectAck_.mask("READ_ACK");
        const uint16_t writeAck = defectAck_.mask("WRITE_ACK");
        uint16_t ack = regs_.value(defectAck_.name).value_or(0);
        if (readRequest && !lastReadRequest_) {
            uint64_t word = 0;
            const bool acknowledged = defects_.serveRead(word);
            static constexpr const char* kPorts[3] = {
                "DEFECT_BUF_READ_PORT0", "DEFECT_BUF_READ_PORT1", "DEFECT_BUF_READ_PORT2"};
            for (int port = 0; port < 3; ++port) {
                regs_.setValue(kPorts[port], static_cast<uint16_t>(word >> (16 * port)));
            }
            ack = acknowledged ? (ack | readAck) : (ack & ~readAck);
        } else if (!readRequest) {
            ack &= static_cast<uint16_t>(~readAck);
        }
        if (writeRequest && !lastWriteRequest_) {
            uint64_t word = 0;
            static constexpr const char* kPorts[3] = {
                "DEFECT_BUF_WRITE_PORT0", "DEFECT_BUF_WRITE_PORT1", "DEFECT_BUF_WRITE_PORT2"};
            for (int port = 0; port < 3; ++port) {
                word |= uint64_t{value(kPorts[port])} << (16 * port);
            }
            ack = defects_.serveWrite(word) ? (ack | writeAck) : (ack & ~writeAck);
        } else if (!writeRequest) {
            ack &= static_cast<uint16_t>(~writeAck);
        }
        setRegister(defectAck_, ack);
        setRegister(defectCount_, static_cast<uint16_t>(defects_.entries().size()));
        lastReadRequest_ = readRequest;
        lastWriteRequest_ = writeRequest;
    }

    const Revision& revision_;
    RegisterFile& regs_;
    const RegisterFile& powerOn_;
    Located reset_, restart_, advance_, contextControl_;
    Located defectRequest_, defectAck_, defectCount_, defectClear_;
    Located zoneFlags_;
    Located flickerIndex_, flickerData_;
    std::vector<DefectPixel> planted_;
    uint32_t arrayWidth_ = 1;
    uint32_t arrayHeight_ = 1;

    std::optional<Contexts> program_; // the contexts of an advanced program, while in force
    bool resetAsserted_ = false;
    int snapshots_ = 0; // frames triggered in snapshot mode and not yet sent
    bool lastReadRequest_ = false;
    bool lastWriteRequest_ = false;
    SocDefectBuffer defects_;
    SocEventLog log_;
    SocColourStage colour_;
    KneeShadingRegisters shading_;
};

} // namespace

std::unique_ptr<OutputModel> makeTwoContextSocSensor(const zi_sensor_t& sensor,
                                                     RegisterFile& registers,
                                                     const RegisterFile& powerOn) {
    const Revision* revision = nullptr;
    if (sensor.sensorType == kFamilyS108Soc) {
        revision = sensor.sensorVersion != 0 ? &kFamily8Newer : &kFamily8First;
    } else if (sensor.sensorType == kFamilyS105Soc) {
        revision = &kFamily14;
    }
    if (revision == nullptr) {
        return nullptr;
    }
    // A description without the sensor's context, window, resize and format registers (a
    // cut-down one in a test) streams the size and format it describes.
    for (const char* name :
         {"CONTEXT_CONTROL", "RESET_REG", "COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG",
          "FORMAT_OUTPUT_CONTROL2A", "FORMAT_OUTPUT_CONTROL2B", "HORIZ_SIZE_RESIZE_A",
          "HORIZ_SIZE_RESIZE_B", "VERT_SIZE_RESIZE_A", "VERT_SIZE_RESIZE_B"}) {
        if (!locate(sensor, name).present) {
            return nullptr;
        }
    }
    return std::make_unique<TwoContextSocSensor>(sensor, *revision, registers, powerOn);
}

} // namespace zi::sim
