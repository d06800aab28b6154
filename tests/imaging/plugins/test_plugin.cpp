// A converter plug-in for the tests. Built several times with different counts; the convert
// function writes a marker (the plug-in tag and the converter's index) into the first pixel.
#include <cstdio>
#include <cstring>

#include "imaging/converter_plugin.h"

namespace {

constexpr uint32_t kBayerS12 = 15;

void ConvertMarker(void* context, const ImageInfo*, const void*, const ImageInfo*, void* dst) {
    const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    auto* out = static_cast<uint32_t*>(dst);
    out[0] = 0xC0DE0000u | (PLUGIN_TAG_VALUE << 8) | index;
}

// The context records the converter's index, so the marker says which entry ran.
template <uint32_t Index> int16_t CreateIndexContext(void** context) {
    *context = reinterpret_cast<void*>(static_cast<uintptr_t>(Index));
    return 0;
}

ConverterDescriptor g_entries[PLUGIN_COUNT > 0 ? PLUGIN_COUNT : 1];

[[maybe_unused]] void FillEntries() {
    for (int i = 0; i < PLUGIN_COUNT; ++i) {
        ConverterDescriptor& entry = g_entries[i];
        std::snprintf(entry.name, sizeof entry.name, "%s #%d", PLUGIN_TAG, i);
        entry.inputType = kBayerS12;
        entry.outputType = 13;
        entry.convert = ConvertMarker;
    }
    if (PLUGIN_COUNT >= 3) {
        g_entries[0].create = CreateIndexContext<0>;
        g_entries[1].create = CreateIndexContext<1>;
        g_entries[2].convert = nullptr; // a listed converter without a convert function
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void RegisterDLL(uint16_t* count,
                                                                   void** typeInOut) {
#if PLUGIN_SILENT
    // Answers nothing at all: leaves both values as it found them.
    (void)count;
    (void)typeInOut;
#else
    const auto type = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*typeInOut));
    if (type != kBayerS12)
        return;
    FillEntries();
    *count = PLUGIN_COUNT;
    *typeInOut = g_entries;
#endif
}
