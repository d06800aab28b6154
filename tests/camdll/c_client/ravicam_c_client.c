/* An outside application of Ravicam in plain C: of the project's libraries it links
 * libRavicam.so alone, and it streams from a simulated ZS1M200 board into an X window on an Xvfb
 * server of its own. The board streams 640 x 480 at 30 frames a second, from a ZS1M200
 * description of that size (window registers included) in a folder named by WINDIR, so that
 * the sanitizer build converts every frame in time while other tests run. One scenario per run,
 * named by the first argument:
 *
 *   draw-rate        the window shows at least 90 % of the frames grabbed over 10 s (draws
 *                    counted by the X server's damage reports)
 *   vanished-window  the application destroys the window under an X error handler of its own:
 *                    it lives, its handler sees no error of Ravicam's, Ravicam reports the loss,
 *                    the stream goes on, a new window is drawn into, disconnect works
 *   exit-streaming   main returns while a stream runs
 *   exit-idle        main returns with a camera connected but not streaming
 *   memory-window    without X: frames drawn into an in-memory window made and read through
 *                    the C functions of Ravicam.h
 *   refusals         without X: a stream whose event is a regular file, a pipe or a closed
 *                    descriptor is refused and the file keeps its bytes while an eventfd
 *                    stream runs; a raw buffer allocated for 8-bit frames is refused by a
 *                    snapshot of 10-bit frames with none of its bytes changed, and a buffer
 *                    allocated again after the change takes the frame
 *   tour PART        without X, on a board carrying the Quintar description of PART (ZS1M200,
 *                    ZS2M200 or ZS3M200) at its full size: 640 x 480 and back with frames of
 *                    each size in an in-memory window, every exposure preset and the gain
 *                    presets set and read back, a snapshot from a running stream written as a
 *                    raw and a BMP file, and a movie recorded with one end call. The files go
 *                    to the folder RAVICAM_TOUR_FOLDER names (kept), or to a temporary one.
 *
 * The two exit scenarios pass when the process exits cleanly, which the sanitizer build checks.
 * Exit status 0 passes, 77 skips (no Xvfb), anything else fails. */
#include "Ravicam.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define SKIP 77

static const int frameWidth = 640, frameHeight = 480;

static pid_t xvfbPid = -1;
static Display* display = NULL;
static int damageEventBase = 0;
static atomic_int framesGrabbed = 0;

static int failures = 0;
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static double secondsNow(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void sleepMs(int ms) {
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static void stopXvfb(void) {
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, NULL, 0);
        xvfbPid = -1;
    }
}

/* Starts Xvfb on a display number it picks itself (-displayfd) and names it in DISPLAY. */
static int startXvfb(void) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0)
        return 0;
    int ready[2];
    if (pipe(ready) != 0)
        return 0;
    xvfbPid = fork();
    if (xvfbPid == 0) {
        /* The server goes with this process however it ends (a sanitizer aborts without
         * running exit handlers), and keeps its chatter and our output pipes to itself. */
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(ready[0]);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", ready[1]);
        execl(xvfb, xvfb, "-displayfd", fd, "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
              (char*)NULL);
        _exit(127);
    }
    close(ready[1]);
    if (xvfbPid < 0) {
        close(ready[0]);
        return 0;
    }
    atexit(stopXvfb); /* registered before Ravicam's teardown, so it runs after it */
    char number[16] = {0};
    size_t used = 0;
    struct pollfd wait = {ready[0], POLLIN, 0};
    while (used + 1 < sizeof number && poll(&wait, 1, 30000) == 1) {
        const ssize_t got = read(ready[0], number + used, 1);
        if (got != 1 || number[used] == '\n')
            break;
        ++used;
    }
    close(ready[0]);
    number[used] = '\0';
    if (used == 0)
        return 0;
    char name[24];
    snprintf(name, sizeof name, ":%s", number);
    setenv("DISPLAY", name, 1);
    return 1;
}

