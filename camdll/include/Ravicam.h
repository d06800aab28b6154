/* Ravicam: a flat camera interface for outside applications (Quintar cameras).
 *
 * Every function takes the camera key first (a text such as "TVNQT1M001[1]" formed by the
 * search) and returns 1 for success and 0 for failure unless noted. Every declaration here is
 * plain C and served by libRavicam.so alone.
 *
 * Handles on Linux:
 *   - A display window (TVN_HWND) is an X11 window id on the default display ($DISPLAY), or the
 *     handle of an in-memory window made with ravicam_CreateMemoryWindow (below); both kinds are
 *     accepted wherever a window is taken. 0 means "no window". A window may be destroyed by
 *     its owner while frames are drawn into it: Ravicam then lets it go, stops drawing, says so
 *     on stderr, and the stream goes on without a picture (start a new stream with a new
 *     window to see it again). Ravicam installs no X error handler.
 *   - An event (TVN_HANDLE) is an eventfd descriptor owned by the caller; Ravicam signals it by
 *     writing 1 to it, so the caller sees the count of frames delivered since it last read it.
 *     A descriptor of 0 or below means "no event". Anything else that is not an eventfd (a
 *     file, a pipe, a socket, a timerfd, signalfd, epoll or memfd descriptor, a closed number)
 *     is refused: tvn_StartVideoStream2 returns 0. At the start Ravicam takes a duplicate of
 *     each event of its own (close-on-exec) and signals only that, until the stream ends: an
 *     event the caller closes while the stream runs keeps counting for whoever still holds it,
 *     and a file that is given the closed number is never written to. Where /proc is not
 *     mounted (a container, a chroot), an eventfd is recognised by its inode and by poll
 *     reporting it writable; an eventfd whose counter is full is then refused.
 *   - Threads: the functions may be called from several threads at once, also the ones that
 *     end or restart a camera. For one camera, a format change (tvn_SetVideoFormat), a
 *     snapshot and a stream start run one at a time; each waits for the one under way (at most
 *     40 s, then it fails). A call from the camera's own callback does not wait: it fails when
 *     another is under way.
 *     A connect of a camera that is not connected, a disconnect, a disconnect of all cameras and
 *     a search wait for the camera's calls in flight before they change anything, and calls in
 *     flight give up their long waits (a turn, the frames of a quick snapshot, a trigger, the
 *     read-back of a preset, the parking of the camera's threads). A call made meanwhile waits
 *     until the connect or disconnect has ended (from any camera's callback it returns its
 *     failure value at once; after a search or a disconnect of all cameras the old keys name no
 *     camera). A disconnect waits at most 30 s for the calls in flight and does nothing when one
 *     is still running then.
 *     Every wait of a call is bounded. A disconnect, a disconnect of all cameras or a search
 *     waits at most 10 s for the camera's threads to leave; when a callback of the application
 *     has not returned by then, the call returns, says so on stderr ("Ravicam: <key>: a callback
 *     of the camera has not returned ..."), and the camera ends once the callback returns; it
 *     is gone for every call meanwhile.
 *     From a frame or movie callback, of its own camera or of another, tvn_DisconnectCamera,
 *     tvn_DisconnectAllCameras and tvn_SearchAllCameras never wait for a camera's threads (one of
 *     them is the thread the callback runs on): they close the cameras at once (gone for every
 *     later call, their streams stop at their next frame) and return; the cameras' threads end
 *     on a thread of Ravicam's own once the callbacks have returned. Two cameras whose callbacks
 *     disconnect each other both return at once. tvn_ConnectCameraDisplay from a callback does
 *     not wait for another connect or disconnect of that camera (it answers 0 then).
 *     tvn_StopVideoStream returns 1 once the stream delivers nothing more (no frame into its
 *     buffers, no call of its callback), at most 5 s later; otherwise it returns 0 and the stop
 *     stays asked. A stop made while a snapshot has the stream stopped, or while a snapshot
 *     begins, leaves it stopped after the snapshot. A start waits for a stream that a stop is
 *     ending and then starts anew. A start that returned 1 is a running stream for every call
 *     after it, from any thread (tvn_RecordMovieOn, snapshots, format changes, queries), also
 *     before the camera's thread has taken it.
 *     From a frame callback, tvn_SetCameraConfig, tvn_GetCameraConfig and option 29 are done in
 *     the callback's place (the capture thread is between two frames); snapshots and format
 *     changes from any of the camera's callbacks return 0 at once. tvn_GetVideoFormat and
 *     tvn_AllocRAWBuffer answer at once, also while a snapshot grabs.
 *   - Callbacks use the platform's ordinary C calling convention.
 *   - Text: the A functions take file names as bytes, used as they stand; the W functions take
 *     wchar_t text (32 bits on Linux), stored as UTF-8 file names.
 *   - Files are written to a temporary name in the target folder and then renamed, so a write
 *     that fails leaves no file of the target name behind (an earlier file of that name stays).
 *   - The end of the process: an application may return from main or call exit() (from any
 *     thread, also inside a frame or movie callback) with cameras connected, streaming and
 *     recording. Ravicam's teardown runs among the process's exit handlers: it waits for the
 *     calls in flight (bounded), ends every camera's threads (at most 10 s for a callback that
 *     has not returned; the thread that called exit() inside a callback is not waited for),
 *     makes the end call of every recording still open (but of the one whose movie callback
 *     called exit()), and disconnects the cameras. From then on no callback is called and no
 *     stream buffer written. Calls of application threads made while the teardown runs return
 *     their failure value once it has ended; calls from its callbacks, at once; calls after it
 *     (from the application's own static destructors), at once. tvn_FreeRAWBuffer keeps
 *     working. A camera whose callback had not returned within the bound is left as it is
 *     (said on stderr), never freed. Objects of the application that its callbacks use must
 *     still exist when the teardown runs: made before the first call of Ravicam, or never
 *     destroyed.
 *
 * Where Ravicam differs from the plain tvn_ contract (besides what is noted at each function):
 *   - A disconnect, a disconnect of all cameras and a search made from a callback are carried
 *     out (the plain contract would have the call wait for, and end, the very thread it runs on;
 *     earlier versions of Ravicam did nothing for the callback's own camera and waited for
 *     another camera's threads): the cameras close at once and their threads end on a thread of
 *     Ravicam's own. A search from a callback lists no camera and returns 0.
 *   - Waits for a camera's threads are bounded without exception (the plain contract lets go of
 *     a thread still running after 10 s; earlier versions then joined it without a bound): a
 *     call whose camera's callback does not return in time returns, says so on stderr, and the
 *     camera ends later.
 *   - tvn_RecordMovieOn takes a start that returned 1 as a running stream (the plain contract
 *     asks whether the camera's thread has already taken the start).
 *   - Each recording ends with exactly one end call (kind 0), whatever ends it (the plain
 *     contract makes one at every stop and at every tvn_RecordMovieOff, none at a disconnect or
 *     search): a new tvn_RecordMovieOn ends the recording that runs.
 *   - The process's teardown ends every camera before anything its threads use is freed; the
 *     library object is never destroyed. It makes no 500 ms pause after closing the boards.
 *   - tvn_SnapshotImageA/W are one call (the plain contract chains tvn_SnapshotImage2,
 *     tvn_GetVideoFormat and tvn_RawImageToRawFileW): the file and rawFormatOut describe the
 *     frame taken.
 *   - Key pointers stay valid for the life of the process (the plain contract points into the
 *     camera's record, which a search frees).
 */
