/* tvn_ImageProcessing: stateless per-frame routines on 8-bit images held in caller memory.
 *
 * Two layouts, chosen per call by `is4byte` (nonzero = 4-byte pixels):
 *   plane:         one byte per pixel, rows without gap, pixel (x, y) at y * width + x;
 *   4-byte pixels: byte 0 blue, byte 1 green, byte 2 red, byte 3 unused; rows without gap.
 *                  No colour routine reads or writes byte 3; only whole-pixel operations
 *                  (copy, fill, mirror, grey-to-colour with component 3) touch it.
 * A component (0 blue, 1 green, 2 red) selects one byte of a 4-byte pixel. A window is the
 * inclusive rectangle x0..x1, y0..y1. Every routine with a result returns 0 for success and
 * 1 for a refused argument or a failed allocation; a refused call leaves its outputs untouched
 * unless it says it clears them first.
 *
 * Every buffer this library hands out (tvn_AllocateBuffer, _tvn_AllocateMemory_, histogram
 * counts) must be released through tvn_FreeBuffer, _tvn_FreeMemory_ or Histogram_FreeMemory.
 * The only process-wide state is the buffer alignment (tvn_GetMBAlignment / tvn_SetMBAlignment).
 */
#ifndef TVN_IMAGEPROCESSING_H
#define TVN_IMAGEPROCESSING_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TVN_IMAGEPROCESSING_BUILDING)
#define TVN_IMGPROC_API __attribute__((visibility("default")))
#else
#define TVN_IMGPROC_API
#endif

/* Histogram record owned by the caller; the arrays it points to are owned by the record.
 * Clear it with Histogram_Init before first use and release it with Histogram_FreeMemory.
 * The field order is part of the interface. */
typedef struct Histogram {
    int* counts[3]; /* counts per channel; counts[1] and counts[2] are null for one channel */
    int channels;   /* 1 or 3 */
    int bins;       /* entries in each counts array */
} Histogram;

/* Memory, buffers, copies, fills and windows. */
TVN_IMGPROC_API void* _tvn_AllocateMemory_(int size, int alignment);
TVN_IMGPROC_API void _tvn_FreeMemory_(void* block);
TVN_IMGPROC_API unsigned char* tvn_AllocateBuffer(int width, int height, int is4byte);
TVN_IMGPROC_API void tvn_FreeBuffer(unsigned char* buffer);
TVN_IMGPROC_API int tvn_GetMBAlignment(void);
TVN_IMGPROC_API int tvn_SetMBAlignment(int alignment);
TVN_IMGPROC_API int tvn_CopyBuffer(unsigned char* dst, const unsigned char* src, int width,
                                   int height, int is4byte);
TVN_IMGPROC_API int tvn_FillValue(void* buffer, int width, int height, int value, int is4byte);
TVN_IMGPROC_API int tvn_CopyColor2Gray(unsigned char* plane, const unsigned char* frame, int width,
                                       int height, int component);
TVN_IMGPROC_API int tvn_CopyGray2Color(unsigned char* frame, const unsigned char* plane, int width,
                                       int height, int component);
TVN_IMGPROC_API void tvn_CorrectWindowCoordinate(int* x0, int* y0, int* x1, int* y1, int width,
                                                 int height);

/* Exposure, gain, white balance, colour correction and gamma. */
TVN_IMGPROC_API int tvn_AutoExposure_OneFrame(int* exposure, const unsigned char* image, int width,
                                              int height, int x0, int y0, int x1, int y1, int min,
                                              int max, int target, double k, int component,
                                              int is4byte);
TVN_IMGPROC_API int tvn_AutoGain_OneFrame(int* gains, const unsigned char* image, int width,
                                          int height, int x0, int y0, int x1, int y1,
                                          const int* mins, const int* maxs, const int* targets,
                                          const double* steps, int is4byte);
TVN_IMGPROC_API int tvn_AutoWhiteBalance_OneFrame(unsigned char* frame, int width, int height,
                                                  int x0, int y0, int x1, int y1);
TVN_IMGPROC_API int tvn_ColorCorrection(unsigned char* frame, int width, int height,
                                        const double* matrix);
TVN_IMGPROC_API int tvn_ColorCorrectionInt(unsigned char* frame, int width, int height,
                                           const int* matrix, int shift);