static Window makeWindow(void) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, frameWidth,
                                        frameHeight, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify || event.xmap.window != window);
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    return window;
}

/* Pixels the server reports drawn into `window` while events are read for `seconds`. */
static unsigned long long pumpDamage(Window window, double seconds) {
    unsigned long long area = 0;
    const double end = secondsNow() + seconds;
    do {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEventBase + XDamageNotify) {
                const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
                if (damage->drawable == window)
                    area += (unsigned long long)damage->area.width * damage->area.height;
            }
        }
        sleepMs(2);
    } while (secondsNow() < end);
    return area;
}

/* Reads damage until at least `frames` whole frames were drawn (false after `seconds`). */
static int waitForDraws(Window window, int frames, double seconds) {
    const unsigned long long wanted = (unsigned long long)frames * frameWidth * frameHeight;
    unsigned long long area = 0;
    const double end = secondsNow() + seconds;
    while (area < wanted && secondsNow() < end)
        area += pumpDamage(window, 0.05);
    return area >= wanted;
}

static int waitForFrames(int frames, double seconds) {
    const double end = secondsNow() + seconds;
    while (atomic_load(&framesGrabbed) < frames && secondsNow() < end)
        sleepMs(2);
    return atomic_load(&framesGrabbed) >= frames;
}

static void onFrame(char* key, int outFormat, unsigned char* buffer, int bytes, int rawFormat,
                    void* user) {
    (void)key, (void)outFormat, (void)buffer, (void)bytes, (void)rawFormat, (void)user;
    atomic_fetch_add(&framesGrabbed, 1);
}

static int applicationErrors = 0;
static int onApplicationXError(Display* d, XErrorEvent* error) {
    (void)d;
    fprintf(stderr, "the application's X error handler was called: error %d, request %d\n",
            error->error_code, error->request_code);
    ++applicationErrors;
    return 0;
}

static char smallFolder[] = "/tmp/ravicam-c-client-XXXXXX";

static void removeSmallZs1m200(void) {
    char path[256];
    snprintf(path, sizeof path, "%s/tovane_sensor_data/ZS1M200.sdat", smallFolder);
    unlink(path);
    snprintf(path, sizeof path, "%s/tovane_sensor_data", smallFolder);
    rmdir(path);
    rmdir(smallFolder);
}

/* A ZS1M200 description of frameWidth x frameHeight in <temporary folder>/tovane_sensor_data,
 * named through WINDIR for the search and through ZIUSB_SIM for the board. */
