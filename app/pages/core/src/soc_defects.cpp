/*
 * Moves lists of defective pixels between a text file, an editable list and the sensor's defect
 * buffer. FormatDefectFile and ParseDefectFile define the file format, and the functions that read
 * and write files wrap them with file access and error texts that name the path. Positions from a
 * file or from the user are checked against DefectBounds before they are narrowed to 16 bits.
 * Buffer access goes through SensorControlCore and holds a PauseGuard for its duration, and
 * kDefectListCapacity limits the list on the parse, add and sensor paths.
 */
#include "pages/soc_defects.h"

#include "imaging/color_pipe.h"
#include "pages/bitfield_math.h"
#include "sensorctl/feature_dispatch.h"
#include "sensorctl/register_access.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zi::pages {

namespace {

// A scanf-like reader of one line: blanks match any run of blanks (or none), numbers are
// decimal with an optional sign.
class LineReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit LineReader(std::string_view line) : line_(line) {}
    void blanks() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
            ++pos_;
    }
    std::optional<long> number() {
        blanks();
        long value = 0;
        const char* first = line_.data() + pos_;
        const char* last = line_.data() + line_.size();
        // std::from_chars takes a minus sign but no plus sign, so the plus is skipped by hand.
        if (first != last && *first == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, last, value);
        // A number too large for long fails here as well, and the position then stays in front of
        // it.
        if (ec != std::errc() || end == first)
            return std::nullopt;
        pos_ = static_cast<size_t>(end - line_.data());
        return value;
    }
    bool literal(std::string_view text) {
        blanks();
        if (line_.substr(pos_, text.size()) != text)
            return false;
        pos_ += text.size();
        return true;
    }
    // Skips trailing blanks first, so a line of blanks alone also counts as finished.
    bool atEnd() {
        blanks();
        return pos_ == line_.size();
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

std::string lineError(size_t line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
}

std::string quoted(std::string_view line) {
    // Keeps an error message short when the file holds very long lines.
    constexpr size_t kShown = 60;
    std::string text(line.substr(0, kShown));
    if (line.size() > kShown)
        text += "...";
    return "\"" + text + "\"";
}

} // namespace

// Prefers the full size and falls back to the current width or height, separately for each, when
// the full one is 0. A null sensor gives default bounds.
DefectBounds DefectBoundsOf(const zi_sensor_t* sensor) {
    if (sensor == nullptr)
        return {};
    return {sensor->fullWidth != 0 ? sensor->fullWidth : sensor->width,
            sensor->fullHeight != 0 ? sensor->fullHeight : sensor->height};
}

std::string FormatDefectFile(const std::vector<DefectRecord>& list) {
    std::string text = std::to_string(list.size()) + " defects found\n";
    // The longest possible line, with a 20-digit index and three 5-digit numbers, is 42 characters
    // and fits.
    char line[64];
    for (size_t i = 0; i < list.size(); ++i) {
        std::snprintf(line, sizeof line, "%zu:\t%u\t%u\t(%u)\n", i, unsigned{list[i].x},
                      unsigned{list[i].y}, unsigned{list[i].value});
        text += line;
    }
    return text;
}

