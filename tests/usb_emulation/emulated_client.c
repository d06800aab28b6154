/* A program that knows only libzidlib.so: it opens every board, names each camera's transport
 * and sensor and grabs one frame of each, trying three times as a live view goes on after a
 * read that timed out (a loaded machine renders the emulated board's frames slowly). Exit
 * status 0 when a camera opened. */
#include "zidlib.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: emulated_client SENSOR_DATA_FOLDER\n");
        return 2;
    }
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {0};
    unsigned short count = 0;
    const int result = zi_OpenCameras(cameras, &count, argv[1]);
    printf("cameras %u\n", count);
    for (unsigned short i = 0; i < count; ++i) {
        _zi_camera_t* cam = cameras[i];
        int grabbed = -1;
        if (cam->startTransport(cam) == 0) {
            unsigned char* buffer = malloc(cam->sensor->bufferSize);
            for (int attempt = 0; attempt < 3 && grabbed != 0; ++attempt)
                grabbed = buffer ? cam->grabFrame(cam, buffer, cam->sensor->bufferSize) : -1;
            free(buffer);
        }
        printf("%s %s grab %d\n", cam->transportName, cam->sensor->sensorName, grabbed);
    }
    zi_CloseCameras();
    return result == 0 && count > 0 ? 0 : 1;
}