static int useSmallZs1m200(void) {
    if (mkdtemp(smallFolder) == NULL)
        return 0;
    atexit(removeSmallZs1m200);
    char path[256];
    snprintf(path, sizeof path, "%s/tovane_sensor_data", smallFolder);
    if (mkdir(path, 0700) != 0)
        return 0;
    snprintf(path, sizeof path, "%s/tovane_sensor_data/ZS1M200.sdat", smallFolder);
    FILE* in = fopen(ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat", "r");
    FILE* out = fopen(path, "w");
    char line[512];
    while (in != NULL && out != NULL && fgets(line, sizeof line, in) != NULL) {
        if (strncmp(line, "WIDTH = ", 8) == 0)
            fprintf(out, "WIDTH = %d\n", frameWidth);
        else if (strncmp(line, "HEIGHT = ", 9) == 0)
            fprintf(out, "HEIGHT = %d\n", frameHeight);
        /* the sensor reads out the window its registers hold from power-on */
        else if (strncmp(line, "ROW_WINDOW_SIZE_REG = ", 22) == 0)
            fprintf(out,
                    "ROW_WINDOW_SIZE_REG = {0x03, SENSOR, 0x07FF, RW, 0x%04X, \"Row window size\", "
                    "\"Window size minus one\"}\n",
                    frameHeight - 1);
        else if (strncmp(line, "COL_WINDOW_SIZE_REG = ", 22) == 0)
            fprintf(out,
                    "COL_WINDOW_SIZE_REG = {0x04, SENSOR, 0x07FF, RW, 0x%04X, \"Column window "
                    "size\", \"Window size minus one\"}\n",
                    frameWidth - 1);
        else
            fputs(line, out);
    }
    const int written = in != NULL && out != NULL && !ferror(in) && fclose(out) == 0;
    if (in != NULL)
        fclose(in);
    if (!written)
        return 0;
    setenv("WINDIR", smallFolder, 1);
    char boards[300];
    snprintf(boards, sizeof boards, "0=KOTA2:%s", path);
    setenv("ZIUSB_SIM", boards, 1);
    return 1;
}

static char* connectFirstCamera(void) {
    if (tvn_SearchAllCameras() != 1)
        return NULL;
    char* key = tvn_SelectCameraFirst();
    if (key == NULL || tvn_ConnectCameraDisplay(key) != 1)
        return NULL;
    return key;
}

static int drawRate(char* key, Window window) {
    CHECK(tvn_StartVideoStream3(key, window, onFrame, TVN_OUT_RAW, NULL) == 1);
    CHECK(waitForDraws(window, 3, 60.0));
    const int before = atomic_load(&framesGrabbed);
    const unsigned long long area = pumpDamage(window, 10.0);
    const int grabbed = atomic_load(&framesGrabbed) - before;
    const double drawn = (double)area / (frameWidth * frameHeight);
    printf("draw-rate: %d frames grabbed in 10 s, %.1f drawn (%.0f %%)\n", grabbed, drawn,
           grabbed > 0 ? 100.0 * drawn / grabbed : 0.0);
    CHECK(grabbed >= 100); /* the board streams at about 30 frames a second */
    CHECK(drawn >= 0.9 * grabbed);
    CHECK(tvn_StopVideoStream(key) == 1);
    tvn_DisconnectAllCameras();
    return failures == 0 ? 0 : 1;
}

static int vanishedWindow(char* key, Window window) {
    XSetErrorHandler(onApplicationXError);
    CHECK(tvn_StartVideoStream3(key, window, onFrame, TVN_OUT_RAW, NULL) == 1);
    CHECK(waitForDraws(window, 3, 60.0));

    /* Ravicam's report goes to stderr: catch it in a file while the window goes. */
    fflush(stderr);
    FILE* report = tmpfile();
    const int savedStderr = dup(STDERR_FILENO);
    CHECK(report != NULL && savedStderr >= 0);
    if (report == NULL || savedStderr < 0)
        return 1;
    dup2(fileno(report), STDERR_FILENO);
    XDestroyWindow(display, window);
    XSync(display, False);
    char text[512] = {0};
    const double end = secondsNow() + 30.0;
    while (strstr(text, "is gone") == NULL && secondsNow() < end) {
        sleepMs(10);
        fflush(stderr);
        const long size = lseek(STDERR_FILENO, 0, SEEK_END);
        if (size > 0)
            (void)pread(STDERR_FILENO, text,
                        size < (long)sizeof text - 1 ? (size_t)size : sizeof text - 1, 0);
    }
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    fclose(report);
    fprintf(stderr, "Ravicam reported: %s", text);
    CHECK(strstr(text, key) != NULL && strstr(text, "is gone") != NULL);

    /* The stream goes on without a picture; the application's handler saw nothing. */
    const int grabbed = atomic_load(&framesGrabbed);
    CHECK(waitForFrames(grabbed + 10, 30.0));
    XSync(display, False);
    CHECK(applicationErrors == 0);

    /* A new stream into a new window is drawn again. */
    CHECK(tvn_StopVideoStream(key) == 1);
    CHECK(tvn_StartVideoStream(key, window) == 0); /* the old handle names no window now */
    const Window second = makeWindow();
    CHECK(tvn_StartVideoStream(key, second) == 1);
    CHECK(waitForDraws(second, 3, 60.0));

    tvn_DisconnectCamera(key);
    unsigned int value = 0;
    CHECK(tvn_ReadCameraOneRegister(key, 0x00, &value) == 0); /* disconnected */
    CHECK(tvn_ConnectCameraNoDisplay(key) == 1);
    CHECK(tvn_ReadCameraOneRegister(key, 0x00, &value) == 1 && value == 0x5101);
    tvn_DisconnectAllCameras();
    XSync(display, False);
    CHECK(applicationErrors == 0);
    return failures == 0 ? 0 : 1;
}

static int memoryWindow(void) {
    CHECK(ravicam_CreateMemoryWindow(0, 10, 32) == 0);
    CHECK(ravicam_CreateMemoryWindow(10, 10, 8) == 0);
    const TVN_HWND window = ravicam_CreateMemoryWindow(frameWidth / 2, frameHeight / 2, 24);
    CHECK(window != 0);
    char* key = connectFirstCamera();
    CHECK(key != NULL);
    if (key == NULL || window == 0)
        return 1;
    CHECK(tvn_StartVideoStream3(key, window, onFrame, TVN_OUT_RAW, NULL) == 1);
    TVN_MEMORY_WINDOW_INFO info = {0};
    const double end = secondsNow() + 60.0;
    while (ravicam_ReadMemoryWindow(window, &info, NULL, 0) == 1 && info.drawCount < 2 &&
           secondsNow() < end)
        sleepMs(5);
    CHECK(info.drawCount >= 2);
    CHECK(info.width == frameWidth / 2 && info.height == frameHeight / 2);
    CHECK(info.bitsPerPixel == 24 && info.stride == frameWidth / 2 * 3);
    CHECK(tvn_StopVideoStream(key) == 1);

    const unsigned long size = (unsigned long)info.stride * (unsigned long)info.height;
    unsigned char* pixels = calloc(size, 1);
    CHECK(ravicam_ReadMemoryWindow(window, &info, pixels, size - 1) == 0); /* too small */
    CHECK(ravicam_ReadMemoryWindow(window, &info, pixels, size) == 1);
    unsigned long lit = 0;
    for (unsigned long i = 0; i < size; ++i)
        lit += pixels[i] != 0;
    CHECK(lit > size / 4); /* the scene, not the window's initial black */
    free(pixels);

    tvn_DisconnectAllCameras();
    CHECK(ravicam_DestroyMemoryWindow(window) == 1);
    CHECK(ravicam_DestroyMemoryWindow(window) == 0);
    CHECK(ravicam_ReadMemoryWindow(window, &info, NULL, 0) == 0);
    return failures == 0 ? 0 : 1;
}

static int fileHolds(const char* path, const char* text) {
    char read[64] = {0};
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return 0;
    const size_t got = fread(read, 1, sizeof read, file);
    fclose(file);
    return got == strlen(text) && memcmp(read, text, got) == 0;
}

static int allBytesAre(const unsigned char* bytes, size_t count, unsigned char value) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != value)
            return 0;
    return 1;
}