#ifndef RAVICAM_H
#define RAVICAM_H

#include <stddef.h> /* wchar_t */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RAVICAM_BUILDING)
#define RAVICAM_API __attribute__((visibility("default")))
#else
#define RAVICAM_API
#endif

typedef unsigned long TVN_HWND; /* X11 window id or in-memory window handle */
typedef int TVN_HANDLE;         /* eventfd descriptor */

/* Raw format codes of a frame. */
#define TVN_RAW_BAYER8 81   /* one byte per sample, width x height bytes */
#define TVN_RAW_BAYER10 82  /* little-endian 16-bit words, 10 significant bits */
#define TVN_RAW_YCBCR422 83 /* Cb, Y0, Cr, Y1 per pair of pixels, 2 x width x height bytes */

/* Output formats of the frame callback. */
#define TVN_OUT_RAW 91   /* the raw frame as grabbed */
#define TVN_OUT_RGB32 92 /* width x height pixels of 4 bytes: blue, green, red, unused */

/* Called on the camera's capture thread for every grabbed frame. */
typedef void (*FrameCallback)(char* key, int outFormat, unsigned char* buffer, int bytes,
                              int rawFormat, void* user);

/* Search and connection. A search lists the Quintar cameras of every attached board and drops
 * the records of an earlier search (their keys name no camera any more). From a callback it ends
 * every camera as tvn_DisconnectAllCameras does there and lists none: it returns 0 (search again
 * from an application thread once the callback has returned). With useIdTable set the index
 * of a camera comes from "idtable.ini" in the current directory (section "IDTable", keys "1" to
 * "20"), and a camera whose key no entry holds is not listed. Sensor descriptions are looked
 * for in "tovane_sensor_data" under $WINDIR, or, without WINDIR, in the "tovane_sensor_data"
 * folder beside libRavicam.so. */
