/* An application of Ravicam in plain C, linked against libRavicam.so alone, that ends while its
 * cameras work: on three simulated boards (a ZS1M200, a ZS2M200 and a ZS3M200, as WINDIR and
 * ZIUSB_SIM name them) it streams with each kind of start at once (tvn_StartVideoStream with a
 * recording into a movie callback, tvn_StartVideoStream2 into two blocks of tvn_AllocRAWBuffer
 * with a recording, tvn_StartVideoStream3 with a frame callback), while one application thread
 * takes quick snapshots and another full snapshots, both in a loop. Once every one of them has
 * delivered, the process ends in the way the first argument names:
 *
 *   return         main returns 0
 *   exit           main calls exit(0)
 *   thread-exit    an application thread calls exit(0) (main waits for it)
 *   callback-exit  the frame callback (on the capture thread of the third camera) calls exit(0)
 *   disconnect-exit  the frame callback disconnects its own camera, then calls exit(0): the end
 *                  of that camera, handed on by the disconnect, waits for the thread that exits
 *   movie-exit     the movie callback (on the display thread of the first camera) calls exit(0)
 *
 * The application threads go on calling while the process ends. An exit handler registered
 * before the first call of Ravicam runs after Ravicam's own teardown and checks what a program
 * may expect then: every recording got exactly one end call (kind 0) and no movie frame after it
 * (but the recording whose movie callback ended the process), and no callback runs and no stream
 * block is written any more. It prints one line and ends the process with 0, or with 3 when a
 * check failed. Anything a sanitizer finds ends it otherwise. */
#include "Ravicam.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

enum Ending { RETURN, EXIT, THREAD_EXIT, CALLBACK_EXIT, DISCONNECT_EXIT, MOVIE_EXIT };

#define CAMERAS 3
#define RECORDING_CAMERAS 2 /* the first two record */

static enum Ending ending;
static char keys[CAMERAS][32];

/* One camera's recordings, as its movie callback sees them. */
struct Movie {
    atomic_int started;     /* tvn_RecordMovieOn answered 1 */
    atomic_int ends;        /* calls of kind 0 */
    atomic_int frames;      /* calls of kind 1 */
    atomic_int lateFrames;  /* frames after the end call of the last recording */
    atomic_int open;        /* a recording has begun and not yet ended */
};
static struct Movie movies[RECORDING_CAMERAS];

static atomic_int callbackFrames;
static atomic_int quickSnapshots;
static atomic_int fullSnapshots;
static atomic_int teardownOver;  /* set by the exit handler, after Ravicam's teardown */
static atomic_int callsAfterTeardown;
static atomic_int refusedRightAfterStart; /* tvn_RecordMovieOn right after a start answered 0 */
static atomic_int exitAsked;     /* the callbacks that end the process may do so */
static atomic_int keepCalling = 1;

/* The stream blocks of the second camera and their events; kept for the whole process. */
static unsigned char* streamBlocks[2];
static int streamEvents[2] = {-1, -1};
static unsigned long long blockSums[2];

