#pragma once

// The calibration data of the software white balance: the built-in colour-correction matrices,
// the five sets of four (one per reference illuminant, in tagCCM order: incandescent,
// fluorescent, fluorescent 1, sun) and which set a sensor family uses.

#include <array>

#include "imaging/matrix.h"

namespace imaging {

using ReferenceSet = std::array<const CMatrixCC*, 4>;

const CMatrixCC& IdentityMatrix();

// Set 1 to 5; any other number gives set 4.
const ReferenceSet& ReferenceMatrixSet(int set);

// The set a sensor family (zi_sensor_types) calibrates with; 5 whatever the family when
// diagonalSet is true.
int ReferenceSetForFamily(int sensorType, bool diagonalSet);

} // namespace imaging
