// The output models of the sensor families that have one, and how the board streams what a model
// says the sensor puts out.
#pragma once

#include "register_file.h"
#include "sim/output_model.h"
#include "sim/sim_board.h"
#include "zidlib.h"

#include <initializer_list>
#include <memory>
#include <optional>

namespace zi::sim {

// The model of the sensor's family, or null for families that stream their description's size
// and format. `registers` and `powerOn` are the board's and outlive the model.
std::unique_ptr<OutputModel> makeOutputModel(const zi_sensor_t& sensor, RegisterFile& registers,
                                             const RegisterFile& powerOn);

// Family 8 (either description header) and family 14.
std::unique_ptr<OutputModel> makeTwoContextSocSensor(const zi_sensor_t& sensor,
                                                     RegisterFile& registers,
                                                     const RegisterFile& powerOn);
// Family 12.
std::unique_ptr<OutputModel> makeS111Sensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                            const RegisterFile& powerOn);
// Family 10.
std::unique_ptr<OutputModel> makeS104SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);
// Family 6.
std::unique_ptr<OutputModel> makeS102SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);
// Family 5.
std::unique_ptr<OutputModel> makeS101SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);

// The rest of a model's frame once its format and its scene's part of the array are set: the
// size (a size that holds no pixel, or exceeds 16 bits, sends nothing), whether it is sent, and
// the scene the renderer draws for it before the digital zoom repeats its samples. The zoom
// magnifies the centre of the scene's part of the array at the same frame size, unless it
// `Enlarges`: then the frame is the whole part enlarged.
enum class ZoomKind { MagnifiesCentre, Enlarges };
// The mirror bits of the read mode in force (`readModeRegister`, or READ_MODE_REG, else
// READ_MODE_2, when null) into the scene.
void applyMirror(const RegisterFile& registers, const char* readModeRegister, SceneGeometry& scene);

void finishFrame(OutputFrame& frame, int64_t width, int64_t height, bool sending,
                 ZoomKind zoom = ZoomKind::MagnifiesCentre);

// The means of a processed (YCbCr) frame's picture in 8-bit codes: its luma, and its red and
// blue as an RGB converter gives them. Nothing for a Bayer frame or one without pixels.
struct ColourMeans {
    uint16_t luma = 0;
    uint16_t red = 0;
    uint16_t blue = 0;
};
std::optional<ColourMeans> colourMeans(const OutputFrame& frame,
                                       const std::vector<uint16_t>& samples);

// Families 9 and 7; families 11 and 4; families 3 and 17; family 2; family 13; family 1.
std::unique_ptr<OutputModel> makeSkipStrobeSensor(const zi_sensor_t& sensor,
                                                  RegisterFile& registers,
                                                  const RegisterFile& powerOn);
std::unique_ptr<OutputModel> makeTwoContextRawSensor(const zi_sensor_t& sensor,
                                                     RegisterFile& registers,
                                                     const RegisterFile& powerOn);
std::unique_ptr<OutputModel> makeDecimatingSensor(const zi_sensor_t& sensor,
                                                  RegisterFile& registers,
                                                  const RegisterFile& powerOn);
std::unique_ptr<OutputModel> makeZoomingSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);
std::unique_ptr<OutputModel> makeBinningSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);
std::unique_ptr<OutputModel> makeCifSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                           const RegisterFile& powerOn);

// The Quintar cameras' sensors, chosen by their part number before their family.
bool isQuintarPart(const zi_sensor_t& sensor);
std::unique_ptr<OutputModel> makeQuintarSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn);

// Whether the description holds every one of these registers. A model whose registers are
// missing (a cut-down description in a test) is not made: the board streams the described size.
bool describesRegisters(const zi_sensor_t& sensor, std::initializer_list<const char*> names);

// The stream a model's frame makes on a board whose bus carries `bytesPerClock` bytes per pixel
// clock, in the board's packed order when `swizzleDefault`.
StreamLayout streamLayoutOf(const OutputFrame& frame, uint8_t bytesPerClock, bool swizzleDefault);

// The column (or row) of the magnified picture that output column x of a frame with digital zoom
// shows: each sample of the picture is repeated `zoom` times.
uint32_t zoomedIndex(uint32_t x, uint32_t zoom);

// The pixel bytes of a frame: `samples` are what the renderer drew for frame.scene (Bayer
// samples, or Cb, Y0, Cr, Y1 per pixel pair), `out` holds layout.pixelBytes bytes.
void packFrame(const OutputFrame& frame, const StreamLayout& layout,
               const std::vector<uint16_t>& samples, uint8_t* out);

} // namespace zi::sim
