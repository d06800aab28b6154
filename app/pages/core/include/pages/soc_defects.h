// The defect lists of the "Debug::Defect Correction" page: the defect files ("defects_out.txt"
// written from the list read out of the sensor's defect buffer, "defects.txt" read into the list
// to write), the list the user builds, and the buffer transfers with their checks. Coordinates are
// full-resolution Bayer coordinates, 0 to the sensor's full size - 1.
#pragma once

#include "pages/sensor_control_core.h"
#include "pages/typed_entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

inline constexpr size_t kDefectListCapacity = 128;
inline constexpr const char* kDefectFileOut = "defects_out.txt";
inline constexpr const char* kDefectFileIn = "defects.txt";

struct DefectRecord {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t value = 0;
    bool operator==(const DefectRecord&) const = default;
};

// The array the coordinates must lie in.
struct DefectBounds {
    uint32_t width = 0;
    uint32_t height = 0;
};
DefectBounds DefectBoundsOf(const zi_sensor_t* sensor);

// "%d defects found\n", then one "%d:\t%d\t%d\t(%d)\n" line per entry (index, x, y, value).
std::string FormatDefectFile(const std::vector<DefectRecord>& list);

// Reads a defect file's text line by line (CR LF and blanks between the numbers accepted, the
// index ignored). The header must say how many entries follow, at most 128, and exactly that
// many entry lines must follow, each inside the bounds; anything else is refused with the line.
struct DefectFileRead {
    std::vector<DefectRecord> list; // empty when refused
    std::string error;              // "line N: ..." when refused
    bool ok() const { return error.empty(); }
};
DefectFileRead ParseDefectFile(std::string_view text, const DefectBounds& bounds);

// The files, in the current folder; the error names the path.
DefectFileRead ReadDefectFile(const std::string& path, const DefectBounds& bounds);
// Empty on success, else why, with the path.
std::string WriteDefectFile(const std::string& path, const std::vector<DefectRecord>& list);

// The list the user builds. Add refuses an entry beyond the capacity or the bounds and says why.
class DefectWriteList {
public:
    const std::vector<DefectRecord>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    std::string Add(int x, int y, const DefectBounds& bounds);
    void Replace(std::vector<DefectRecord> entries) { entries_ = std::move(entries); }
    void Clear() { entries_.clear(); }

private:
    std::vector<DefectRecord> entries_;
};

// The sensor's buffer read out: the entries taken (at most 128) and a notice when the sensor
// counts more than the list holds or fewer came than it counts.
struct DefectBufferRead {
    std::vector<DefectRecord> list;
    std::string notice;
};
DefectBufferRead ReadDefectBuffer(SensorControlCore& core);
// Writes the list to the sensor's buffer; true when the sensor took every entry.
bool WriteDefectBuffer(SensorControlCore& core, const std::vector<DefectRecord>& list);
// DEFECT_BUF_CLEAR.CLEAR_BUFFER := 1, then 0.
void ClearDefectBuffer(SensorControlCore& core);

// The register of the defect context in use: CONTEXT_CONTROL.DEFECT_CONTEXT (from the sensor)
// nonzero means B.
struct DefectContext {
    bool contextB = false;
    const char* reg() const { return contextB ? "DEFECT_CONTEXT_B" : "DEFECT_CONTEXT_A"; }
    const char* caption() const { return contextB ? "Context B" : "Context A"; }
};
DefectContext ReadDefectContext(SensorControlCore& core);

// A typed motion threshold, decimal, limited to the field DEFECT_CONTROL.MOTION_THRESHOLD holds.
std::optional<LimitedEntry> MotionThresholdEntry(const SensorControlCore& core,
                                                 std::string_view typed);

// The page's rule: the pages enabled and a sensor with a defect buffer.
bool SocDefectPageFits(int advancedPagesEnabled, bool hasDefectBuffer);

} // namespace zi::pages
