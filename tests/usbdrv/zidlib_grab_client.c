/* A program outside the suite that streams through libzidlib.so the way any client does: it
 * opens the first board with the sensor data named on its command line, writes a sensor
 * register, starts the transport and grabs a number of frames, printing each grab's result on
 * a line of its own. It knows only the library's exports and the camera's operations (no call
 * tells the library the sensor's frame time). */
#include "zidlib.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: zidlib_grab_client SENSOR_DATA REGISTER VALUE GRABS\n");
        return 2;
    }
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {0};
    unsigned short count = 0;
    if (zi_OpenCameras(cameras, &count, argv[1]) != ZI_CAMERA_SUCCESS || count == 0) {
        fprintf(stderr, "no camera opened\n");
        return 1;
    }
    _zi_camera_t* cam = cameras[0];
    const zi_reg_t* reg = zi_FindRegister(cam, argv[2]);
    const unsigned short value = (unsigned short)strtoul(argv[3], NULL, 0);
    if (reg == NULL || cam->startTransport(cam) != ZI_CAMERA_SUCCESS ||
        cam->writeSensorRegisters(cam, reg->reg_space, reg->reg_addr, 1, &value) !=
            ZI_CAMERA_SUCCESS) {
        fprintf(stderr, "the register %s could not be written\n", argv[2]);
        zi_CloseCameras();
        return 1;
    }
    unsigned char* buffer = malloc(cam->sensor->bufferSize);
    const int grabs = atoi(argv[4]);
    for (int i = 0; i < grabs && buffer != NULL; ++i) {
        printf("%d\n", cam->grabFrame(cam, buffer, cam->sensor->bufferSize));
        fflush(stdout);
    }
    free(buffer);
    cam->stopTransport(cam);
    zi_CloseCameras();
    return buffer != NULL ? 0 : 1;
}
