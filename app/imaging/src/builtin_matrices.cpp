/*
 * Keeps a fixed group of 3x3 colour matrices and hands them out four at a time as numbered
 * reference sets. A caller turns a sensor type into a set number with ReferenceSetForFamily, then
 * passes that number to ReferenceMatrixSet. Both matrix getters return references into one shared
 * constant object, so nothing is copied or freed.
 */
#include "imaging/builtin_matrices.h"

#include <cstddef>

#include "zidlib.h"

namespace imaging {

namespace {

// Each matrix is a function-local constant so that it exists before any caller needs it,
// whatever the order in which the program's globals start.
struct Matrices {
    CMatrixCC identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CMatrixCC aInc{1.3f, -0.4f, 0.1f, -0.3f, 1.5f, 0, -0.3f, -1.3f, 3.1f};
    CMatrixCC aFl{1.3f, -0.08f, -0.06f, -0.23f, 1.1f, 0.08f, 0.02f, -0.83f, 1.57f};
    CMatrixCC aFl1{1.227f, -0.045f, -0.008f, -0.668f, 2.461f, -0.404f, -0.258f, -0.957f, 3.094f};
    CMatrixCC aSun{1.055f, 0.217f, -0.055f, -0.668f, 2.133f, -0.283f, -0.344f, -0.363f, 1.906f};
    CMatrixCC bInc{2.04f, -0.11f, -0.13f, -0.36f, 2.41f, -0.27f, -0.09f, -0.97f, 2.04f};
    CMatrixCC bFl{1.19f, -0.29f, 0.12f, -0.14f, 0.89f, 0.18f, -0.05f, -0.72f, 1.62f};
    CMatrixCC bFl1{1.47f, -0.25f, 0, -0.22f, 1.52f, 0.37f, -0.13f, -0.88f, 2.8f};
    CMatrixCC bSun{0.88f, 0.09f, 0.07f, -0.12f, 1.06f, 0.13f, -0.02f, -0.52f, 1.24f};
    CMatrixCC dInc{1.233262f,  0.668535f,  -0.891797f, -0.509548f, 3.523649f,
                   -1.374529f, -0.972061f, -1.2486f,   5.229594f};
    CMatrixCC dFl{1.828804f, -0.869653f, 0.050848f,  -0.376812f, 1.808159f,
                  -0.34184f, -0.251424f, -0.991642f, 2.791324f};
    CMatrixCC dFl1{1.486004f, -0.329052f, -0.146952f, -0.406369f, 2.310025f,
                   -0.37654f, -0.541856f, -1.791069f, 5.34968f};
    CMatrixCC dSun{1.50131f,   -0.170243f, -0.142405f, -0.265222f, 1.809596f,
                   -0.441883f, -0.157299f, -0.68964f,  1.85694f};
    // With identity, these fill set 5: only the diagonal is non-zero, so each channel is scaled
    // without mixing in the others.
    CMatrixCC eFl{1, 0, 0, 0, 0.95f, 0, 0, 0, 0.9f};
    CMatrixCC eInc{0.9f, 0, 0, 0, 1.1f, 0, 0, 0, 1.2f};
    CMatrixCC eSun{1, 0, 0, 0, 0.9f, 0, 0, 0, 0.8f};

    // Entries point at sibling members, so a copied Matrices would still refer to the original's
    // matrices. Sets may share a matrix: aFl1 is third in set 1 but second in set 3.
    std::array<ReferenceSet, 5> sets{{
        {&aInc, &aFl, &aFl1, &aSun},
        {&bInc, &bFl, &bFl1, &bSun},
        {&bInc, &aFl1, &bFl1, &aSun},
        {&dInc, &dFl, &dFl1, &dSun},
        {&eInc, &eFl, &identity, &eSun},
    }};
};

const Matrices& All() {
    static const Matrices matrices;
    return matrices;
}

} // namespace

const CMatrixCC& IdentityMatrix() {
    return All().identity;
}

const ReferenceSet& ReferenceMatrixSet(int set) {
    // Numbers start at 1, so 3 reads sets[2], while 0 or 6 becomes 4 and reads sets[3].
    if (set < 1 || set > 5)
        set = 4;
    return All().sets[static_cast<std::size_t>(set - 1)];
}

int ReferenceSetForFamily(int sensorType, bool diagonalSet) {
    // The flag overrides the sensor type, even an unlisted one.
    if (diagonalSet)
        return 5;
    switch (sensorType) {
    case ZI_S104:
    case ZI_S105:
        return 1;
    case ZI_S101_SOC:
    case ZI_S102_SOC:
        return 4;
    case ZI_S107:
        return 2;
    case ZI_S108_SOC:
        return 3;
    case ZI_S109:
    case ZI_S104_SOC:
    case ZI_S108:
    case ZI_S111:
    case ZI_S103:
    case ZI_S105_SOC:
    case ZI_S110:
        return 1;
    case ZI_S110_SOC:
        return 4;
    case ZI_S106:
        return 1;
    default:
        return 4;
    }
}

} // namespace imaging
