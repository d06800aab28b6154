// The pages of the sensor-control dialog: which rows exist, where each one sits in the tree,
// and the rules that decide the flags and pages for the connected sensor.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

struct PageRow {
    const char* row;       // "1" to "30", with "7a" and so on for rows placed under another
    const char* className; // the page class
    const char* path;      // the tree path, levels separated by "::"
    int icon;              // index into the page-icon list, -1 for none
    const char* under;     // the row that must have been added first, or null
};

// Every row of the dialog in table order.
std::span<const PageRow> SensorControlPageRows();

// What became of a row for the connected sensor.
enum class RowOutcome {
    NotBuilt, // the page class does not exist in this program (yet)
    Refused,  // the page's Init said it does not fit the sensor
    Accepted, // the page's Init accepted it
};

struct PlannedPage {
    const PageRow* row = nullptr;
    std::string title; // the tree path the page is added under
    int icon = -1;
};

// The pages to add, in table order. decide() is asked once per row whose "under" row was added
// (and not at all for the others). Two rule fixes over the plain table: the software
// white-balance page, which lands on the same path as the on-chip one when both are shown, gets
// its own path, and the colour-correction-matrix page moves to the top level (with the white
// balance icon) when the on-chip white-balance page does not exist.
std::vector<PlannedPage> PlanPages(const std::function<RowOutcome(const PageRow&)>& decide);

// The title the software white-balance page gets when the on-chip one takes "White Balance".
inline constexpr const char* kSoftwareWhiteBalanceAltPath = "SW White Balance";

// socBypassActive: family ZI_S108_SOC, description version 1 and the demonstration option set.
int ComputeSocBypassActive(int sensorFamily, int sensorVersion, int bypassDemonstrationOption);

// The exposure page's rule.
bool ExposurePageFits(int sensorFamily, bool isSoc, int advancedPagesEnabled, int socBypassActive);

// The on-chip colour pages ("Color Correction", "Color Correction Matrix", "Gamma and
// Saturation"): an SOC sensor whose on-chip pipeline is not bypassed.
bool SocColourPageFits(bool isSoc, int socBypassActive);
// "White Balance" and "White Balance Advanced": the ZI_S108_SOC family.
bool SocWhiteBalancePageFits(int sensorFamily);
// The two developer pages: also the advanced-pages flag and the internal-state register.
bool SocWhiteBalanceDeveloperPageFits(int sensorFamily, int advancedPagesEnabled,
                                      bool hasInternalState);

// The rule rows 2, 6 and 13 share ("SW Color Correction", "White Balance", "Noise and
// Defects"): the colour processing runs in software, on a sensor that is not an SOC or on an SOC
// whose own pipeline is bypassed.
bool SoftwareColorPagesFit(bool isSoc, int socBypassActive);

// "Data Interpretation": only among the advanced pages.
bool DataInterpretationPageFits(int advancedPagesEnabled);

// "Debug::AWB Zones": an SOC running its own pipeline, the advanced pages, and a description
// with the zone-flag register.
bool AwbZonesPageFits(bool isSoc, int socBypassActive, int advancedPagesEnabled,
                      bool hasZoneFlagRegister);

// The ini key under which the active page is stored for a sensor: "ActivePage for <name>".
std::string ActivePageKey(std::string_view sensorName);

// The stored index when it names one of the pages, else the first page (0).
int ActivePageOrFirst(int storedIndex, int pageCount);

} // namespace zi::pages
