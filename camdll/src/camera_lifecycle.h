// Bringing a listed camera's buffers and worker threads up, and taking a connection down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ravicam {

class CameraRecord;
class CCameraDllApp;
class LifeChange;

// Bytes of a frame cell for a width x height frame: two bytes a pixel, and room for the board's
// padding and trailer, which a grab reads with the frame.
size_t frameCellBytes(int width, int height);

// Allocates the frame cells (width*height*2 + 2048 bytes) for the sensor's current frame size;
// with `withDisplay` all three and rgbBuffer, otherwise only the capture cell.
bool allocateFrameBuffers(CameraRecord& record, bool withDisplay);
void freeFrameBuffers(CameraRecord& record);

// Starts the capture thread and, held while the module's display is suspended, the display
// thread. On failure nothing is left running but threads asked to leave (see unwindWorkers).
bool startWorkers(CCameraDllApp& app, CameraRecord& record);

// Ends a connection, with the record to the caller (a LifeChange that owns it): stops the
// stream, asks the workers to leave and waits up to `waitMs` for them. Once they have left it
// finishes the end (finishConnectionEnd) and returns true. When they have not, it returns false
// with the rest undone: the caller hands it to the reaper (reapConnectionEnd). Does nothing
// (true) unless connected.
bool endConnection(CCameraDllApp& app, CameraRecord& record, uint32_t waitMs);
// The rest of the end, with both workers gone: lets them go, leaves the snapshot mode, opens
// the sensor window to the full array, stops the transport, releases the display and frees
// the buffers.
void finishConnectionEnd(CCameraDllApp& app, CameraRecord& record);
// On the reaper: waits for the workers of a connection whose end began (without a bound; the
// first bound that runs out is reported unless `stuckSaid`: the handing call said it), finishes
// the end and then ends `change`.
void reapConnectionEnd(CCameraDllApp& app, const std::shared_ptr<CameraRecord>& record,
                       std::shared_ptr<LifeChange> change, bool stuckSaid);

// A disconnect. On an application thread: closes the record to new calls, waits for the calls
// in flight and ends the connection; does nothing when the calls in flight do not end in time;
// when the workers do not leave in time (an application callback that does not return) it says
// so and hands the rest to the reaper, the record staying closed until then. On any camera's
// worker thread (from a callback): closes the record at once and hands the whole end to the
// reaper.
void disconnectCamera(CCameraDllApp& app, const std::shared_ptr<CameraRecord>& record);

} // namespace ravicam