static void sleepMs(int ms) {
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static double secondsNow(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void failNow(const char* what) {
    fprintf(stderr, "process-end: %s\n", what);
    fflush(stderr);
    _exit(3);
}

static void onMovie(char* key, int kind, unsigned char* buffer, int bytes, unsigned int tick,
                    char* stamp, void* user) {
    (void)key, (void)buffer, (void)bytes, (void)tick, (void)stamp;
    struct Movie* movie = (struct Movie*)user;
    if (atomic_load(&teardownOver))
        atomic_fetch_add(&callsAfterTeardown, 1);
    if (kind == 0) {
        atomic_fetch_add(&movie->ends, 1);
        atomic_store(&movie->open, 0);
        return;
    }
    atomic_fetch_add(&movie->frames, 1);
    if (!atomic_load(&movie->open))
        atomic_fetch_add(&movie->lateFrames, 1);
    if (ending == MOVIE_EXIT && movie == &movies[0] && atomic_load(&exitAsked))
        exit(0);
}

static void onFrame(char* key, int outFormat, unsigned char* buffer, int bytes, int rawFormat,
                    void* user) {
    (void)key, (void)outFormat, (void)rawFormat, (void)user;
    if (atomic_load(&teardownOver))
        atomic_fetch_add(&callsAfterTeardown, 1);
    /* The frame is read, as an application would. */
    unsigned sum = 0;
    for (int i = 0; i < bytes; i += 97)
        sum += buffer[i];
    (void)sum;
    atomic_fetch_add(&callbackFrames, 1);
    if (ending == DISCONNECT_EXIT && atomic_load(&exitAsked)) {
        tvn_DisconnectCamera(key);
        exit(0);
    }
    if (ending == CALLBACK_EXIT && atomic_load(&exitAsked))
        exit(0);
}

/* Runs after Ravicam's teardown: registered before the first call of Ravicam. */
static void checkAtEnd(void) {
    /* Ravicam has ended its threads: nothing may come from them any more. The blocks of the
     * stream are read once now and once after a while: they must not change. */
    for (int i = 0; i < 2; ++i) {
        unsigned long long sum = 0;
        for (int b = 0; b < 4096; ++b)
            sum = sum * 31 + streamBlocks[i][b];
        blockSums[i] = sum;
    }
    atomic_store(&teardownOver, 1);
    const int framesThen = atomic_load(&callbackFrames);
    sleepMs(150);
    int failed = 0;
    char text[512];
    text[0] = '\0';
    for (int i = 0; i < 2; ++i) {
        unsigned long long sum = 0;
        for (int b = 0; b < 4096; ++b)
            sum = sum * 31 + streamBlocks[i][b];
        if (sum != blockSums[i]) {
            fprintf(stderr, "process-end: stream block %d was written after Ravicam's teardown\n",
                    i + 1);
            failed = 1;
        }
    }
    if (atomic_load(&callsAfterTeardown) != 0 || atomic_load(&callbackFrames) != framesThen) {
        fprintf(stderr, "process-end: %d callbacks ran after Ravicam's teardown\n",
                atomic_load(&callsAfterTeardown) + atomic_load(&callbackFrames) - framesThen);
        failed = 1;
    }
    for (int i = 0; i < RECORDING_CAMERAS; ++i) {
        struct Movie* movie = &movies[i];
        const int started = atomic_load(&movie->started);
        const int ends = atomic_load(&movie->ends);
        char line[160];
        snprintf(line, sizeof line, " %s: %d recordings, %d end calls, %d movie frames;", keys[i],
                 started, ends, atomic_load(&movie->frames));
        strncat(text, line, sizeof text - strlen(text) - 1);
        if (ending == MOVIE_EXIT && i == 0)
            continue; /* its display thread ended the process inside the callback */
        if (ends != started) {
            fprintf(stderr, "process-end: %s: %d recordings but %d end calls\n", keys[i], started,
                    ends);
            failed = 1;
        }
        if (atomic_load(&movie->lateFrames) != 0) {
            fprintf(stderr, "process-end: %s: %d movie frames after an end call\n", keys[i],
                    atomic_load(&movie->lateFrames));
            failed = 1;
        }
    }
    if (atomic_load(&refusedRightAfterStart) != 0) {
        fprintf(stderr,
                "process-end: tvn_RecordMovieOn answered 0 right after a start that answered 1 "
                "(%d of 2)\n",
                atomic_load(&refusedRightAfterStart));
        failed = 1;
    }
    printf("process-end ok:%s %d callback frames, %d quick and %d full snapshots\n", text,
           atomic_load(&callbackFrames), atomic_load(&quickSnapshots),
           atomic_load(&fullSnapshots));
    fflush(stdout);
    if (failed) {
        fflush(stderr);
        _exit(3);
    }
}

static void* quickSnapshots_(void* unused) {
    (void)unused;
    unsigned char* raw = tvn_AllocRAWBuffer(keys[1]);
    while (atomic_load(&keepCalling)) {
        unsigned int format = 0;
        if (tvn_SnapshotImage2QuickNext(keys[1], 0, raw, &format, 1) == 1)
            atomic_fetch_add(&quickSnapshots, 1);
        else
            sleepMs(5);
    }
    return raw; /* never reached while the process lives */
}

static void* fullSnapshots_(void* unused) {
    (void)unused;
    unsigned char* raw = tvn_AllocRAWBuffer(keys[2]);
    while (atomic_load(&keepCalling)) {
        unsigned int format = 0;
        if (tvn_SnapshotImage2(keys[2], 0, raw, &format) == 1)
            atomic_fetch_add(&fullSnapshots, 1);
        else
            sleepMs(5);
        sleepMs(20);
    }
    return raw;
}

static void* connectOne(void* key) {
    return (void*)(long)tvn_ConnectCameraDisplay((char*)key);
}

static void* exitFromThread(void* unused) {
    (void)unused;
    exit(0);
    return NULL;
}

/* A start that answered 1 is a running stream: a recording begins at once. A refusal is
 * counted (the check at the end fails on it) and the recording is asked again, so that the
 * process still ends with every kind of stream and recording running. */
static int startRecording(int camera) {
    int started = tvn_RecordMovieOn(keys[camera], onMovie, &movies[camera]);
    if (started != 1) {
        atomic_fetch_add(&refusedRightAfterStart, 1);
        const double deadline = secondsNow() + 10.0;
        while (started != 1 && secondsNow() < deadline) {
            sleepMs(10);
            started = tvn_RecordMovieOn(keys[camera], onMovie, &movies[camera]);
        }
    }
    if (started == 1) {
        atomic_store(&movies[camera].open, 1);
        atomic_fetch_add(&movies[camera].started, 1);
    }
    return started;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr,
                "usage: %s return|exit|thread-exit|callback-exit|disconnect-exit|movie-exit\n",
                argv[0]);
        return 2;
    }
    const char* names[] = {"return",        "exit",           "thread-exit",
                           "callback-exit", "disconnect-exit", "movie-exit"};
    int known = 0;
    for (int i = 0; i < 6; ++i)
        if (strcmp(argv[1], names[i]) == 0) {
            ending = (enum Ending)i;
            known = 1;
        }
    if (!known) {
        fprintf(stderr, "unknown ending %s\n", argv[1]);
        return 2;
    }
    atexit(checkAtEnd); /* before Ravicam's teardown is registered: runs after it */

    if (tvn_SearchAllCameras() != 1)
        failNow("no camera was found");
    int listed = 0;
    for (char* key = tvn_SelectCameraFirst(); key != NULL && listed < CAMERAS;
         key = tvn_SelectCameraNext())
        snprintf(keys[listed++], sizeof keys[0], "%s", key);
    if (listed != CAMERAS)
        failNow("fewer than three cameras were listed");
    pthread_t connects[CAMERAS];
    for (int i = 0; i < CAMERAS; ++i)
        pthread_create(&connects[i], NULL, connectOne, keys[i]);
    for (int i = 0; i < CAMERAS; ++i) {
        void* connected = NULL;
        pthread_join(connects[i], &connected);
        if ((long)connected != 1)
            failNow("a camera did not connect");
    }

    const TVN_HWND window = ravicam_CreateMemoryWindow(160, 120, 32);
    if (tvn_StartVideoStream(keys[0], window) != 1)
        failNow("the first camera's stream did not start");
    /* A start that answered 1 is a running stream: a recording begins at once. */
    if (startRecording(0) != 1)
        failNow("tvn_RecordMovieOn of the first camera's stream answered 0 for 10 s");
    for (int i = 0; i < 2; ++i) {
        streamBlocks[i] = tvn_AllocRAWBuffer(keys[1]);
        streamEvents[i] = eventfd(0, EFD_NONBLOCK);
    }
    unsigned int format = 0;
    if (streamBlocks[0] == NULL || streamBlocks[1] == NULL ||
        tvn_StartVideoStream2(keys[1], 0, &format, streamBlocks[0], streamEvents[0],
                              streamBlocks[1], streamEvents[1]) != 1)
        failNow("the second camera's stream did not start");
    if (startRecording(1) != 1)
        failNow("tvn_RecordMovieOn of the second camera's stream answered 0 for 10 s");
    if (tvn_StartVideoStream3(keys[2], 0, onFrame, TVN_OUT_RGB32, NULL) != 1)
        failNow("the third camera's stream did not start");

    pthread_t quick, full;
    pthread_create(&quick, NULL, quickSnapshots_, NULL);
    pthread_create(&full, NULL, fullSnapshots_, NULL);

    /* Every stream, recording and snapshot delivers before the process ends. */
    const double deadline = secondsNow() + 60.0;
    for (;;) {
        eventfd_t written = 0;
        static unsigned long long streamed = 0;
        if (eventfd_read(streamEvents[0], &written) == 0)
            streamed += written;
        if (streamed >= 3 && atomic_load(&callbackFrames) >= 5 &&
            atomic_load(&movies[0].frames) >= 3 && atomic_load(&movies[1].frames) >= 3 &&
            atomic_load(&quickSnapshots) >= 1 && atomic_load(&fullSnapshots) >= 1)
            break;
        if (secondsNow() > deadline)
            failNow("the cameras did not all deliver within a minute");
        sleepMs(10);
    }

    atomic_store(&exitAsked, 1);
    switch (ending) {
    case RETURN:
        return 0;
    case EXIT:
        exit(0);
    case THREAD_EXIT: {
        pthread_t exiting;
        pthread_create(&exiting, NULL, exitFromThread, NULL);
        pthread_join(exiting, NULL);
        break;
    }
    case CALLBACK_EXIT:
    case DISCONNECT_EXIT:
    case MOVIE_EXIT:
        /* The callback ends the process; a minute is a hang. */
        sleepMs(60000);
        failNow("the callback did not end the process within a minute");
    }
    failNow("the process did not end");
    return 1;
}