/* Waits until the eventfd counted at least `frames` deliveries in all. */
static int eventCounts(int event, unsigned long long frames, double seconds) {
    unsigned long long total = 0;
    const double end = secondsNow() + seconds;
    while (total < frames && secondsNow() < end) {
        eventfd_t value = 0;
        if (eventfd_read(event, &value) == 0)
            total += value;
        else
            sleepMs(5);
    }
    return total >= frames;
}

static int refusals(void) {
    char* key = connectFirstCamera();
    CHECK(key != NULL);
    if (key == NULL)
        return 1;
    const size_t frame8 = (size_t)frameWidth * frameHeight;

    /* Descriptors that are not eventfds: each frame's 8 bytes would go into them. */
    char path[300];
    snprintf(path, sizeof path, "%s/victim.txt", smallFolder);
    const char* text = "fifteen bytes!\n";
    FILE* victim = fopen(path, "wb");
    CHECK(victim != NULL && fputs(text, victim) >= 0 && fclose(victim) == 0);
    const int file = open(path, O_RDWR);
    int pipeEnds[2] = {-1, -1};
    CHECK(file > 0 && pipe(pipeEnds) == 0);
    const int event = eventfd(0, EFD_NONBLOCK);
    const int closed = dup(file); /* a number that names nothing once closed */
    close(closed);
    unsigned char* buffer = tvn_AllocRAWBuffer(key);
    CHECK(buffer != NULL && event > 0);
    if (buffer == NULL)
        return 1;
    const int notEvents[] = {file, pipeEnds[1], closed};
    for (int i = 0; i < 3; ++i) {
        CHECK(tvn_StartVideoStream2(key, 0, NULL, buffer, notEvents[i], NULL, 0) == 0);
        /* nor as the second event beside a good first one */
        CHECK(tvn_StartVideoStream2(key, 0, NULL, buffer, event, buffer, notEvents[i]) == 0);
    }
    /* An eventfd is taken, and the file stays as it was while frames are delivered. */
    unsigned int format = 0;
    CHECK(tvn_StartVideoStream2(key, 0, &format, buffer, event, NULL, 0) == 1);
    CHECK(format == TVN_RAW_BAYER8);
    CHECK(eventCounts(event, 3, 60.0));
    CHECK(tvn_StopVideoStream(key) == 1);
    CHECK(fileHolds(path, text));
    struct pollfd empty = {pipeEnds[0], POLLIN, 0};
    CHECK(poll(&empty, 1, 0) == 0); /* nothing came down the pipe */
    close(file);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    unlink(path);

    /* A buffer of 8-bit frames and frames of 10 bits: refused, untouched. */
    memset(buffer, 0xA5, frame8);
    CHECK(tvn_SetMiscOption(key, TVN_OPT_8BIT_MODE, 0) == 1);
    CHECK(tvn_SnapshotImage2(key, 0, buffer, &format) == 0);
    CHECK(tvn_SnapshotImage2QuickNext(key, 0, buffer, &format, 0) == 0);
    CHECK(tvn_StartVideoStream2(key, 0, NULL, buffer, event, NULL, 0) == 0);
    CHECK(allBytesAre(buffer, frame8, 0xA5));
    /* Nor is the block read as a 10-bit frame: no file, no picture. */
    char rawPath[300], bmpPath[300];
    snprintf(rawPath, sizeof rawPath, "%s/overread.raw", smallFolder);
    snprintf(bmpPath, sizeof bmpPath, "%s/overread.bmp", smallFolder);
    CHECK(tvn_RawImageToRawFileA(buffer, rawPath, (int)frameWidth, (int)frameHeight,
                                 TVN_RAW_BAYER10) == 0);
    CHECK(tvn_RawImageToBmpRGB24FileA(buffer, bmpPath, (int)frameWidth, (int)frameHeight,
                                      TVN_RAW_BAYER10) == 0);
    CHECK(tvn_SnapshotImageA(key, 0, buffer, rawPath, &format) == 0);
    CHECK(access(rawPath, F_OK) != 0 && access(bmpPath, F_OK) != 0);
    unsigned char* picture = malloc(4 * frame8);
    CHECK(picture != NULL);
    if (picture != NULL) {
        memset(picture, 0x5A, 4 * frame8);
        CHECK(tvn_RawImageToBmpImage(buffer, picture, (int)frameWidth, (int)frameHeight, 32,
                                     TVN_RAW_BAYER10) == 0);
        CHECK(allBytesAre(picture, 4 * frame8, 0x5A));
        /* Read as the 8-bit frame it holds, the block is taken. */
        CHECK(tvn_RawImageToBmpImage(buffer, picture, (int)frameWidth, (int)frameHeight, 32,
                                     TVN_RAW_BAYER8) == 1);
        free(picture);
    }
    /* Allocated again after the change it takes the 10-bit frame. */
    unsigned char* again = tvn_AllocRAWBuffer(key);
    CHECK(again != NULL);
    if (again != NULL) {
        memset(again, 0xA5, 2 * frame8);
        CHECK(tvn_SnapshotImage2(key, 0, again, &format) == 1);
        CHECK(format == TVN_RAW_BAYER10);
        CHECK(!allBytesAre(again + frame8, frame8, 0xA5)); /* the frame's second half came */
        tvn_FreeRAWBuffer(again);
    }
    tvn_FreeRAWBuffer(buffer);
    close(event);
    tvn_DisconnectAllCameras();
    return failures == 0 ? 0 : 1;
}