RAVICAM_API int tvn_SearchAllCameras(void);
RAVICAM_API int tvn_SearchAllCamerasEx(int useIdTable);
/* Keys in ascending index order; null when none is left. The pointer stays valid, and its text
 * unchanged, for the life of the process, also after a search or a disconnect of all cameras has
 * dropped the camera (a later search that lists a camera of the same key gives the same pointer).
 * It names a camera only while that camera is listed. */
RAVICAM_API char* tvn_SelectCameraFirst(void);
RAVICAM_API char* tvn_SelectCameraNext(void);
RAVICAM_API int tvn_ConnectCameraDisplay(char* key);
RAVICAM_API int tvn_ConnectCameraNoDisplay(char* key);
/* Waits for the camera's calls in flight first, then for its threads (see Threads above). Called
 * from a frame or movie callback (of this camera or another) it closes the camera at once and
 * returns; the camera's threads end once the callbacks have returned. A recording of the camera
 * gets its end call. */
RAVICAM_API void tvn_DisconnectCamera(char* key);
/* Disconnects every camera, closes the boards and forgets the listed cameras (from a callback:
 * as tvn_DisconnectCamera does there, for every camera; the boards close once all have ended). */
RAVICAM_API void tvn_DisconnectAllCameras(void);

/* Camera IDs and direct register access. Register numbers are 0..255 and values 0..0xFFFF;
 * anything larger is refused. A read stores the 16-bit value zero-extended. */
RAVICAM_API int tvn_GetCameraID(char* key, unsigned short* id);
RAVICAM_API int tvn_GetCameraIDOnFile(char* key, unsigned short* id);
/* Stores the key under entry id (1..20) and empties every other entry that held it; 0 when
 * the file could not be written, and for a key the table could not give back as stored
 * (empty, over 31 characters, with blanks around it, in quotes or with a line break). */
RAVICAM_API int tvn_SetCameraIDOnFile(char* key, unsigned short id);
RAVICAM_API int tvn_ReadCameraOneRegister(char* key, unsigned int reg, unsigned int* value);
RAVICAM_API int tvn_WriteCameraOneRegister(char* key, unsigned int reg, unsigned int value);

