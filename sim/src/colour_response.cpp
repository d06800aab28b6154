/*
 * Looks up, by sensor family number, the red and blue response of the channels and the red and
 * blue tint of the wall, with a fallback for families not listed.
 */
#include "colour_response.h"

namespace zi::sim {

namespace {

// The families' default relative red and blue gains, as their data sheets give them.
ColourRatios defaultRelativeGains(int family) {
    switch (family) {
    case 1:
    case 5:
        return {1.0, 1.5};
    case 2:
        return {0.7, 2.2};
    case 3:
    case 13:
    case 17:
        return {0.92, 2.57};
    case 4:
    case 10:
    case 14:
        return {0.92, 2.0};
    case 7:
        return {1.0, 2.0};
    case 8:
    case 11:
    case 15:
        return {0.92, 2.0};
    case 9:
        return {1.0, 2.4};
    case 12:
        return {1.0, 2.0};
    default:
        return {1.0, 1.0};
    }
}

} // namespace

ColourRatios channelResponseOfFamily(int family) {
    const ColourRatios gains = defaultRelativeGains(family);
    // The reciprocal makes default gain times response come to 1: family 2 has gains 0.7 and 2.2,
    // so about 1.43 and 0.45. No gain in the table may be zero.
    return {1.0 / gains.red, 1.0 / gains.blue};
}

ColourRatios wallColourOfFamily(int family) {
    switch (family) {
    case 11:
        return {1.05, 0.95};
    case 12:
        return {1.1, 0.97};
    default:
        return {1.1, 0.9};
    }
}

} // namespace zi::sim
