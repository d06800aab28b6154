// The display thread of a camera: takes the newest frame of the triple buffer, converts it,
// runs the colour chain, hands it to the movie callback while recording and draws it into the
// bound window. It sleeps on a condition variable until a frame or a request arrives, and never
// takes the camera lock: a frame carries the size and format it was grabbed with, so drawing
// never waits behind a grab.
#pragma once

#include "aligned_block.h"
#include "park_gate.h"
#include "worker_thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ravicam {

class CameraRecord;
class CCameraDllApp;
struct ColourSettings;
struct MovieCallbackSettings;

// While a movie records the window is refreshed at most this often.
inline constexpr uint32_t kMovieDrawIntervalMs = 1000;

class DisplayThread {
public:
    DisplayThread(CameraRecord& record, CCameraDllApp& app);
    // The thread has left by then (see CameraRecord): only its last lines are waited for.
    ~DisplayThread();
    DisplayThread(const DisplayThread&) = delete;
    DisplayThread& operator=(const DisplayThread&) = delete;

    // Starts the thread; with `held` it waits until released (display suspended).
    bool start(bool held);
    // Releases any hold or park and asks the thread to quit; does not wait. Before it leaves,
    // the thread ends a recording still open and makes every end call owed.
    void askToLeave();
    // True once the thread has left (at once on the thread itself); false after `ms`.
    bool waitLeft(uint32_t ms);
    // Lets go of a thread that has left (joins it; on the thread itself, detaches it).
    void release();
    // On the thread itself, when the process ends there: see WorkerThread::abandon.
    void abandon() { worker_.abandon(); }

    void signalFrame();
    // A recording ended: its end call is owed (CameraRecord::movieEndsOwed).
    void signalMovieEnd();
    // Asks the thread to draw the last converted frame into the window again; it owns the
    // buffer that holds it.
    void requestRedraw();
    // Wakes the thread so that it notices a park asked of `park` or a change of its hold.
    void wake();

    ParkGate park;

private:
    void run();
    void processFrame();
    void redraw();
    // Makes the end calls owed, in the order the recordings ended.
    void makeEndCalls(std::vector<MovieCallbackSettings>& ends);
    void endMovies();

    CameraRecord& record_;
    CCameraDllApp& app_;
    WorkerThread worker_;

    std::mutex signalMutex_; // guards the four requests below
    std::condition_variable signalled_;
    bool quit_ = false;
    bool moviesEnded_ = false;
    bool frameReady_ = false;
    bool redraw_ = false;

    // Thread-local buffers, kept until the frame size changes or the thread ends.
    AlignedBuffer local32_;
    int previousPixels_ = -1;
    // The size of the frame rgbBuffer holds for the window (0 x 0: none yet).
    int drawnWidth_ = 0;
    int drawnHeight_ = 0;
    // Draw throttle of this camera while a movie records: -1 when not recording.
    int throttleCounter_ = -1;
    uint32_t lastDrawTick_ = 0;
};

// Gamma on the luma, then the colour matrix or the grey-world balance, on 4-byte pixels.
void runColourChain(uint8_t* frame, int width, int height, const ColourSettings& settings);

} // namespace ravicam
