#pragma once
// A linked GLSL program's interface read back from GL into the engine's parameter layout,
// and prepared parameter values applied to it. Reflection turns plain uniforms into value
// parameters (located by GL location), uniform blocks into constant buffers bound to
// binding point i for block i (their members located by byte offset), samplers into texture
// parameters on fixed units assigned in active-uniform order, images into random-write
// parameters and storage blocks and atomic counters into buffer parameters. Names and
// numbers the driver reports are read within their lengths and checked against the
// device's binding caches; a uniform the engine cannot use is logged and skipped, and
// reflection itself never fails. The program must be current. Device thread only.

#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GlslGpuProgramGLES.h"
#include "runtime/gfxdevice/opengles/UniformCacheGLES.h"

#include <cstdint>

class GfxDeviceGLES;
class Matrix4x4f;
struct Vector4f;

// Fills params from the current program; active (when given) receives the active-uniform
// indices a later variant needs.
void FillParamsBaseGLES(ApiGLES& api, GLuint program, GpuProgramParameters& params, PropertyNamesSet* names,
                        ActiveUniformIndices* active, int logContext);
// A variant's locations for the base program's uniforms, found by name; the variant must be
// current (its samplers get the base program's units).
void FindUniformLocations(ApiGLES& api, GLuint program, GLuint baseProgram, const ActiveUniformIndices& active,
                          UniformLocations& out, int logContext);

// Writes the values of one prepared section: plain uniforms into the uniform cache (a value
// that differs is stored with the stamp), members of a constant buffer into the device's
// buffer of that index. A count beyond the parameter's own elements is cut to them.
class GLESGpuProgramApplier
{
public:
    // device may be null: members of constant buffers are then dropped.
    GLESGpuProgramApplier(UniformCacheGLES& cache, GfxDeviceGLES* device, std::uint32_t stamp)
        : m_Cache(&cache), m_Device(device), m_Stamp(stamp)
    {
    }
    void SetConstantBuffer(int cbIndex) { m_CbIndex = cbIndex; }

    void ApplyFloat(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param, const float* values,
                    std::uint16_t count);
    void ApplyVector(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                     const Vector4f* values, std::uint16_t count)
    {
        // One float4 into the cache: what most values of most draws are.
        if (count == 1 && m_CbIndex < 0 && param.m_ColCount == 4 && param.m_Type == kShaderParamFloat &&
            paramIndex < m_Cache->GetCount())
        {
            m_Cache->CompareAndStore4(paramIndex, values, m_Stamp);
            return;
        }
        ApplyVectors(paramIndex, param, values, count);
    }
    void ApplyMatrix(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                     const Matrix4x4f* values, std::uint16_t count);

    // Walks one value section of a prepared buffer for the list; returns the position after
    // its terminator, or null when a record names a parameter the list lacks.
    const std::uint8_t* ApplyValueSection(const GpuProgramParameters::ValueParameterArray& list,
                                          const std::uint8_t* buffer);

private:
    void ApplyVectors(std::size_t paramIndex, const GpuProgramParameters::ValueParameter& param,
                      const Vector4f* values, std::uint16_t count);
    void Write(const GpuProgramParameters::ValueParameter& param, const void* data, std::size_t bytes);

    UniformCacheGLES* m_Cache;
    GfxDeviceGLES* m_Device;
    std::int32_t m_CbIndex = -1;
    std::uint32_t m_Stamp;
};