/* Streaming. A stream needs a camera connected with display. */
RAVICAM_API int tvn_StartVideoStream(char* key, TVN_HWND window);
RAVICAM_API int tvn_StartVideoStream2(char* key, TVN_HWND window, unsigned int* rawFormatOut,
                                      void* buffer1, TVN_HANDLE event1, void* buffer2,
                                      TVN_HANDLE event2);
RAVICAM_API int tvn_StartVideoStream3(char* key, TVN_HWND window, FrameCallback callback,
                                      int outFormat, void* user);
/* Ends the stream. Called outside the camera's own frame callback it returns 1 once the
 * stream delivers nothing more, 0 when that did not come within 5 s (see Threads above). */
RAVICAM_API int tvn_StopVideoStream(char* key);

/* Video format: a window of width x height centred on the sensor array. The width is even; a
 * ZS1M200 or ZS2M200 takes 4 to the array width by 3 to the array height, a ZS3M200 2 to the
 * array width by 2 to the array height less two, its height even (its array height is taken as
 * that height less two). Refused while the camera streams. The screen depth reported is that of
 * the default screen of $DISPLAY, or 32 when no display can be reached. Any of the three
 * out-parameters may be null, but not all of them. */
RAVICAM_API int tvn_SetVideoFormat(char* key, int width, int height);
RAVICAM_API int tvn_GetVideoFormat(char* key, unsigned int* width, unsigned int* height,
                                   unsigned int* screenBpp);

/* Camera configuration in preset codes. Exposure codes 1001..1040 stand for 1, 2, 3, 4, 5, 6,
 * 7, 8, 9, 10, 12, 14, 16, 18, 20, 22.5, 25, 27.5, 30, 32.5, 35, 40, 45, 50, 55, 60, 70, 80, 90,
 * 100, 125, 150, 175, 200, 250, 300, 400, 500, 1000 and 2000 ms; gain codes 1001..1020 for 1.0,
 * 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 13.0
 * and 15.0. A set succeeds once the camera reads the code back (tried for up to 5 s); a get
 * answers the nearest preset and fails for a value between presets' ranges or outside them. */
#define TVN_CFG_EXPOSURE 11
#define TVN_CFG_GLOBAL_GAIN 12
#define TVN_CFG_RED_GAIN 13
#define TVN_CFG_GREEN_GAIN 14 /* both green gains; read back as their mean */
#define TVN_CFG_BLUE_GAIN 15
RAVICAM_API int tvn_SetCameraConfig(char* key, int item, unsigned int code);
RAVICAM_API int tvn_GetCameraConfig(char* key, int item, unsigned int* code);

/* Options of tvn_SetMiscOption and tvn_GetMiscOption. The value is an int for most options, the
 * bits of a 32-bit float in its low 32 bits for the zoom factors (25, 26), and a pointer for
 * options 31 and 43 (to a float) and 34 (to 9 floats, a 3 x 3 matrix by rows). */
#define TVN_OPT_SENSOR_TYPE 21 /* get only: 1 ZS1M200, 2 ZS2M200, 3 ZS3M200 */
#define TVN_OPT_REDRAW 22      /* draws the last frame into the window again */
#define TVN_OPT_SCROLL_X 23
#define TVN_OPT_SCROLL_Y 24
#define TVN_OPT_ZOOM_X 25 /* a finite factor above 0 */
#define TVN_OPT_ZOOM_Y 26
#define TVN_OPT_TRIGGER_WAIT 27 /* snapshots wait for an outside trigger (at most 30 s) */
#define TVN_OPT_SHUTTER_SNAPSHOT 28
#define TVN_OPT_8BIT_MODE                                                                          \
    29 /* 8-bit (81) or 10-bit (82) samples; refused during a stream of                            \
          tvn_StartVideoStream2, whose buffers are sized for one depth */