static atomic_int lastFrameBytes = 0;
static void onSizedFrame(char* key, int outFormat, unsigned char* buffer, int bytes, int rawFormat,
                         void* user) {
    (void)key, (void)outFormat, (void)buffer, (void)rawFormat, (void)user;
    atomic_store(&lastFrameBytes, bytes);
    atomic_fetch_add(&framesGrabbed, 1);
}

static atomic_int movieFrames = 0, movieFrameBytes = 0, movieEndCalls = 0;
static void onMovie(char* key, int kind, unsigned char* buffer, int bytes, unsigned int grabTick,
                    char* timeStamp, void* user) {
    (void)key, (void)buffer, (void)grabTick, (void)timeStamp, (void)user;
    if (kind == 1) {
        atomic_store(&movieFrameBytes, bytes);
        atomic_fetch_add(&movieFrames, 1);
    } else {
        atomic_fetch_add(&movieEndCalls, 1);
    }
}

static long fileSize(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? (long)info.st_size : -1;
}

/* Streams until `frames` more frames came (and, with a window, one more was drawn into it). */
static int streamFrames(char* key, TVN_HWND window, int format, int frames) {
    TVN_MEMORY_WINDOW_INFO info = {0};
    ravicam_ReadMemoryWindow(window, &info, NULL, 0);
    const unsigned long long drawn = info.drawCount;
    if (tvn_StartVideoStream3(key, window, onSizedFrame, format, NULL) != 1)
        return 0;
    const int wanted = atomic_load(&framesGrabbed) + frames;
    const double end = secondsNow() + 120.0;
    while ((atomic_load(&framesGrabbed) < wanted ||
            (ravicam_ReadMemoryWindow(window, &info, NULL, 0) == 1 && info.drawCount <= drawn)) &&
           secondsNow() < end)
        sleepMs(5);
    return tvn_StopVideoStream(key) == 1 && atomic_load(&framesGrabbed) >= wanted &&
           info.drawCount > drawn;
}

