#pragma once
// The current values of the built-in shader parameters of one device. Renderers, cameras and
// lights write them; GPU program parameters and the shader-property getters read them. The
// changed flag tells readers that something was written since they last looked.

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

class BuiltinShaderParamValues
{
public:
    // Everything zero but the first component of the eight light positions (1) and the
    // default texture records.
    BuiltinShaderParamValues();

    const Vector4f& GetVectorParam(BuiltinShaderVectorParam param) const { return m_VectorParamValues[param]; }
    const Matrix4x4f& GetMatrixParam(BuiltinShaderMatrixParam param) const { return m_MatrixParamValues[param]; }
    const Quellform::TexEnv& GetTexEnvParam(int param) const { return m_TexEnvParams[param]; }

    Vector4f& GetWritableVectorParam(BuiltinShaderVectorParam param)
    {
        SetChanged();
        return m_VectorParamValues[param];
    }
    Matrix4x4f& GetWritableMatrixParam(BuiltinShaderMatrixParam param)
    {
        SetChanged();
        return m_MatrixParamValues[param];
    }
    Quellform::TexEnv& GetWritableTexEnvParam(int param)
    {
        SetChanged();
        return m_TexEnvParams[param];
    }
    void SetVectorParam(BuiltinShaderVectorParam param, const Vector4f& value)
    {
        GetWritableVectorParam(param) = value;
    }
    void SetMatrixParam(BuiltinShaderMatrixParam param, const Matrix4x4f& value)
    {
        GetWritableMatrixParam(param) = value;
    }

    bool HasChanged() const { return m_IsChanged != 0; }
    void SetChanged() { m_IsChanged = 1; }
    void ClearChanged() { m_IsChanged = 0; }

private:
    std::uint8_t m_IsChanged;
    Vector4f m_VectorParamValues[kShaderVecBuiltinCount];
    Matrix4x4f m_MatrixParamValues[kShaderMatBuiltinCount];
    Quellform::TexEnv m_TexEnvParams[kShaderTexEnvBuiltinCount];
};
