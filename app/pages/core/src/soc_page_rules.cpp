/*
 * Decides which pages suit a camera from its sensor family, with product, bypass and settings
 * flags narrowing some answers; ContextControlPageFits also serves as the family test of
 * TundraDebugPageFits.
 */
#include "pages/soc_page_rules.h"

#include "zidlib.h"

namespace zi::pages {

bool ZoomPanPageFits(int sensorFamily, int socBypassActive) {
    if (sensorFamily == ZI_S104_SOC || sensorFamily == ZI_S105_SOC)
        return true;
    return sensorFamily == ZI_S108_SOC && socBypassActive == 0;
}

bool ContextControlPageFits(int sensorFamily) {
    return sensorFamily == ZI_S108_SOC || sensorFamily == ZI_S105_SOC;
}

bool TundraDebugPageFits(int sensorFamily, uint32_t productId, int advancedPagesEnabled) {
    return productId == ZI_TUNDRA && advancedPagesEnabled != 0 &&
           ContextControlPageFits(sensorFamily);
}

} // namespace zi::pages
