/*
 * Sets a pair of noise bitfields in one register, for the one sensor family it fits.
 */
#include "pages/noise_reduction.h"

#include "zidlib.h"

#include <algorithm>

namespace zi::pages {

bool NoisePageFits(int sensorFamily) {
    return sensorFamily == ZI_S102_SOC;
}

void WriteNoisePair(SensorControlCore& core, const NoisePair& pair, int first, int second) {
    // One guard spans both writes, so the pause that each write takes nests inside it.
    PauseGuard pause(core);
    core.WriteBitfield(pair.reg, pair.first.bitfield,
                       static_cast<uint32_t>(std::clamp(first, 0, pair.maximum)));
    core.WriteBitfield(pair.reg, pair.second.bitfield,
                       static_cast<uint32_t>(std::clamp(second, 0, pair.maximum)));
}

} // namespace zi::pages
