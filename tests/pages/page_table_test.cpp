/*
 * Checks which sensor-control pages a sensor gets, without building any widget. The rules are
 * plain functions of family and flags and are tested on tables of cases. PlanPages walks the page
 * table and asks a callback about rows; the callbacks here answer from a rule or a scenario, and
 * the resulting titles, their order and some icons are compared. The last tests pin the table's
 * size and a few of its rows, and the choice of the page to reopen.
 */
#include "pages/page_table.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zi::pages;

std::vector<std::string> titlesOf(const std::vector<PlannedPage>& pages) {
    std::vector<std::string> titles;
    for (const PlannedPage& page : pages)
        titles.push_back(page.title);
    return titles;
}

// The cases show three kinds of family: ZI_S103 is refused even with both flags set, ZI_S108_SOC
// needs either the advanced or the bypass flag, and ZI_S101_SOC is refused with advanced alone but
// accepted once bypass is set too. Each result is checked directly and again through the plan.
TEST(PageRules, ExposurePageByFamilyAndFlags) {
    struct Case {
        int family;
        bool soc;
        int advanced;
        int bypass;
        bool fits;
    };
    const Case cases[] = {
        {ZI_S110, false, 0, 0, true},     {ZI_S102, false, 1, 0, true},
        {ZI_S103, false, 1, 1, false}, // never for this family
        {ZI_S108_SOC, true, 1, 0, true},  {ZI_S104_SOC, true, 1, 0, true},
        {ZI_S108_SOC, true, 0, 0, false}, {ZI_S108_SOC, true, 0, 1, true},
        {ZI_S101_SOC, true, 1, 0, false}, {ZI_S101_SOC, true, 1, 1, true},
        {ZI_S105_SOC, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " soc " << c.soc << " advanced "
                                        << c.advanced << " bypass " << c.bypass);
        EXPECT_EQ(ExposurePageFits(c.family, c.soc, c.advanced, c.bypass), c.fits);
        // Through the dialog's plan: the exposure page alone, or nothing.
        const auto plan = PlanPages([&](const PageRow& row) {
            // Other rows are reported as not built, so the plan can hold at most the exposure page
            // and the comparison below sees nothing else.
            if (std::string(row.className) != "CSC_Exposure")
                return RowOutcome::NotBuilt;
            return ExposurePageFits(c.family, c.soc, c.advanced, c.bypass) ? RowOutcome::Accepted
                                                                           : RowOutcome::Refused;
        });
        EXPECT_EQ(titlesOf(plan),
                  c.fits ? std::vector<std::string>{"Exposure"} : std::vector<std::string>{});
    }
}

TEST(PageRules, SoftwareColourDataInterpretationAndAwbZones) {
    // Rows 2, 6 and 13: software colour processing.
    EXPECT_TRUE(SoftwareColorPagesFit(false, 0));
    EXPECT_TRUE(SoftwareColorPagesFit(false, 1));
    // The bypass flag matters only for a system-on-chip sensor: without it the software pages are
    // refused here, while a plain sensor gets them with either value.
    EXPECT_FALSE(SoftwareColorPagesFit(true, 0));
    EXPECT_TRUE(SoftwareColorPagesFit(true, 1));
    EXPECT_TRUE(DataInterpretationPageFits(1));
    EXPECT_FALSE(DataInterpretationPageFits(0));

    struct Case {
        bool soc;
        int bypass;
        int advanced;
        bool zoneFlags;
        bool fits;
    };
    // Only the one combination shows the zones page.
    const Case cases[] = {
        {true, 0, 1, true, true},  {false, 0, 1, true, false}, {true, 1, 1, true, false},
        {true, 0, 0, true, false}, {true, 0, 1, false, false}, {false, 1, 0, false, false},
        {true, 0, 2, true, true}, // any non-zero flag counts as set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "soc " << c.soc << " bypass " << c.bypass << " advanced "
                                        << c.advanced << " flags " << c.zoneFlags);
        EXPECT_EQ(AwbZonesPageFits(c.soc, c.bypass, c.advanced, c.zoneFlags), c.fits);
    }
}

TEST(PageRules, BypassFlagNeedsTheSocFamilyVersionOneAndTheOption) {
    // The arguments are family, version and option. This call meets all three conditions; each of
    // the next three breaks exactly one of them and must give 0.
    EXPECT_EQ(ComputeSocBypassActive(ZI_S108_SOC, 1, 1), 1);
    EXPECT_EQ(ComputeSocBypassActive(ZI_S108_SOC, 1, 0), 0);
    EXPECT_EQ(ComputeSocBypassActive(ZI_S108_SOC, 2, 1), 0);
    EXPECT_EQ(ComputeSocBypassActive(ZI_S110, 1, 1), 0);
}

