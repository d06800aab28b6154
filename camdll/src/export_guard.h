// No exception may cross a C export: every export body runs through this guard, which answers
// the export's failure value instead.
#pragma once

#include <exception>

namespace ravicam {

template <typename Result, typename Body>
Result guardedExport(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void guardedExport(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace ravicam

#define RAVICAM_EXPORT extern "C" __attribute__((visibility("default")))