TVN_IMGPROC_API int tvn_CalculateGammaTable(unsigned char* table, double gamma);
TVN_IMGPROC_API int tvn_GammaCorrection(unsigned char* image, int width, int height,
                                        const unsigned char* table, int component, int is4byte);

/* Window statistics and histograms. */
TVN_IMGPROC_API int tvn_ColorMax(int* result, const unsigned char* image, int width, int height,
                                 int x0, int y0, int x1, int y1, int component, int is4byte);
TVN_IMGPROC_API int tvn_ColorMin(int* result, const unsigned char* image, int width, int height,
                                 int x0, int y0, int x1, int y1, int component, int is4byte);
TVN_IMGPROC_API int tvn_ColorMean(double* result, const unsigned char* image, int width, int height,
                                  int x0, int y0, int x1, int y1, int component, int is4byte);
TVN_IMGPROC_API int tvn_ColorVariance(double* mean, double* variance, const unsigned char* image,
                                      int width, int height, int x0, int y0, int x1, int y1,
                                      int component, int is4byte);
TVN_IMGPROC_API void Histogram_Init(Histogram* h);
TVN_IMGPROC_API int Histogram_AllocateMemory(Histogram* h, int bins, int threeChannels);
TVN_IMGPROC_API void Histogram_FillValue(Histogram* h, int value);
TVN_IMGPROC_API void Histogram_FreeMemory(Histogram* h);
TVN_IMGPROC_API int tvn_Histogram(Histogram* h, const unsigned char* image, int width, int height,
                                  int x0, int y0, int x1, int y1, int bins, int is4byte);
TVN_IMGPROC_API int tvn_Histogram_OneComponent(Histogram* h, const unsigned char* frame, int width,
                                               int height, int x0, int y0, int x1, int y1, int bins,
                                               int component);
TVN_IMGPROC_API int tvn_HistogramAdjusting(unsigned char* image, int width, int height, int low,
                                           int high, int component, int is4byte);
TVN_IMGPROC_API int tvn_HistogramEqualization(unsigned char* image, int width, int height,
                                              int component, int is4byte);

/* Colour-space conversions; frames are 4-byte pixels converted in place. */
TVN_IMGPROC_API int tvn_RGB2Y_OneFrame(unsigned char* plane, const unsigned char* frame, int width,
                                       int height);
TVN_IMGPROC_API void tvn_RGB2YCbCr(int* y, int* cb, int* cr, int r, int g, int b);
TVN_IMGPROC_API int tvn_RGB2YCbCr_OneFrame(unsigned char* frame, int width, int height);
TVN_IMGPROC_API void tvn_YCbCr2RGB(int* r, int* g, int* b, int y, int cb, int cr);
TVN_IMGPROC_API int tvn_YCbCr2RGB_OneFrame(unsigned char* frame, int width, int height);
TVN_IMGPROC_API void tvn_RGB2HSI(double* hue, double* saturation, double* intensity, int r, int g,
                                 int b);
TVN_IMGPROC_API int tvn_RGB2HSI_OneFrame(unsigned char* frame, int width, int height);
TVN_IMGPROC_API void tvn_HSI2RGB(int* r, int* g, int* b, double hue, double saturation,
                                 double intensity);
TVN_IMGPROC_API int tvn_HSI2RGB_OneFrame(unsigned char* frame, int width, int height);

/* Filters, flat field and mirror. */
TVN_IMGPROC_API int tvn_EdgeEnhancement(unsigned char* image, int width, int height, int strength,
                                        int component, int is4byte);
TVN_IMGPROC_API int tvn_ImageConvolution(unsigned char* dst, const unsigned char* src, int width,
                                         int height, const int* kernel, int kernelWidth,
                                         int kernelHeight, int divisor, int offset, int component,
                                         int is4byte);
TVN_IMGPROC_API int
tvn_CalculateFlatFieldCorrectionParameter(double* gains, unsigned char* darkPlane,
                                          const unsigned char* dark, const unsigned char* flat,
                                          int width, int height, int component, int is4byte);
TVN_IMGPROC_API int tvn_FlatFieldCorrection(unsigned char* image, int width, int height,
                                            const double* gains, const unsigned char* darkPlane,
                                            int component, int is4byte);
TVN_IMGPROC_API int tvn_Mirror(void* image, int width, int height, int mode, int is4byte);

#ifdef __cplusplus
}
#endif

#endif /* TVN_IMAGEPROCESSING_H */