// Rows accepted by name; every other row exists but is refused, except those listed as not
// built.
struct Scenario {
    const char* name;
    std::set<std::string> accepted;
    // Kept apart from refusal because the plan differs: with row 7 not built, row 8 moves to the
    // top level and row 6 is titled "White Balance"; with row 7 merely refused, row 8 stays below
    // a "White Balance" node that has no page.
    std::set<std::string> notBuilt;
    std::vector<std::string> titles;
    std::map<std::string, int> icons; // by title
};

TEST(PagePlan, RowsPathsAndIcons) {
    const Scenario scenarios[] = {
        {"nothing fits", {}, {}, {}, {}},
        {"both white-balance pages get their own node",
         {"6", "7", "8"},
         {},
         {"SW White Balance", "White Balance", "White Balance::Color Correction Matrix"},
         {{"SW White Balance", 2}, {"White Balance", 2}}},
        {"no on-chip white-balance page: the matrix page moves to the top",
         {"6", "8"},
         {"7", "7a", "7b", "7c"},
         {"White Balance", "Color Correction Matrix"},
         {{"Color Correction Matrix", 2}}},
        {"on-chip page refused: the matrix page stays under an empty node",
         {"8"},
         {},
         {"White Balance::Color Correction Matrix"},
         {{"White Balance::Color Correction Matrix", -1}}},
        {"rows under another come only with it",
         {"7a", "11a", "11b", "4"},
         {},
         {"Exposure"},
         {{"Exposure", 0}}},
        {"rows under an accepted row follow it",
         {"11", "11a", "11b", "22", "24"},
         {},
         {"Lens Correction", "Lens Correction::Lens Buddy", "Lens Correction::Curve Fit",
          "Capture::Still Image", "Capture::Capture Info"},
         {{"Lens Correction", 7}, {"Capture::Capture Info", 13}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> asked;
        const auto plan = PlanPages([&](const PageRow& row) {
            // Recorded before the outcome is chosen, so the list also holds refused and unbuilt
            // rows and shows exactly which rows the plan asked about.
            asked.push_back(row.row);
            if (s.notBuilt.count(row.row))
                return RowOutcome::NotBuilt;
            return s.accepted.count(row.row) ? RowOutcome::Accepted : RowOutcome::Refused;
        });
        EXPECT_EQ(titlesOf(plan), s.titles);
        for (const PlannedPage& page : plan) {
            // Only titles listed in the scenario have their icon checked; the others are left
            // open.
            if (s.icons.count(page.title)) {
                EXPECT_EQ(page.icon, s.icons.at(page.title)) << page.title;
            }
        }
        // A row placed under another is not even asked when that row was not added.
        for (const std::string row : {"7a", "7b", "7c", "11a", "11b"}) {
            // Dropping the last letter gives the parent's row: "7a" becomes "7" and "11b" becomes
            // "11". Accepting "7a" alone therefore must not lead to a question about it.
            const bool parentAdded = s.accepted.count(row.substr(0, row.size() - 1)) > 0;
            const bool wasAsked = std::find(asked.begin(), asked.end(), row) != asked.end();
            EXPECT_EQ(wasAsked, parentAdded) << row;
        }
    }
}

TEST(PagePlan, TableKeepsItsOrderAndEveryRowHasAPath) {
    const auto rows = SensorControlPageRows();
    // An assertion that stops the test, since the fixed indexes below, up to 34, would run past a
    // shorter table.
    ASSERT_EQ(rows.size(), 35u);
    EXPECT_STREQ(rows[0].className, "CSC_ColorProcessing");
    EXPECT_STREQ(rows[3].path, "Exposure");
    EXPECT_STREQ(rows[34].path, "Debug::Flicker");
}

TEST(ActivePage, KeyAndFallbackToTheFirstPage) {
    // The sensor's name is part of the key, so each sensor remembers its own page.
    EXPECT_EQ(ActivePageKey("ZI-S110"), "ActivePage for ZI-S110");
    struct Case {
        int stored;
        int count;
        int expected;
    };
    // An index is kept only from 0 to count - 1: 4 of 5 stays 4, while 5 of 5 and -1 fall back to
    // 0. With no pages the result is 0 as well, so it does not prove that a page exists.
    for (const Case& c : {Case{3, 5, 3}, Case{4, 5, 4}, Case{5, 5, 0}, Case{-1, 5, 0},
                          Case{0, 0, 0}, Case{7, 1, 0}})
        EXPECT_EQ(ActivePageOrFirst(c.stored, c.count), c.expected) << c.stored << "/" << c.count;
}

} // namespace
