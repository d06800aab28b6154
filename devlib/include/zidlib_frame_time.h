// For programs that link the device library (not an export of libzidlib.so): tells the board
// driver how long the camera's sensor takes for one frame, so that a frame read waits that
// long plus a margin before it gives up. Without it a sensor with a long exposure loses frames
// to the driver's fixed time-out.
#ifndef ZIDLIB_FRAME_TIME_H
#define ZIDLIB_FRAME_TIME_H

#include "zidlib.h"

namespace zi {

// `seconds` is the sensor's frame time as its registers and pixel clock give it; 0, a negative
// or a non-finite value forgets it (the driver's fixed time-out applies again). A camera
// without a transport is ignored.
void setCameraFrameTime(const _zi_camera_t* camera, double seconds);

} // namespace zi

#endif // ZIDLIB_FRAME_TIME_H
