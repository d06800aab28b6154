#pragma once

// The converter registry (built-in converters per input type, then those of plug-in modules) and
// CConverter, the one converter the pipeline keeps in use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/converter_plugin.h"

class CZipCCorrect;

namespace imaging {

inline constexpr uint32_t kYCbCrContextKind = 1;
inline constexpr uint32_t kBayerContextKind = 2;

// Private state of the YCbCr converters.
struct YCbCrContext {
    uint32_t kind = kYCbCrContextKind;
    uint8_t byteOrder[4] = {0, 1, 2, 3}; // positions of Cb, Y0, Cr, Y1 within a 4-byte group
    uint16_t lumaLow = 16;               // the luma range that maps to 0..255
    uint16_t lumaHigh = 240;
};

// Private state of the Bayer converters.
struct BayerContext {
    uint32_t kind = kBayerContextKind;
    const ImageInfo* inputInfo = nullptr; // the owning converter's input geometry
    CZipCCorrect* colorCorrect = nullptr; // not owned
    int32_t aperture = 4;                 // sharpening strength
    uint8_t apertureEnable = 0;
    uint8_t colorCorrectEnable = 0;
    uint8_t greenFirst = 1;   // the frame's first row begins with green ("X Offset" == "Y Offset")
    uint8_t blueRowFirst = 0; // the first row is a blue-green row ("Y Offset" != 0)
};

// What a caller hands to a new converter; the fields for the kind of context it creates are used.
struct ConverterOptions {
    uint16_t lumaLow = 16;
    uint16_t lumaHigh = 240;
    CZipCCorrect* colorCorrect = nullptr;
    int32_t aperture = 4;
    uint8_t apertureEnable = 0;
    uint8_t colorCorrectEnable = 0;
    uint8_t greenFirst = 1;
    uint8_t blueRowFirst = 0;
};

int16_t CreateYCbCrContext(void** context);
void FreeYCbCrContext(void* context);
int16_t CreateBayerContext(void** context);
void FreeBayerContext(void* context);

// Sets the aperture strength (kept within 0..127) and the two pattern flags; 1 for a null context.
int16_t SetBayerOptions(BayerContext* context, int aperture, unsigned xOffset, unsigned yOffset);

// Most entries one list holds; further plug-in converters are left out (and logged).
inline constexpr size_t kMaxConverters = 100;
// Most plug-in modules the process loads.
inline constexpr size_t kMaxPluginModules = 20;

// The environment variable that overrides the plug-in folder.
inline constexpr const char* kPluginDirVariable = "ZI_PLUGIN_DIR";

// The program's plug-in folder: $ZI_PLUGIN_DIR when set and not empty, else "plugins" beside the
// executable.
std::string DefaultPluginDir();

// The built-in converters for an input type, in table order (empty for types without any).
std::vector<ConverterDescriptor> BuiltinConverters(uint32_t inputType);

// The built-ins for the type followed by every plug-in converter for it, at most kMaxConverters.
// pluginPath is a folder (every *.so in it, in name order) or a single module file; an empty path
// means DefaultPluginDir(). Each module is loaded once per process however often lists are built.
std::vector<ConverterDescriptor> BuildConverterList(uint32_t inputType,
                                                    const std::string& pluginPath = {});

// The same into a caller's array of room entries; 0 on success, 1 on bad arguments.
int16_t BuildConverterList(ConverterDescriptor* out, size_t room, uint16_t* count,
                           uint32_t inputType, const char* pluginPath);

// Number of plug-in modules the process holds.
size_t LoadedPluginModuleCount();

// One converter in use: a copy of its descriptor, its geometry and its owned context.
class CConverter {
public:
    // Picks entry index of the list for inputType (entry 0 when out of range; an empty list leaves
    // a converter that does nothing), creates its context and applies the options to it.
    CConverter(int index, uint32_t inputType, uint32_t outputType, uint32_t width, uint32_t height,
               const ConverterOptions& options, const std::string& pluginPath = {});
    ~CConverter();
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // Runs the convert function; false (nothing done) when there is none or a pointer is null.
    bool Convert(const void* source, void* destination) const;

    const ConverterDescriptor& descriptor() const { return descriptor_; }
    const ImageInfo& inputInfo() const { return inputInfo_; }
    const ImageInfo& outputInfo() const { return outputInfo_; }
    void* context() const { return context_; }

    // The context when it was made by the built-in YCbCr or Bayer create function, else null.
    YCbCrContext* ycbcrContext() const;
    BayerContext* bayerContext() const;

    // Bytes a source or destination frame of this converter's geometry needs.
    size_t SourceBytes() const;
    size_t DestinationBytes() const;

private:
    ConverterDescriptor descriptor_{};
    ImageInfo inputInfo_{};
    ImageInfo outputInfo_{};
    void* context_ = nullptr;
};

} // namespace imaging