DefectFileRead ParseDefectFile(std::string_view text, const DefectBounds& bounds) {
    DefectFileRead result;
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Accepts Windows line ends, which arrive unchanged because the file is opened in binary
        // mode.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    // Blank lines at the end are no entries.
    while (!lines.empty() && LineReader(lines.back()).atEnd())
        lines.pop_back();
    if (lines.empty()) {
        result.error = lineError(1, "the file is empty; it must start with \"N defects found\"");
        return result;
    }

    LineReader header(lines[0]);
    const std::optional<long> count = header.number();
    if (!count || !header.literal("defects") || !header.literal("found") || !header.atEnd() ||
        *count < 0) {
        result.error = lineError(1, "expected \"N defects found\", found " + quoted(lines[0]));
        return result;
    }
    // The count is known to be non-negative here, so the cast keeps its value.
    if (static_cast<unsigned long>(*count) > kDefectListCapacity) {
        result.error = lineError(1, std::to_string(*count) + " defects; the list holds at most " +
                                        std::to_string(kDefectListCapacity));
        return result;
    }
    const size_t entries = static_cast<size_t>(*count);
    if (lines.size() - 1 < entries) {
        result.error =
            lineError(lines.size() + 1, "the header announces " + std::to_string(entries) +
                                            " entries, the file ends after " +
                                            std::to_string(lines.size() - 1));
        return result;
    }
    if (lines.size() - 1 > entries) {
        result.error =
            lineError(entries + 2, "more entries than the header's " + std::to_string(entries) +
                                       ": " + quoted(lines[entries + 1]));
        return result;
    }
    std::vector<DefectRecord> list;
    for (size_t i = 0; i < entries; ++i) {
        const size_t lineNumber = i + 2;
        LineReader r(lines[i + 1]);
        std::optional<long> index, x, y, value;
        // The order of the reads is the order in the line, and && stops at the first part that
        // fails. Each assignment tests whether a number was found, not its value, so zeros pass.
        const bool shaped = (index = r.number()) && r.literal(":") && (x = r.number()) &&
                            (y = r.number()) && r.literal("(") && (value = r.number()) &&
                            r.literal(")") && r.atEnd();
        if (!shaped) {
            result.error = lineError(lineNumber, "expected \"index: x y (value)\", found " +
                                                     quoted(lines[i + 1]));
            return result;
        }
        // Checked as long before the cast to 16 bits, which would otherwise wrap a large number
        // into a valid-looking one. With a width of 0 no entry can pass.
        if (*x < 0 || *x >= static_cast<long>(bounds.width)) {
            result.error = lineError(lineNumber, "x " + std::to_string(*x) + " lies outside 0 to " +
                                                     std::to_string(long(bounds.width) - 1));
            return result;
        }
        if (*y < 0 || *y >= static_cast<long>(bounds.height)) {
            result.error = lineError(lineNumber, "y " + std::to_string(*y) + " lies outside 0 to " +
                                                     std::to_string(long(bounds.height) - 1));
            return result;
        }
        if (*value < 0 || *value > 0xFFFF) {
            result.error = lineError(lineNumber, "value " + std::to_string(*value) +
                                                     " lies outside 0 to 65535");
            return result;
        }
        list.push_back(
            {static_cast<uint16_t>(*x), static_cast<uint16_t>(*y), static_cast<uint16_t>(*value)});
    }
    result.list = std::move(list);
    return result;
}

DefectFileRead ReadDefectFile(const std::string& path, const DefectBounds& bounds) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        DefectFileRead result;
        result.error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and the parser then reports it as such.
    text << in.rdbuf();
    DefectFileRead result = ParseDefectFile(text.str(), bounds);
    if (!result.ok())
        result.error = "\"" + path + "\", " + result.error;
    return result;
}

// Returns an empty string on success and the error text otherwise.
std::string WriteDefectFile(const std::string& path, const std::vector<DefectRecord>& list) {
    const std::string text = FormatDefectFile(list);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return "cannot write \"" + path + "\": " + std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes buffered data, so a full disk may show up only here. The close runs even
    // after a failed write, so the file handle is not leaked.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return "cannot write \"" + path + "\": " + std::strerror(errno);
    return {};
}

// Returns an empty string when the defect was added and otherwise the reason it was not. The same
// position can be added twice.
std::string DefectWriteList::Add(int x, int y, const DefectBounds& bounds) {
    if (entries_.size() >= kDefectListCapacity)
        return "The list holds " + std::to_string(kDefectListCapacity) +
               " defects already: nothing added.";
    // Negative coordinates are tested on their own, and the bounds are cast to int so that the
    // comparison stays signed.
    if (x < 0 || y < 0 || x >= static_cast<int>(bounds.width) ||
        y >= static_cast<int>(bounds.height))
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside 0 to " +
               std::to_string(long(bounds.width) - 1) + ", 0 to " +
               std::to_string(long(bounds.height) - 1) + ": nothing added.";
    // The user gives a position only, so the value is set to 0.
    entries_.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0});
    return {};
}

