/*
 * Holds the fixed table of sensor control pages and works out which of them are shown, under which
 * title and in which order. PlanPages walks the table once, asks the caller's decide about the
 * rows, and adjusts titles where the white balance pages depend on one another. The Fit functions
 * are separate yes-or-no rules on family, on-chip processing, bypass and advanced pages; they keep
 * no state, and PlanPages does not call them itself.
 */
#include "pages/page_table.h"

#include "zidlib.h"

#include <cstring>

namespace zi::pages {

namespace {

// The order matters: it becomes the order of the planned pages, a subpage must stand after the row
// its last field names, and row 7 must come before row 8, whose title depends on it. SplitTitle
// reads :: in a title as a level break.
constexpr PageRow kRows[] = {
    {"1", "CSC_ColorProcessing", "Color Correction", 12, nullptr},
    {"2", "CSC_ColorPipe", "SW Color Correction", 1, nullptr},
    {"3", "CSC_Demosaicing", "Data Interpretation", 6, nullptr},
    {"4", "CSC_Exposure", "Exposure", 0, nullptr},
    {"5", "CSC_AutoExposure", "Auto Exposure", 5, nullptr},
    {"6", "CSC_WhiteBalance", "White Balance", 2, nullptr},
    {"7", "CSC_SOC_WhiteBalance", "White Balance", 2, nullptr},
    {"7a", "CSC_SOC_WhiteBalance2", "White Balance::White Balance Advanced", -1, "7"},
    {"7b", "CSC_SOC_WhiteBalance3", "White Balance::White Balance Developer", -1, "7"},
    {"7c", "CSC_SOC_WhiteBalance4", "White Balance::White Balance Developer Advanced", -1, "7"},
    {"8", "CSC_MatrixPage", "White Balance::Color Correction Matrix", -1, nullptr},
    {"9", "CSC_GammaPage", "Gamma and Saturation", 1, nullptr},
    {"10", "CSC_SOC_LensCorrection", "Lens Correction", -1, nullptr},
    {"11", "CSC_LensCorrection", "Lens Correction", 7, nullptr},
    {"11a", "CSC_LensBuddy", "Lens Correction::Lens Buddy", -1, "11"},
    {"11b", "CSC_LensCurve", "Lens Correction::Curve Fit", -1, "11"},
    {"12", "CSC_NoisePage", "Noise Reduction Settings", -1, nullptr},
    {"13", "CSC_DefectPage", "Noise and Defects", 8, nullptr},
    {"14", "CSC_BlackLevel", "Black Level", -1, nullptr},
    {"15", "CSC_S108SOC_Effects", "Effects", 9, nullptr},
    {"16", "CSC_S103_AutoExposure", "Color Processing::Auto Exposure", -1, nullptr},
    {"17", "CSC_S103_AE_TileCoord", "Color Processing::Auto Exposure::Tile Coordinates", -1,
     nullptr},
    {"18", "CSC_S103_AE_ShowTiles", "Color Processing::Auto Exposure::Tile Weight and Gain", -1,
     nullptr},
    {"19", "CSC_S108SOC_ContextControl", "Context Control", 10, nullptr},
    {"20", "CSC_SizePage", "Sensor Settings::Output Size", -1, nullptr},
    {"21", "CSC_SOC_ZoomPan", "Zoom/Pan Control", 11, nullptr},
    {"22", "CSC_StillPhoto", "Capture::Still Image", 3, nullptr},
    {"23", "CSC_VideoCap", "Capture::Video", 4, nullptr},
    {"24", "CSC_CapturePage", "Capture::Capture Info", 13, nullptr},
    {"25", "CSC_NoiseMeasure", "Diagnostics::Noise Measurement", -1, nullptr},
    {"26", "CSC_WatchPage", "Diagnostics::Watch Page", -1, nullptr},
    {"27", "CSC_Tundra_Debug", "Debug::Tundra", -1, nullptr},
    {"28", "CSC_SOC_AWB_Zones", "Debug::AWB Zones", -1, nullptr},
    {"29", "CSC_S108SOC_Defect", "Debug::Defect Correction", -1, nullptr},
    {"30", "CSC_S108SOC_FlickerDebug", "Debug::Flicker", -1, nullptr},
};

bool rowIs(const PageRow& row, const char* id) {
    return std::strcmp(row.row, id) == 0;
}

} // namespace

std::span<const PageRow> SensorControlPageRows() {
    return kRows;
}

std::vector<PlannedPage> PlanPages(const std::function<RowOutcome(const PageRow&)>& decide) {
    std::vector<PlannedPage> planned;
    std::vector<const char*> added;
    RowOutcome onChipWhiteBalance = RowOutcome::NotBuilt;
    const auto wasAdded = [&added](const char* row) {
        for (const char* id : added)
            if (std::strcmp(id, row) == 0)
                return true;
        return false;
    };

    for (const PageRow& row : kRows) {
        // A subpage whose parent was not added is dropped without asking decide about it.
        if (row.under != nullptr && !wasAdded(row.under))
            continue;
        const RowOutcome outcome = decide(row);
        if (rowIs(row, "7"))
            onChipWhiteBalance = outcome;
        if (outcome != RowOutcome::Accepted)
            continue;
        PlannedPage page{&row, row.path, row.icon};
        // Row 8 normally sits below White Balance. When row 7 is NotBuilt it becomes a top-level
        // page with its own icon; another refusal of row 7 leaves its path as it was.
        if (rowIs(row, "8") && onChipWhiteBalance == RowOutcome::NotBuilt) {
            page.title = "Color Correction Matrix";
            page.icon = 2;
        }
        planned.push_back(page);
        // Recorded on acceptance, because wasAdded looks here to decide whether subpages follow.
        added.push_back(row.row);
    }

    // Both white-balance pages shown: the later page would take over the shared node and the
    // software page could never be reached.
    if (wasAdded("6") && wasAdded("7")) {
        // Changes the planned copy, not the table, so the next call starts from the table's path
        // again.
        for (PlannedPage& page : planned)
            if (rowIs(*page.row, "6"))
                page.title = kSoftwareWhiteBalanceAltPath;
    }
    return planned;
}

// The three conditions must hold together; the result is 0 or 1 as an int, the form the rules
// below take.
int ComputeSocBypassActive(int sensorFamily, int sensorVersion, int bypassDemonstrationOption) {
    return sensorFamily == ZI_S108_SOC && sensorVersion == 1 && bypassDemonstrationOption != 0 ? 1
                                                                                               : 0;
}

// The rules run in order: S103 is refused first, and the two listed families pass with advanced
// pages enabled even while on-chip processing is active. Otherwise an on-chip sensor needs the
// bypass.
bool ExposurePageFits(int sensorFamily, bool isSoc, int advancedPagesEnabled, int socBypassActive) {
    if (sensorFamily == ZI_S103)
        return false;
    if ((sensorFamily == ZI_S104_SOC || sensorFamily == ZI_S108_SOC) && advancedPagesEnabled > 0)
        return true;
    if (!isSoc)
        return true;
    return socBypassActive != 0;
}

bool SocColourPageFits(bool isSoc, int socBypassActive) {
    return isSoc && socBypassActive == 0;
}

bool SocWhiteBalancePageFits(int sensorFamily) {
    return sensorFamily == ZI_S108_SOC;
}

bool SocWhiteBalanceDeveloperPageFits(int sensorFamily, int advancedPagesEnabled,
                                      bool hasInternalState) {
    return sensorFamily == ZI_S108_SOC && advancedPagesEnabled != 0 && hasInternalState;
}

// The exact opposite of SocColourPageFits for the same arguments, so one of the two holds and
// never both; a change to one needs the matching change in the other.
bool SoftwareColorPagesFit(bool isSoc, int socBypassActive) {
    return !isSoc || socBypassActive != 0;
}

bool DataInterpretationPageFits(int advancedPagesEnabled) {
    return advancedPagesEnabled != 0;
}

bool AwbZonesPageFits(bool isSoc, int socBypassActive, int advancedPagesEnabled,
                      bool hasZoneFlagRegister) {
    return isSoc && socBypassActive == 0 && advancedPagesEnabled != 0 && hasZoneFlagRegister;
}

std::string ActivePageKey(std::string_view sensorName) {
    return "ActivePage for " + std::string(sensorName);
}

// A stored index may not suit the present page list: 7 with 5 pages gives 0. An empty list gives 0
// too, so the result is no proof that a page exists.
int ActivePageOrFirst(int storedIndex, int pageCount) {
    return storedIndex >= 0 && storedIndex < pageCount ? storedIndex : 0;
}

} // namespace zi::pages
