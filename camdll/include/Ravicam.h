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
 *     A descriptor of 0 or below means "no event".
 *   - Callbacks use the platform's ordinary C calling convention.
 */
#ifndef RAVICAM_H
#define RAVICAM_H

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
 * the records of an earlier search (their keys become invalid). With useIdTable set the index
 * of a camera comes from "idtable.ini" in the current directory (section "IDTable", keys "1" to
 * "20"), and a camera whose key no entry holds is not listed. Sensor descriptions are looked
 * for in "tovane_sensor_data" under $WINDIR, or, without WINDIR, in the "tovane_sensor_data"
 * folder beside libRavicam.so. */
RAVICAM_API int tvn_SearchAllCameras(void);
RAVICAM_API int tvn_SearchAllCamerasEx(int useIdTable);
/* Keys in ascending index order; null when none is left. */
RAVICAM_API char* tvn_SelectCameraFirst(void);
RAVICAM_API char* tvn_SelectCameraNext(void);
RAVICAM_API int tvn_ConnectCameraDisplay(char* key);
RAVICAM_API int tvn_ConnectCameraNoDisplay(char* key);
/* Called from a frame or movie callback of the camera, a disconnect (or a search, or a
 * disconnect of all cameras) does nothing: it would have to end the thread it runs on. */
RAVICAM_API void tvn_DisconnectCamera(char* key);
/* Disconnects every camera, closes the boards and forgets the listed cameras. */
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
/* Ends the stream; when called outside the camera's own callback it returns once the capture
 * thread has left the stream (bounded wait). */
RAVICAM_API int tvn_StopVideoStream(char* key);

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
