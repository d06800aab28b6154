/* The public header must stay usable from C: this file is compiled as C and calls through it. */
#include "tvn_ImageProcessing.h"

int imgprocHistogramBinsFromC(void) {
    Histogram h;
    int bins;
    Histogram_Init(&h);
    if (Histogram_AllocateMemory(&h, 7, 1) != 0)
        return -1;
    bins = h.bins;
    Histogram_FreeMemory(&h);
    return bins;
}
