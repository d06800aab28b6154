// The two-context system-on-chip families: family 8 (ZI-S108SOC) with the newer description
// header (sensorVersion not 0) or the older one (sensorVersion 0), and family 14 (ZI-S105SOC).
// One geometry engine serves all three; they differ in how a window becomes a frame, in the dark
// pixels, the border and which registers their handlers watch.
//
// Contexts: 0 is context A, 1 context B. A format context selects FORMAT_OUTPUT_CONTROL2A (0) or
// FORMAT_OUTPUT_CONTROL2B (nonzero); a program is a sequencer program 0-4 (snapshot, LED flash,
// xenon flash, video clip, default) with its configuration register.
#pragma once

#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>

// The register-change handlers of the three (flags of OnRegisterChanged).
uint16_t S108SOC_OnRegisterChangedV2(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                     uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S108SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass);
uint16_t S105SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass);

// The full geometry recompute for the given contexts: image type, zoom factor, frame size and
// transfer parameters. False (nothing changed) when the size it comes to is not a frame (0 or
// below, or beyond 16 bits).
bool S108SOC_UpdateFrameSize(_zi_camera_t* cam, uint16_t resizeContext, uint16_t readModeContext,
                             uint16_t outputContext);
bool S108SOC_UpdateFrameSizeV1(_zi_camera_t* cam, uint16_t outputContext, uint16_t readModeContext,
                               uint16_t resizeContext);
bool S105SOC_UpdateFrameSize(_zi_camera_t* cam, uint16_t resizeContext, uint16_t readModeContext,
                             uint16_t outputContext);

// The recompute from the live contexts of CONTEXT_CONTROL (read from the sensor), or from a
// program's configuration register. A program above 4 has no configuration register: the
// geometry stays as it is and the result is false.
bool S108SOC_RefreshFromContextControl(_zi_camera_t* cam);
bool S108SOC_RefreshFromProgram(_zi_camera_t* cam, uint16_t program);
bool S108SOC_RefreshFromContextControlV1(_zi_camera_t* cam);
bool S108SOC_RefreshFromProgramV1(_zi_camera_t* cam, uint16_t program);
bool S105SOC_RefreshFromContextControl(_zi_camera_t* cam);
bool S105SOC_RefreshFromProgram(_zi_camera_t* cam, uint16_t program);

// Entering the flash state (enable nonzero) queues PROGRAM_SELECT := 2 for lamp type 1, 1 for
// lamp type 2, else 0, and takes the host geometry from that program. Leaving it (enable 0)
// queues CONTEXT_CONTROL := its present value, which takes the sensor out of a program advanced
// for the stills and back to its live contexts, and takes the geometry from CONTEXT_CONTROL.
// Each header uses its own geometry. The gains are not used. False when a write could not be
// queued.
bool S108SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float redGain, float blueGain, zi_regList_t* list);
bool S105SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float redGain, float blueGain, zi_regList_t* list);

// Advances the sensor's selected program (PROGRAM_ADVANCE.ADVANCE_1 := 1, at once), then grabs
// up to count frames one after another (at most 5 x count tries). 0 when at least one frame was
// good, else the last grab's result. The flash mode is not used. When the program's frame needs
// more than frameBytes, ZI_GRAB_BUFFER_TOO_SMALL comes back before the advance: nothing is
// written to the sensor and the host's geometry stays that of the stream.
int32_t S105SOC_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                                uint8_t flashMode, uint8_t count, uint8_t* goodFrames);

// The bytes one frame of the selected program takes (see S105SOC_GrabStillFrames); the sensor
// is not written. 0 for another family or a program frame without a pixel.
uint32_t S105SOC_StillFrameBytes(_zi_camera_t* cam);
// Ends a program left in force (CONTEXT_CONTROL written back as it stands) and takes the format
// from the registers the sensor holds (SensorRefreshFormat's family step).
bool S108SOC_RefreshFormat(_zi_camera_t* cam);

// True when the resize context (read from the sensor) is A.
bool S108SOC_IsReducedReadout(_zi_camera_t* cam);
// 2^(ZONE_SIZE - ZOOM_xSIZE.SHIFT + 3), kept within 1..128 so that callers can divide by it.
void S108SOC_GetAwbZoneSize(_zi_camera_t* cam, uint8_t* width, uint8_t* height);
// The skip factors (0, 2 or 4) of the live read-mode context as the sensor's header applies
// them: family 8 with the newer header and family 14 take the 4x bits of READ_MODE_B in both
// contexts, family 8 with the older header only in context B.
void S108SOC_GetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip);
void S105SOC_GetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip);

// The image type of an RGB_FORMAT value (0-3: ZI_RGB565, ZI_RGB555, ZI_RGB444X, ZI_RGBX444;
// others ZI_UNKNOWN_IMAGE_TYPE).
int32_t RgbFormatToImageType(uint16_t rgbFormat);
// The image type of a format context's processed output (OUTPUT_MODE, BAYER_OUT, RGB_FORMAT).
int32_t S108SOC_ImageTypeFromFormat(_zi_camera_t* cam, uint16_t formatContext);
// The image type a format context produces, for the sensor-control pages: ZI_BAYER_10 for bypass
// output, with twoClockRaw (may be null) set to 1 for the 8+2-bit bypass; else the processed
// type.
int32_t S108SOC_GetOutputFormat(_zi_camera_t* cam, uint16_t formatContext, uint8_t* twoClockRaw);
// Queues the bitfield writes that make a format context produce an image type (ZI_BAYER_8,
// ZI_BAYER_10 as one 10-bit clock or, with twoClockRaw, two 8-bit clocks, the four RGB types;
// anything else YCbCr). False when a write could not be queued.
bool S108SOC_SetOutputFormat(_zi_camera_t* cam, uint16_t formatContext, int32_t imageType,
                             uint8_t twoClockRaw, zi_regList_t* list);

// The on-chip defect buffer holds up to this many entries.
constexpr uint16_t kSocDefectBufferEntries = 128;
// Reads the buffer into the arrays (each of kSocDefectBufferEntries): count becomes the number
// of entries actually read, which is less than the sensor's DEFECT_COUNT when acknowledgements
// were missed. Null arrays give a count of 0 and no traffic.
void S108SOC_ReadDefectBuffer(_zi_camera_t* cam, uint16_t* count, uint16_t* first, uint16_t* second,
                              uint16_t* kind);
// Writes count entries (at most kSocDefectBufferEntries are taken) with kind 3. Returns the
// number of entries the sensor acknowledged: below count when entries beyond the buffer were
// left out or an acknowledgement did not come.
uint16_t S108SOC_WriteDefectBuffer(_zi_camera_t* cam, uint16_t count, const uint16_t* first,
                                   const uint16_t* second);
