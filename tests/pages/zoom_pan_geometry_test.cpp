// The zoom-and-pan geometry: handles, drags, typed values, presets, the diagram mapping and the
// order of the register writes, against values worked out by hand from the page's rules.
#include "pages/zoom_pan_geometry.h"
#include "pages/zoom_pan_sensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace zi::pages;

namespace {

// A 1280 x 1024 array with a 640 x 480 zoom window at (pan) and a 320 x 240 output.
ZoomPanState arrayState(bool centred = false, int32_t ratio = 1) {
    ZoomPanState s;
    s.family = ZoomPanFamily::TwoContext;
    s.fullWidth = 1280;
    s.fullHeight = 1024;
    s.zoom.width = 640;
    s.zoom.height = 480;
    s.output.width = 320;
    s.output.height = 240;
    s.centred = centred;
    s.ratio = ratio;
    s.aspect = ZoomPanAspect(s.fullWidth, s.fullHeight);
    SetHandles(s);
    PlaceZoom(s);
    PlaceOutput(s);
    return s;
}

TEST(ZoomPanGeometry, WithoutCentringOnlyRightBottomAndCentreHandlesArePicked) {
    ZoomPanState s = arrayState();
    // Each handle point of the zoom window picked exactly: handles 0, 1, 3, 4, 7 lie on the left
    // or top edge, which stays at the pan.
    for (int h = 0; h < kZoomHandles; ++h) {
        SCOPED_TRACE(h);
        PickHandle(s, s.zoomHandles[h]);
        const bool pickable = h == 2 || h == 5 || h == 6 || h == 8;
        EXPECT_EQ(s.selectedWindow == ZoomWindowKind::Zoom && s.selectedHandle == h, pickable);
    }
    s.centred = true;
    SetHandles(s);
    PlaceZoom(s);
    PlaceOutput(s);
    PickHandle(s, s.zoomHandles[0]);
    EXPECT_EQ(s.selectedHandle, 0);
    // The output window's corner, nearer than any zoom handle.
    PickHandle(s, {s.outputHandles[1].x - 1, s.outputHandles[1].y});
    EXPECT_EQ(s.selectedWindow, ZoomWindowKind::Output);
    EXPECT_EQ(s.selectedHandle, 1);
}

TEST(ZoomPanGeometry, OddOutputWidthsBecomeEven) {
    struct Case {
        int32_t width, zoomWidth, ratio, expected;
    };
    const Case cases[] = {
        {321, 640, 1, 322}, {321, 640, 2, 320}, {321, 644, 2, 322},
        {320, 640, 2, 320}, {1, 1, 1, 2},       {1, 3, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvenOutputWidth(c.width, c.zoomWidth, c.ratio), c.expected)
            << c.width << " in " << c.zoomWidth << " at ratio " << c.ratio;
}

TEST(ZoomPanGeometry, PresetsFollowTheRatio) {
    ZoomPanState s = arrayState(false, 2);
    s.output.width = 160;
    s.output.height = 120;
    std::vector<std::string> outputs;
    std::vector<std::string> zooms;
    for (const ZoomSizePreset& p : ZoomSizePresets(8)) {
        if (OutputPresetFits(s, p))
            outputs.push_back(p.name);
        if (ZoomPresetFits(s, p))
            zooms.push_back(p.name);
    }
    // 640 x 480 zoom at ratio 2: nothing wider than 320 or taller than 240.
    EXPECT_EQ(outputs, (std::vector<std::string>{"QVGA", "160x128", "QQVGA", "QCIF", "QQCIF"}));
    // A zoom of at least 320 x 240.
    EXPECT_EQ(zooms,
              (std::vector<std::string>{"1280x1024", "640x512", "VGA", "320x256", "QVGA", "CIF"}));
    EXPECT_EQ(ZoomSizePresets(8).size(), 10u);
    EXPECT_EQ(ZoomSizePresets(10).size(), 6u);
    EXPECT_EQ(ZoomSizePresets(14).size(), 6u);
    EXPECT_TRUE(ZoomSizePresets(1).empty());
}

TEST(ZoomPanGeometry, CentredPanFieldsAreSigned) {
    EXPECT_EQ(SignExtendPan(0x7F8, 0x7FF), -8);
    EXPECT_EQ(SignExtendPan(0x3FF, 0x7FF), 1023);
    EXPECT_EQ(SignExtendPan(0x400, 0x7FF), -1024);

    ZoomPanState s = arrayState(true);
    s.panX = -8;
    s.panY = 5;
    const ZoomPanRegisters regs = ZoomPanRegistersOf(ZoomPanFamily::TwoContext, false);
    const auto plan = ZoomPanWritePlan(s, regs, s.zoom, s.output, 0x07FF, 0x07FF);
    const auto pan = std::find_if(plan.begin(), plan.end(), [](const PlannedRegisterWrite& w) {
        return w.bitfield == "HORIZ_PAN";
    });
    ASSERT_NE(pan, plan.end());
    EXPECT_EQ(pan->reg, "HORIZ_PAN_RESIZE_A");
    EXPECT_EQ(pan->value, 0x7F8u);
    EXPECT_EQ(plan.back(), (PlannedRegisterWrite{"VERT_PAN_RESIZE_A", "CENTER", 1}));
}

TEST(ZoomPanGeometry, TypedValuesKeepTheWindowsInside) {
    ZoomPanState s = arrayState();
    TypePanX(s, 1000); // 1000 + 640 passes 1279: the largest pan that fits is 640
    EXPECT_EQ(s.panX, 640);
    EXPECT_EQ(s.zoom.x1, 1279);
    TypePanY(s, -5);
    EXPECT_EQ(s.panY, 0);

    ZoomPanState c = arrayState(true); // sensor -640..639, origin -320
    TypePanX(c, 500);
    EXPECT_EQ(c.panX, 639 - 640 + 1 + 320);
    EXPECT_EQ(c.zoom.x1, 639);

    // A zoom wider than what is left right of the pan moves left to end at the edge.
    TypePanX(s, 400);
    TypeZoomWidth(s, 1000);
    EXPECT_EQ(s.zoom.width, 1000);
    EXPECT_EQ(s.zoom.x1, 1279);
    EXPECT_EQ(s.panX, 280);
    // Never below ratio x output width, never beyond the array.
    TypeZoomWidth(s, 10);
    EXPECT_EQ(s.zoom.width, 320);
    TypeZoomWidth(s, 5000);
    EXPECT_EQ(s.zoom.width, 1280);
    EXPECT_EQ(s.panX, 0);

    s.ratio = 2;
    s.zoom.width = 640;
    TypeOutputWidth(s, 400);
    EXPECT_EQ(s.output.width, 320);
    TypeOutputHeight(s, 0);
    EXPECT_EQ(s.output.height, 1);
}

TEST(ZoomPanGeometry, AspectLockedCornerKeepsTheArrayAspect) {
    ZoomPanState s = arrayState();
    s.aspectLock = true;
    PickHandle(s, s.zoomHandles[2]);
    ASSERT_EQ(s.selectedHandle, 2);
    DragTo(s, {899, 100});
    // Width 900; aspect 1279 / 1023; 900 x 1023 / 1279 = 719.87, rounded 720.
    EXPECT_EQ(s.zoom.width, 900);
    EXPECT_EQ(s.zoom.height, 720);
    EXPECT_EQ(s.zoom.x0, 0);
    EXPECT_EQ(s.zoom.y0, 0);

    // The centre handle moves the pan, never past the array.
    PickHandle(s, s.zoomHandles[8]);
    ASSERT_EQ(s.selectedHandle, 8);
    DragTo(s, {s.zoomHandles[8].x + 1000, s.zoomHandles[8].y + 50});
    EXPECT_EQ(s.zoom.x1, 1279);
    EXPECT_EQ(s.panX, 1280 - 900);
    EXPECT_EQ(s.panY, 50);
}

TEST(ZoomPanGeometry, DiagramMappingBothWaysAndDegenerateSizes) {
    ZoomPanState s = arrayState();
    // 1279 x 1023 onto a 1299 x 1043 diagram: one pixel per sensor step.
    EXPECT_EQ(SensorToDiagram(s, 1299, 1043, {100, 200}), (ZoomPoint{110, 210}));
    EXPECT_EQ(DiagramToSensor(s, 1299, 1043, {110, 210}), (ZoomPoint{100, 200}));
    EXPECT_EQ(SensorToDiagram(s, 679, 531, {1279, 1023}), (ZoomPoint{669, 521}));
    // Before layout, or an array of one pixel: no mapping.
    EXPECT_FALSE(SensorToDiagram(s, 20, 400, {0, 0}));
    EXPECT_FALSE(DiagramToSensor(s, 400, 15, {0, 0}));
    ZoomPanState tiny = arrayState();
    tiny.fullWidth = 1;
    tiny.fullHeight = 1;
    PlaceZoom(tiny);
    EXPECT_FALSE(DiagramToSensor(tiny, 400, 400, {50, 50}));
    EXPECT_EQ(ZoomPanAspect(1, 1), 1.0f);
    EXPECT_EQ(LimitSize(0, 1280), 1);
    EXPECT_EQ(LimitSize(5000, 1280), 1280);
}

// The sensor rule: every step keeps output <= zoom in both directions.
TEST(ZoomPanGeometry, EveryWriteOrderPassesTheCombinationCheck) {
    const int32_t sizes[] = {88, 160, 320, 640, 1280};
    const ZoomPanRegisters regs = ZoomPanRegistersOf(ZoomPanFamily::TwoContext, true);
    for (int32_t oldZoom : sizes)
        for (int32_t oldOut : sizes)
            for (int32_t newZoom : sizes)
                for (int32_t newOut : sizes) {
                    if (oldOut > oldZoom || newOut > newZoom)
                        continue;
                    ZoomPanState s = arrayState();
                    s.zoom.width = newZoom;
                    s.output.width = newOut;
                    ZoomRect presentZoom;
                    ZoomRect presentOutput;
                    presentZoom.width = oldZoom;
                    presentOutput.width = oldOut;
                    presentZoom.height = s.zoom.height;
                    presentOutput.height = s.output.height;
                    int32_t zoom = oldZoom;
                    int32_t out = oldOut;
                    for (const PlannedRegisterWrite& w :
                         ZoomPanWritePlan(s, regs, presentZoom, presentOutput, 0x7FF, 0x7FF)) {
                        if (w.reg == "HORIZ_ZOOM_RESIZE_B")
                            zoom = static_cast<int32_t>(w.value);
                        if (w.reg == "HORIZ_SIZE_RESIZE_B")
                            out = static_cast<int32_t>(w.value);
                        EXPECT_LE(out, zoom) << oldZoom << "/" << oldOut << " -> " << newZoom << "/"
                                             << newOut << " at " << w.reg;
                    }
                    EXPECT_EQ(zoom, newZoom);
                    EXPECT_EQ(out, newOut);
                }
}

TEST(ZoomPanGeometry, RegisterSetsPerFamily) {
    EXPECT_EQ(ZoomPanRegistersOf(ZoomPanFamily::Decimation, true).panY, "VERT_PAN_DECIMATION");
    EXPECT_EQ(ZoomPanRegistersOf(ZoomPanFamily::TwoContext, false).outputWidth,
              "HORIZ_SIZE_RESIZE_A");
    EXPECT_TRUE(ZoomPanRegistersOf(ZoomPanFamily::Other, false).zoomWidth.empty());
    EXPECT_EQ(ZoomPanFamilyOf(10), ZoomPanFamily::Decimation);
    EXPECT_EQ(ZoomPanFamilyOf(8), ZoomPanFamily::TwoContext);
    EXPECT_EQ(ZoomPanFamilyOf(14), ZoomPanFamily::TwoContext);
    EXPECT_EQ(ZoomPanFamilyOf(3), ZoomPanFamily::Other);
}

// The diagram takes the largest centred place whose inside (less the 10-pixel margins) has the
// array's shape; an array without a shape, or a room without an inside, keeps the whole room.
TEST(ZoomPanDiagramPlace, KeepsTheArraysShape) {
    struct Case {
        int roomW, roomH;
        int32_t fullW, fullH;
        DiagramPlace place;
    };
    const Case cases[] = {
        {220, 580, 1280, 1024, {0, 200, 220, 180}}, // a tall room: 200 x 160 inside
        {520, 180, 1280, 1024, {150, 0, 220, 180}}, // a wide room: the same
        {270, 220, 1280, 1024, {0, 0, 270, 220}},   // exactly 5:4 inside
        {400, 300, 640, 480, {3, 0, 393, 300}},     // 373 x 280 inside: 4:3
        {300, 200, 0, 480, {0, 0, 300, 200}},       // no shape
        {15, 200, 1280, 1024, {0, 0, 15, 200}},     // no inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roomW) + " x " + std::to_string(c.roomH));
        const DiagramPlace place = ShapedDiagramPlace(c.roomW, c.roomH, c.fullW, c.fullH);
        EXPECT_EQ(place, c.place) << place.x << "," << place.y << " " << place.width << " x "
                                  << place.height;
    }
}

} // namespace