// Reads the sensor's own defect count and the buffer under one pause, then compares the two. A
// notice is set when the sensor counts more defects than the list can hold or than were delivered.
// Without a camera the result is an empty list and no notice.
DefectBufferRead ReadDefectBuffer(SensorControlCore& core) {
    DefectBufferRead result;
    _zi_camera_t* camera = core.Camera();
    if (camera == nullptr)
        return result;
    PauseGuard pause(core);
    const std::optional<uint16_t> counted =
        core.ReadBitfield("DEFECT_BUF_DEFECT_COUNT", "DEFECT_COUNT", false);
    uint16_t count = 0;
    uint16_t x[kDefectListCapacity] = {};
    uint16_t y[kDefectListCapacity] = {};
    uint16_t value[kDefectListCapacity] = {};
    SensorReadDefectBuffer(camera, &count, x, y, value);
    // Keeps the loop inside the arrays whatever count was reported.
    count = static_cast<uint16_t>(std::min<size_t>(count, kDefectListCapacity));
    for (uint16_t i = 0; i < count; ++i)
        result.list.push_back({x[i], y[i], value[i]});
    // An unreadable counter leaves counted empty, and the comparison is then skipped.
    if (counted && *counted > kDefectListCapacity)
        result.notice = "The sensor counts " + std::to_string(*counted) +
                        " defects; the list holds the first " +
                        std::to_string(kDefectListCapacity) + ".";
    else if (counted && *counted > count)
        result.notice = "The sensor counts " + std::to_string(*counted) + " defects; only " +
                        std::to_string(count) + " could be read.";
    return result;
}

// Returns true only if the sensor took each entry. The values are not sent, just the positions. An
// empty list succeeds without touching the sensor, but only when a camera is present.
bool WriteDefectBuffer(SensorControlCore& core, const std::vector<DefectRecord>& list) {
    _zi_camera_t* camera = core.Camera();
    if (camera == nullptr || list.size() > kDefectListCapacity)
        return false;
    if (list.empty())
        return true;
    std::vector<uint16_t> x, y;
    for (const DefectRecord& d : list) {
        x.push_back(d.x);
        y.push_back(d.y);
    }
    PauseGuard pause(core);
    // The capacity test above also keeps the size within the 16-bit count.
    const uint16_t taken =
        SensorWriteDefectBuffer(camera, static_cast<uint16_t>(list.size()), x.data(), y.data());
    return taken == list.size();
}

void ClearDefectBuffer(SensorControlCore& core) {
    PauseGuard pause(core);
    // The bit is raised and then lowered again, in this order, so it does not stay set after the
    // clear.
    core.WriteBitfield("DEFECT_BUF_CLEAR", "CLEAR_BUFFER", 1);
    core.WriteBitfield("DEFECT_BUF_CLEAR", "CLEAR_BUFFER", 0);
}

DefectContext ReadDefectContext(SensorControlCore& core) {
    // A bitfield that cannot be read counts as 0, so the context then reports false.
    return {core.ReadBitfield("CONTEXT_CONTROL", "DEFECT_CONTEXT", false).value_or(0) != 0};
}

// An empty result means that the register or its field was not found, not that the typed text was
// bad. The upper limit comes from the field's own mask.
std::optional<LimitedEntry> MotionThresholdEntry(const SensorControlCore& core,
                                                 std::string_view typed) {
    const zi_reg_t* reg =
        core.Camera() ? FindSensorRegister(core.Camera(), "DEFECT_CONTROL") : nullptr;
    const zi_bitfield_t* field = FindRegisterBitfield(reg, "MOTION_THRESHOLD");
    if (field == nullptr)
        return std::nullopt;
    return LimitedDecimalEntry(typed, 0, BitfieldMaximum(field->bitmask));
}

bool SocDefectPageFits(int advancedPagesEnabled, bool hasDefectBuffer) {
    return advancedPagesEnabled != 0 && hasDefectBuffer;
}

} // namespace zi::pages
