// Bringing a listed camera's buffers and worker threads up, and taking a connection down.
#pragma once

#include <cstddef>

namespace ravicam {

class CameraRecord;
class CCameraDllApp;

// Bytes of a frame cell for a width x height frame: two bytes a pixel, and room for the board's
// padding and trailer, which a grab reads with the frame.
size_t frameCellBytes(int width, int height);

// Allocates the frame cells (width*height*2 + 2048 bytes) for the sensor's current frame size;
// with `withDisplay` all three and rgbBuffer, otherwise only the capture cell.
bool allocateFrameBuffers(CameraRecord& record, bool withDisplay);
void freeFrameBuffers(CameraRecord& record);

// Starts the capture thread and, held while the module's display is suspended, the display
// thread. On failure nothing is left running.
bool startWorkers(CCameraDllApp& app, CameraRecord& record);

// Ends a connection: stops the stream, ends the worker threads, leaves the snapshot mode,
// opens the sensor window to the full array, stops the transport, releases the display and
// frees the buffers. Does nothing unless connected. The caller has the record to itself (a
// LifeChange that owns it).
void endConnection(CameraRecord& record);

// A disconnect: closes the record to new calls, waits for the calls in flight and ends the
// connection. Does nothing on one of the camera's own threads (a callback cannot end the
// thread it runs on), nor when the calls in flight do not end in time.
void disconnectCamera(CameraRecord& record);

} // namespace ravicam
