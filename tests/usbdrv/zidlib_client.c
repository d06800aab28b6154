/* A program outside the suite that uses libzidlib.so the way any client does: it opens the
 * boards a given number of times with the sensor data named on its command line and prints
 * what it found, one line per open: "<result> <cameras> <sensor name of the first>". */
#include "zidlib.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zidlib_client SENSOR_DATA OPENS\n");
        return 2;
    }
    const int opens = atoi(argv[2]);
    for (int i = 0; i < opens; ++i) {
        _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {0};
        unsigned short count = 0;
        const int result = zi_OpenCameras(cameras, &count, argv[1]);
        printf("%d %u %s\n", result, (unsigned)count,
               count > 0 && cameras[0]->sensor != NULL ? cameras[0]->sensor->sensorName : "-");
        zi_CloseCameras();
    }
    return 0;
}
