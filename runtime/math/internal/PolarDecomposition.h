#pragma once
// The rotation factor U * V^T of the singular value decomposition A = U * S * V^T of a 3x3
// matrix, with U and V proper rotations (the smallest singular value takes the sign of
// det A). A mirrored, skewed or degenerate A still gives a proper rotation.

#include "runtime/math/Matrix3x3f.h"

Matrix3x3f PolarDecompositionRotation(const Matrix3x3f& a);
