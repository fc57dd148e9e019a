/*
 * Leaves the platform's floating-point environment as it is; the initialiser has an empty body.
 */
#include "runtime/math/FloatExceptions.h"

void InitFloatExceptions()
{
}