static char tourFolder[] = "/tmp/ravicam-tour-XXXXXX";
static char tourSnapshot[300];
static void removeTourFiles(void) {
    char path[320];
    snprintf(path, sizeof path, "%s.raw", tourSnapshot);
    unlink(path);
    snprintf(path, sizeof path, "%s.bmp", tourSnapshot);
    unlink(path);
    rmdir(tourFolder);
}

static int quintarTour(const char* part) {
    char boards[512];
    snprintf(boards, sizeof boards, "0=KOTA2@12/200:%s/tovane_sensor_data/%s.sdat", ZI_SOURCE_DIR,
             part);
    setenv("ZIUSB_SIM", boards, 1);
    unsetenv("WINDIR"); /* the descriptions beside libRavicam.so */
    const char* keep = getenv("RAVICAM_TOUR_FOLDER");
    if (keep != NULL) {
        snprintf(tourSnapshot, sizeof tourSnapshot, "%s/%s-snapshot", keep, part);
    } else {
        if (mkdtemp(tourFolder) == NULL)
            return 1;
        snprintf(tourSnapshot, sizeof tourSnapshot, "%s/%s-snapshot", tourFolder, part);
        atexit(removeTourFiles);
    }
    char* key = connectFirstCamera();
    CHECK(key != NULL);
    if (key == NULL)
        return 1;
    unsigned int sensorKind = 0, fullWidth = 0, fullHeight = 0, screenBpp = 0;
    CHECK(tvn_GetMiscOption(key, TVN_OPT_SENSOR_TYPE, &sensorKind) == 1);
    CHECK(tvn_GetVideoFormat(key, &fullWidth, &fullHeight, &screenBpp) == 1);
    const int bytesPerSample = sensorKind == 1 ? 1 : 2;
    char version[13];
    CHECK(tvn_QueryVersionA(key, version) == 1);
    printf("%s: %s, kind %u, %u x %u, firmware %s, screen %u bits\n", part, key, sensorKind,
           fullWidth, fullHeight, version, screenBpp);

    /* 640 x 480 and back, frames of each size in the window and the callback. */
    const TVN_HWND window = ravicam_CreateMemoryWindow(640, 480, 32);
    CHECK(tvn_SetVideoFormat(key, 640, 480) == 1);
    unsigned int width = 0, height = 0;
    CHECK(tvn_GetVideoFormat(key, &width, &height, NULL) == 1 && width == 640 && height == 480);
    CHECK(streamFrames(key, window, TVN_OUT_RAW, 3));
    CHECK(atomic_load(&lastFrameBytes) == 640 * 480 * bytesPerSample);
    CHECK(tvn_SetVideoFormat(key, (int)fullWidth,
                             sensorKind == 3 ? (int)fullHeight + 2 : (int)fullHeight) == 1);
    CHECK(tvn_GetVideoFormat(key, &width, &height, NULL) == 1 && width == fullWidth &&
          height == fullHeight);
    CHECK(streamFrames(key, window, TVN_OUT_RGB32, 2));
    CHECK(atomic_load(&lastFrameBytes) == (int)(fullWidth * fullHeight * 4));

    /* Every exposure preset, and the gain presets of all channels and of the green pair. */
    unsigned int code = 0;
    for (unsigned int preset = 1001; preset <= 1040; ++preset) {
        CHECK(tvn_SetCameraConfig(key, TVN_CFG_EXPOSURE, preset) == 1);
        CHECK(tvn_GetCameraConfig(key, TVN_CFG_EXPOSURE, &code) == 1 && code == preset);
    }
    for (unsigned int preset = 1001; preset <= 1020; ++preset) {
        CHECK(tvn_SetCameraConfig(key, TVN_CFG_GLOBAL_GAIN, preset) == 1);
        CHECK(tvn_SetCameraConfig(key, TVN_CFG_GREEN_GAIN, preset) == 1);
        CHECK(tvn_GetCameraConfig(key, TVN_CFG_GREEN_GAIN, &code) == 1 && code == preset);
    }
    const unsigned int some[] = {1001, 1012, 1020};
    for (int i = 0; i < 3; ++i) {
        CHECK(tvn_SetCameraConfig(key, TVN_CFG_RED_GAIN, some[i]) == 1);
        CHECK(tvn_SetCameraConfig(key, TVN_CFG_BLUE_GAIN, some[i]) == 1);
    }
    /* Back to about the exposure of power-on (35 ms) and gains of 1. */
    CHECK(tvn_SetCameraConfig(key, TVN_CFG_EXPOSURE, 1021) == 1);
    CHECK(tvn_SetCameraConfig(key, TVN_CFG_GLOBAL_GAIN, 1001) == 1);
    CHECK(tvn_SetCameraConfig(key, TVN_CFG_GREEN_GAIN, 1001) == 1);
    CHECK(tvn_SetCameraConfig(key, TVN_CFG_RED_GAIN, 1001) == 1);
    CHECK(tvn_SetCameraConfig(key, TVN_CFG_BLUE_GAIN, 1001) == 1);

    /* A snapshot from a running stream, as a raw and a BMP file; the stream goes on. */
    unsigned char* raw = tvn_AllocRAWBuffer(key);
    CHECK(raw != NULL);
    CHECK(tvn_StartVideoStream3(key, window, onSizedFrame, TVN_OUT_RAW, NULL) == 1);
    CHECK(waitForFrames(atomic_load(&framesGrabbed) + 2, 60.0));
    unsigned int rawFormat = 0;
    CHECK(tvn_SnapshotImageA(key, window, raw, tourSnapshot, &rawFormat) == 1);
    CHECK(rawFormat == (sensorKind == 1 ? TVN_RAW_BAYER8 : TVN_RAW_BAYER10));
    CHECK(waitForFrames(atomic_load(&framesGrabbed) + 2, 60.0));
    CHECK(tvn_RawImageToBmpRGB24FileA(raw, tourSnapshot, (int)fullWidth, (int)fullHeight,
                                      (int)rawFormat) == 1);
    char path[320];
    snprintf(path, sizeof path, "%s.raw", tourSnapshot);
    CHECK(fileSize(path) == (long)(fullWidth * fullHeight * bytesPerSample));
    snprintf(path, sizeof path, "%s.bmp", tourSnapshot);
    CHECK(fileSize(path) == (long)(54 + fullWidth / 4 * 4 * 3 * fullHeight));

    /* A movie: frames while recording, one end call, none at the stop that follows. */
    CHECK(tvn_RecordMovieOn(key, onMovie, NULL) == 1);
    const double end = secondsNow() + 60.0;
    while (atomic_load(&movieFrames) < 3 && secondsNow() < end)
        sleepMs(5);
    tvn_RecordMovieOff(key);
    while (atomic_load(&movieEndCalls) < 1 && secondsNow() < end)
        sleepMs(5);
    CHECK(tvn_StopVideoStream(key) == 1);
    sleepMs(300);
    CHECK(atomic_load(&movieFrames) >= 3);
    CHECK(atomic_load(&movieFrameBytes) == (int)(fullWidth * fullHeight * 4));
    CHECK(atomic_load(&movieEndCalls) == 1);
    CHECK(tvn_RecordMovieOn(key, onMovie, NULL) == 0); /* no stream */

    tvn_FreeRAWBuffer(raw);
    tvn_DisconnectAllCameras();
    CHECK(ravicam_DestroyMemoryWindow(window) == 1);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "tour") == 0)
        return quintarTour(argv[2]);
    if (argc != 2) {
        fprintf(stderr,
                "usage: %s draw-rate|vanished-window|exit-streaming|exit-idle|memory-window|refusals\n"
                "       %s tour ZS1M200|ZS2M200|ZS3M200\n",
                argv[0], argv[0]);
        return 2;
    }
    const char* scenario = argv[1];
    setenv("ZIUSB_SIM_FPS", "30", 1);
    if (!useSmallZs1m200()) {
        fprintf(stderr, "the ZS1M200 description could not be written\n");
        return 1;
    }
    if (strcmp(scenario, "memory-window") == 0)
        return memoryWindow();
    if (strcmp(scenario, "refusals") == 0)
        return refusals();
    if (!startXvfb()) {
        fprintf(stderr, "no Xvfb server could be started\n");
        return SKIP;
    }
    display = XOpenDisplay(NULL);
    int damageErrorBase = 0;
    if (display == NULL || !XDamageQueryExtension(display, &damageEventBase, &damageErrorBase)) {
        fprintf(stderr, "the X server or its damage extension cannot be reached\n");
        return 1;
    }
    const Window window = makeWindow();
    char* key = connectFirstCamera();
    if (key == NULL) {
        fprintf(stderr, "no camera could be connected\n");
        return 1;
    }

    if (strcmp(scenario, "draw-rate") == 0)
        return drawRate(key, window);
    if (strcmp(scenario, "vanished-window") == 0)
        return vanishedWindow(key, window);
    if (strcmp(scenario, "exit-streaming") == 0) {
        CHECK(tvn_StartVideoStream3(key, window, onFrame, TVN_OUT_RGB32, NULL) == 1);
        CHECK(waitForDraws(window, 2, 60.0));
        CHECK(waitForFrames(3, 60.0));
        return failures == 0 ? 0 : 1; /* the stream is still running */
    }
    if (strcmp(scenario, "exit-idle") == 0)
        return 0; /* connected, not streaming */
    fprintf(stderr, "unknown scenario %s\n", scenario);
    return 2;
}