#define TVN_OPT_GAMMA_ON 30
#define TVN_OPT_GAMMA 31 /* float*: a finite value of magnitude 1e-6 or more */
#define TVN_OPT_COLOR_ON 32
#define TVN_OPT_COLOR_MODE 33   /* 0 automatic white balance, otherwise the colour matrix */
#define TVN_OPT_COLOR_MATRIX 34 /* float[9]*: finite gains, kept as int(gain x 1024) */
#define TVN_OPT_DEMOSAIC_FAST 35
#define TVN_OPT_DEMOSAIC_NORMAL 36
#define TVN_OPT_DEMOSAIC_BEST 37
#define TVN_OPT_ZOOM_TO_WIDTH 38  /* pixels the frame's width is stretched to */
#define TVN_OPT_ZOOM_TO_HEIGHT 39 /* pixels the frame's height is stretched to */
#define TVN_OPT_FIXED_SNAPSHOT_TIMING 40
#define TVN_OPT_DISPLAY_RESUME 41
#define TVN_OPT_DISPLAY_SUSPEND 42
#define TVN_OPT_GAMMA_INVERSE 43 /* float*: gamma = 1 / value */
RAVICAM_API int tvn_SetMiscOption(char* key, int option, unsigned long value);
RAVICAM_API int tvn_GetMiscOption(char* key, int option, unsigned int* value);

/* Frame rates measured while the camera streams; 0 after a stop. */
#define TVN_FPS_CAPTURE 71
#define TVN_FPS_DISPLAY 72
RAVICAM_API int tvn_GetFPS(char* key, int which, double* fps);

/* The board's firmware version as "%X.%X" (room for 13 characters with the terminator). */
RAVICAM_API int tvn_QueryVersionA(char* key, char* text);
RAVICAM_API int tvn_QueryVersionW(char* key, wchar_t* text);

/* Snapshots. tvn_SnapshotImage2 stops a running stream, grabs one fresh frame in the sensor's
 * snapshot mode, leaves the sensor's read mode and shutter as it found them and starts the
 * stream again; tvn_SnapshotImage2QuickNext keeps the stream and takes the frame after
 * extraFrames (0..65535) more. The raw frame goes to rawBuffer (a frame of the current size and
 * format, see tvn_AllocRAWBuffer) and, for a camera connected with display, to the window.
 * rawFormatOut gets the code of the frame delivered. tvn_SnapshotImageA/W also write that frame
 * as a raw file, in the same call (one hold of the camera: no format change comes between), at
 * the size and format it was taken with; rawFormatOut is required there and rawBuffer must not be
 * null. */
RAVICAM_API int tvn_SnapshotImage2(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                   unsigned int* rawFormatOut);
RAVICAM_API int tvn_SnapshotImage2QuickNext(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                            unsigned int* rawFormatOut, int extraFrames);
RAVICAM_API int tvn_SnapshotImageA(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                   const char* fileName, unsigned int* rawFormatOut);
RAVICAM_API int tvn_SnapshotImageW(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                   const wchar_t* fileName, unsigned int* rawFormatOut);

/* Raw frames to files and images, with the gamma and colour settings of the most recently
 * connected camera (none before the first connect). The name is trimmed of blanks and gets
 * ".raw" or ".bmp" unless it ends in it (in any case). A BMP file holds 24 bits per pixel,
 * bottom-up, and a width rounded down to a multiple of 4 (at least 4). tvn_RawImageToBmpImage
 * writes width x height pixels of 16 (RGB565), 24 (blue, green, red) or 32 bits (blue, green,
 * red, unused), top row first, rows without padding. A buffer of tvn_AllocRAWBuffer too small
 * for a frame of the size and format given (allocated before a format change) is not read: the
 * call returns 0 and writes nothing. */
RAVICAM_API int tvn_RawImageToRawFileA(unsigned char* raw, const char* fileName, int width,
                                       int height, int rawFormat);
RAVICAM_API int tvn_RawImageToRawFileW(unsigned char* raw, const wchar_t* fileName, int width,
                                       int height, int rawFormat);
