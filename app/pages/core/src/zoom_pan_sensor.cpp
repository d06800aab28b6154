#include "pages/zoom_pan_sensor.h"

#include "pages/bitfield_math.h"

#include "sensorctl/register_access.h"

#include <cstdio>

namespace zi::pages {

namespace {

uint16_t fieldMask(SensorControlCore& core, const std::string& reg, const char* field) {
    const zi_bitfield_t* bitfield =
        FindRegisterBitfield(FindSensorRegister(core.Camera(), reg.c_str()), field);
    return bitfield ? bitfield->bitmask : 0;
}

std::string pairCaption(SensorControlCore& core, const char* title, const std::string& horizontal,
                        const std::string& vertical) {
    const zi_reg_t* h = FindSensorRegister(core.Camera(), horizontal.c_str());
    const zi_reg_t* v = FindSensorRegister(core.Camera(), vertical.c_str());
    if (h == nullptr || v == nullptr)
        return title;
    char text[96];
    std::snprintf(text, sizeof text, "%s (R%d,R%d)", title, h->reg_addr, v->reg_addr);
    return text;
}

bool resizeContextIsB(SensorControlCore& core) {
    const std::optional<uint16_t> context =
        core.ReadBitfield("CONTEXT_CONTROL", "RESIZE_CONTEXT", true);
    return context.value_or(0) != 0;
}

void orderPair(std::vector<PlannedRegisterWrite>& plan, const std::string& zoomReg, int32_t newZoom,
               const std::string& outputReg, int32_t newOutput, int32_t presentOutput) {
    const PlannedRegisterWrite zoom{zoomReg, "", static_cast<uint32_t>(newZoom)};
    const PlannedRegisterWrite output{outputReg, "", static_cast<uint32_t>(newOutput)};
    if (newZoom >= presentOutput) {
        plan.push_back(zoom);
        plan.push_back(output);
    } else {
        plan.push_back(output);
        plan.push_back(zoom);
    }
}

} // namespace

ZoomPanRegisters ZoomPanRegistersOf(ZoomPanFamily family, bool resizeContextB) {
    if (family == ZoomPanFamily::Decimation)
        return {"HORIZ_ZOOM_DECIMATION", "VERT_ZOOM_DECIMATION", "HORIZ_SIZE_DECIMATION",
                "VERT_SIZE_DECIMATION",  "HORIZ_PAN_DECIMATION", "VERT_PAN_DECIMATION"};
    if (family == ZoomPanFamily::TwoContext) {
        const std::string c = resizeContextB ? "B" : "A";
        return {"HORIZ_ZOOM_RESIZE_" + c, "VERT_ZOOM_RESIZE_" + c, "HORIZ_SIZE_RESIZE_" + c,
                "VERT_SIZE_RESIZE_" + c,  "HORIZ_PAN_RESIZE_" + c, "VERT_PAN_RESIZE_" + c};
    }
    return {};
}

std::vector<PlannedRegisterWrite>
ZoomPanWritePlan(const ZoomPanState& s, const ZoomPanRegisters& regs, const ZoomRect& presentZoom,
                 const ZoomRect& presentOutput, uint16_t panXMask, uint16_t panYMask) {
    std::vector<PlannedRegisterWrite> plan;
    if (regs.zoomWidth.empty())
        return plan;
    (void)presentZoom;
    orderPair(plan, regs.zoomWidth, s.zoom.width, regs.outputWidth, s.output.width,
              presentOutput.width);
    orderPair(plan, regs.zoomHeight, s.zoom.height, regs.outputHeight, s.output.height,
              presentOutput.height);
    const auto masked = [](int32_t pan, uint16_t mask) {
        return static_cast<uint32_t>(pan) & BitfieldMaximum(mask);
    };
    plan.push_back({regs.panX, "HORIZ_PAN", masked(s.panX, panXMask)});
    plan.push_back({regs.panY, "VERT_PAN", masked(s.panY, panYMask)});
    if (s.family == ZoomPanFamily::TwoContext) {
        plan.push_back({regs.panX, "CENTER", s.centred ? 1u : 0u});
        plan.push_back({regs.panY, "CENTER", s.centred ? 1u : 0u});
    }
    return plan;
}

bool LoadZoomPanFromSensor(SensorControlCore& core, ZoomPanState& s, ZoomPanCaptions& captions) {
    if (s.family == ZoomPanFamily::Other) {
        PlaceZoom(s);
        return true;
    }
    PauseGuard pause(core);
    s.ratio = 1;
    bool contextB = false;
    if (s.family == ZoomPanFamily::TwoContext) {
        contextB = resizeContextIsB(core);
        const bool readModeB =
            core.ReadBitfield("CONTEXT_CONTROL", "READ_MODE_CONTEXT", true).value_or(0) != 0;
        if (core.HasRegister("REDUCER_ZOOM_CONTROL")) {
            s.zoomIn = core.ReadBitfield("REDUCER_ZOOM_CONTROL", "ZOOM_IN", true).value_or(0);
            s.zoomOut = core.ReadBitfield("REDUCER_ZOOM_CONTROL", "ZOOM_OUT", true).value_or(0);
        }
        const char* readMode = readModeB ? "READ_MODE_B" : "READ_MODE_A";
        if (core.ReadBitfield(readMode, "COLUMN_SKIP", true).value_or(0) != 0 ||
            core.ReadBitfield(readMode, "ROW_SKIP", true).value_or(0) != 0)
            s.ratio = 2;
    }
    const ZoomPanRegisters regs = ZoomPanRegistersOf(s.family, contextB);
    const auto zw = core.ReadRegister(regs.zoomWidth.c_str(), true);
    const auto zh = core.ReadRegister(regs.zoomHeight.c_str(), true);
    const auto ow = core.ReadRegister(regs.outputWidth.c_str(), true);
    const auto oh = core.ReadRegister(regs.outputHeight.c_str(), true);
    const auto px = core.ReadBitfield(regs.panX.c_str(), "HORIZ_PAN", true);
    const auto py = core.ReadBitfield(regs.panY.c_str(), "VERT_PAN", true);
    s.centred = false;
    if (s.family == ZoomPanFamily::TwoContext)
        s.centred = core.ReadBitfield(regs.panX.c_str(), "CENTER", true).value_or(0) != 0 ||
                    core.ReadBitfield(regs.panY.c_str(), "CENTER", true).value_or(0) != 0;
    const bool complete = zw && zh && ow && oh && px && py;
    s.zoom.width = LimitSize(zw.value_or(s.fullWidth), s.fullWidth);
    s.zoom.height = LimitSize(zh.value_or(s.fullHeight), s.fullHeight);
    s.output.width = LimitSize(ow.value_or(s.zoom.width), s.zoom.width);
    s.output.height = LimitSize(oh.value_or(s.zoom.height), s.zoom.height);
    s.panX = px.value_or(0);
    s.panY = py.value_or(0);
    if (s.centred) {
        s.panX = SignExtendPan(static_cast<uint16_t>(s.panX),
                               BitfieldMaximum(fieldMask(core, regs.panX, "HORIZ_PAN")));
        s.panY = SignExtendPan(static_cast<uint16_t>(s.panY),
                               BitfieldMaximum(fieldMask(core, regs.panY, "VERT_PAN")));
    }
    captions.zoom = pairCaption(core, "Zoom Window", regs.zoomWidth, regs.zoomHeight);
    captions.output = pairCaption(core, "Output Window", regs.outputWidth, regs.outputHeight);
    captions.pan = pairCaption(core, "Pan", regs.panX, regs.panY);
    PlaceZoom(s);
    return complete;
}

bool WriteZoomPanToSensor(SensorControlCore& core, ZoomPanState& s) {
    s.output.width = EvenOutputWidth(s.output.width, s.zoom.width, s.ratio);
    if (s.family == ZoomPanFamily::Other)
        return true;
    VideoStopGuard stop(core);
    SyncHoldGuard hold(core);
    const bool contextB = s.family == ZoomPanFamily::TwoContext && resizeContextIsB(core);
    const ZoomPanRegisters regs = ZoomPanRegistersOf(s.family, contextB);
    ZoomRect presentZoom;
    ZoomRect presentOutput;
    presentZoom.width = core.ReadRegister(regs.zoomWidth.c_str(), true).value_or(0);
    presentZoom.height = core.ReadRegister(regs.zoomHeight.c_str(), true).value_or(0);
    presentOutput.width = core.ReadRegister(regs.outputWidth.c_str(), true).value_or(0);
    presentOutput.height = core.ReadRegister(regs.outputHeight.c_str(), true).value_or(0);
    const std::vector<PlannedRegisterWrite> plan = ZoomPanWritePlan(
        s, regs, presentZoom, presentOutput, fieldMask(core, regs.panX, "HORIZ_PAN"),
        fieldMask(core, regs.panY, "VERT_PAN"));
    bool ok = true;
    for (const PlannedRegisterWrite& write : plan) {
        if (write.bitfield.empty())
            ok = core.WriteRegister(write.reg.c_str(), static_cast<uint16_t>(write.value)) && ok;
        else
            ok = core.WriteBitfield(write.reg.c_str(), write.bitfield.c_str(), write.value) ==
                     BitfieldWrite::Written &&
                 ok;
    }
    return ok;
}

} // namespace zi::pages
