/*
 * Zeroes every built-in vector and matrix, then sets x of the eight light positions to 1; the
 * changed flag starts clear.
 */
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"

BuiltinShaderParamValues::BuiltinShaderParamValues() : m_IsChanged(0)
{
    for (Vector4f& value : m_VectorParamValues)
        value = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    for (Matrix4x4f& value : m_MatrixParamValues)
        value.SetZero();
    for (int i = 0; i < 8; ++i)
        m_VectorParamValues[kShaderVecLightPosition0 + i].x = 1.0f;
}