RAVICAM_API int tvn_RawImageToBmpRGB24FileA(unsigned char* raw, const char* fileName, int width,
                                            int height, int rawFormat);
RAVICAM_API int tvn_RawImageToBmpRGB24FileW(unsigned char* raw, const wchar_t* fileName, int width,
                                            int height, int rawFormat);
RAVICAM_API int tvn_RawImageToBmpImage(unsigned char* raw, unsigned char* out, int width,
                                       int height, int outBpp, int rawFormat);

/* A buffer of the size of one grabbed frame (the device library's bufferSize) in the camera's
 * current format, 128-byte aligned; null for an unknown key. Free it with tvn_FreeRAWBuffer.
 * A buffer holds frames of the format it was allocated for: after a format change (option 29,
 * tvn_SetVideoFormat) allocate it again. Ravicam knows the size of the buffers it handed out
 * and writes no frame into one that is too small for it: a snapshot into it returns 0 and a
 * stream of tvn_StartVideoStream2 refuses to start with it (or skips the frames that would not
 * fit), leaving its bytes as they were; the raw conversions above do not read it as a larger
 * frame. */
RAVICAM_API unsigned char* tvn_AllocRAWBuffer(char* key);
RAVICAM_API void tvn_FreeRAWBuffer(unsigned char* buffer);

/* Movie hand-off: while recording, every frame the display thread converts goes to the
 * callback (kind 1; width x height pixels of 4 bytes: blue, green, red, unused), on the display
 * thread, with the grab's tick count and its local time as
 * "%d/%d/%d %d:%02d:%02d". Each recording (a tvn_RecordMovieOn that returned 1) ends with exactly
 * one call of kind 0 (all other arguments 0 but key and user), to the callback it was given,
 * whatever ends it: tvn_RecordMovieOff, a new tvn_RecordMovieOn (which begins a new recording),
 * the end of the stream (a stop, a full snapshot, a stream that stopped by itself when the board
 * was gone), a disconnect, a disconnect of all cameras, a search, the process's end. No frame of
 * the recording comes after its end call. Recording needs a running stream of a camera connected
 * with display; a start that returned 1 is one at once. Thread priorities are left to the
 * system. */
typedef void (*MovieCallback)(char* key, int kind, unsigned char* buffer, int bytes,
                              unsigned int grabTick, char* timeStamp, void* user);
RAVICAM_API int tvn_RecordMovieOn(char* key, MovieCallback callback, void* user);
RAVICAM_API void tvn_RecordMovieOff(char* key);

/* In-memory windows (Linux): a client area of width x height pixels at 16 (RGB565 words), 24
 * (blue, green, red) or 32 (blue, green, red, unused) bits per pixel that frames are drawn into
 * like into an X11 window, for applications and tests without X. */
typedef struct TVN_MEMORY_WINDOW_INFO {
    int width;
    int height;
    int bitsPerPixel;
    int stride;                   /* bytes from one row to the next, a multiple of 4 */
    unsigned long long drawCount; /* frames drawn into the window so far */
} TVN_MEMORY_WINDOW_INFO;

/* A new window, all zero; 0 for a size below 1 or another depth. */
RAVICAM_API TVN_HWND ravicam_CreateMemoryWindow(int width, int height, int bitsPerPixel);
/* 0 when the handle names no in-memory window. */
RAVICAM_API int ravicam_DestroyMemoryWindow(TVN_HWND window);
/* Fills *info when it is not null and, when pixels is not null, copies the client area (stride x
 * height bytes, top row first) into it. 0 for an unknown window, or when capacity is smaller than
 * the client area (nothing copied then). */
RAVICAM_API int ravicam_ReadMemoryWindow(TVN_HWND window, TVN_MEMORY_WINDOW_INFO* info,
                                         unsigned char* pixels, unsigned long capacity);

#ifdef __cplusplus
}
#endif

#endif /* RAVICAM_H */
