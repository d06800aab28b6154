#include "imaging/builtin_converters.h"
#include "imaging/demosaic.h"
#include "zidlib.h"

namespace imaging {

namespace {

constexpr ConverterDescriptor MakeEntry(const char* name, ZiConvertFunction convert) {
    ConverterDescriptor entry{};
    for (size_t i = 0; name[i] != '\0' && i + 1 < ZI_CONVERTER_NAME_LEN; ++i)
        entry.name[i] = name[i];
    entry.inputType = ZI_BAYER_S12;
    entry.outputType = ZI_RGB32;
    entry.convert = convert;
    entry.create = CreateBayerContext;
    entry.free = FreeBayerContext;
    return entry;
}

} // namespace

// The list order is what the "Filter" parameter indexes and presets store; the demosaic engine
// supplies one convert function per entry in the same order.
std::span<const ConverterDescriptor> BayerConverterTable() {
    static const ConverterDescriptor table[] = {
        MakeEntry("RGB (Pattern Recognition)", BayerConvertFunction(0)),
        MakeEntry("RGB (Laroche-Prescott)", BayerConvertFunction(1)),
        MakeEntry("RGB (fast-linear)", BayerConvertFunction(2)),
        MakeEntry("Bayer Grayscale", BayerConvertFunction(3)),
        MakeEntry("Bayer Color", BayerConvertFunction(4)),
        MakeEntry("Bayer Tiled Grayscale", BayerConvertFunction(5)),
        MakeEntry("Bayer Green", BayerConvertFunction(6)),
        MakeEntry("Bayer Green1", BayerConvertFunction(7)),
        MakeEntry("Bayer Green2", BayerConvertFunction(8)),
        MakeEntry("Bayer Red", BayerConvertFunction(9)),
        MakeEntry("Bayer Blue", BayerConvertFunction(10)),
    };
    return table;
}

} // namespace imaging
