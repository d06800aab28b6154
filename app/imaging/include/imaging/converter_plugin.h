/* The binary interface between the program and converter plug-in modules.
 *
 * A plug-in is a shared object (*.so) in the program's plug-in folder that exports
 *     void RegisterDLL(uint16_t* count, void** typeInOut);
 * with C linkage and default visibility. On entry *count is 0 and *typeInOut holds the input
 * image type (zi_image_types) as a pointer-sized integer, so both
 * (uint32_t)(uintptr_t)*typeInOut and *(const uint32_t*)typeInOut read it on x86-64. The plug-in
 * stores in *count the number of converters it offers for that type and in *typeInOut the
 * address of its array of ConverterDescriptor, which must stay valid while the module is loaded.
 * A plug-in with nothing for the type leaves *count at 0.
 *
 * Every field has a fixed width; only the three function pointers follow the platform's pointer
 * size. The offsets are checked below so a plug-in built from this header matches the program.
 */
#ifndef IMAGING_CONVERTER_PLUGIN_H
#define IMAGING_CONVERTER_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZI_CONVERTER_NAME_LEN 200

/* Geometry of one frame handed to a convert function, in pixels. */
typedef struct ImageInfo {
    uint32_t type; /* zi_image_types */
    uint32_t width;
    uint32_t height;
} ImageInfo;

typedef void (*ZiConvertFunction)(void* context, const ImageInfo* input, const void* source,
                                  const ImageInfo* output, void* destination);
/* 0 on success; the context stays null otherwise. */
typedef int16_t (*ZiCreateContextFunction)(void** context);
typedef void (*ZiFreeContextFunction)(void* context);

typedef struct ConverterDescriptor {
    char name[ZI_CONVERTER_NAME_LEN]; /* zero-terminated display name */
    uint32_t inputType;
    uint32_t outputType;
    ZiConvertFunction convert;      /* may be null: the converter then does nothing */
    ZiCreateContextFunction create; /* may be null: no context */
    ZiFreeContextFunction free;     /* may be null */
} ConverterDescriptor;

typedef void (*ZiRegisterDllFunction)(uint16_t* count, void** typeInOut);

#ifdef __cplusplus
}
static_assert(offsetof(ConverterDescriptor, inputType) == 200);
static_assert(offsetof(ConverterDescriptor, outputType) == 204);
static_assert(offsetof(ConverterDescriptor, convert) == 208);
static_assert(sizeof(ImageInfo) == 12);
#endif

#endif /* IMAGING_CONVERTER_PLUGIN_H */
