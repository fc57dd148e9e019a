#pragma once
// A compiled program of one stage as a back end holds it (a GLSL program on OpenGL, a Metal
// function on Metal, nothing on the null device), and how a compiled blob becomes one. The
// shader runtime owns the programs it creates and frees them through the device.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;
struct CreateGpuProgramOutput;

class GpuProgram
{
public:
    GpuProgram() = default;
    virtual ~GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    virtual bool IsSupported() const { return m_NotSupported == 0; }
    void SetSupported(bool supported) { m_NotSupported = supported ? 0 : 1; }

    // Read the texture or sampler section of a prepared buffer (a count, then the records)
    // and hand the records to the device; both return the position after the section.
    const std::uint8_t* ApplyTextureParameters(const std::uint8_t* buffer, GfxDevice& device, ShaderType shaderType) const;
    const std::uint8_t* ApplySamplerParameters(const std::uint8_t* buffer, GfxDevice& device, ShaderType shaderType) const;

    // The stage the program implements (a ShaderType), kGpuProgramImplCombined for one program
    // of the vertex and fragment stages together, -1 until the back end says.
    std::int32_t m_ImplType = -1;
    // The back end's own word, -1 until it sets one.
    std::int32_t m_ImplWord = -1;
    std::uint8_t m_NotSupported = 0;
    std::uint8_t m_ImplFlag = 0;
    // The back end's own count, 1 when made.
    std::int32_t m_ImplCount = 1;
    // The sub-program's binding words (all ones: nothing bound).
    std::uint64_t m_BindingWords[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    // Per vertex channel, the program input it feeds (-1 none).
    std::int32_t m_ChannelBindings[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// 0 when programs of the type can run on the current device, 1 when not. Types the engine
// does not know pass here: creating them reports the error.
int CheckGpuProgramUsable(ShaderGpuProgramType type);

// How the back ends above the device make their programs; each installs its entry at the
// engine start. An entry left null makes no program of its family.
struct GpuProgramCreationHooks
{
    GpuProgram* (*createGlsl)(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
                              CreateGpuProgramOutput& output) = nullptr;
    GpuProgram* (*createMetal)(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob) = nullptr;
};
GpuProgramCreationHooks& GetGpuProgramCreationHooks();

// A new program of the real device for the blob, or null: silently for known types the
// device cannot run, with an error (each attempt) for types the engine does not know.
GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
                             CreateGpuProgramOutput& output);

inline constexpr std::int32_t kGpuProgramImplCombined = 6;

// Program types as compiled blobs carry them.
inline constexpr int kShaderGpuProgramGLSLFirst = 2;
inline constexpr int kShaderGpuProgramGLSLLast = 8;
inline constexpr int kShaderGpuProgramMetalVS = 23;
inline constexpr int kShaderGpuProgramMetalFS = 24;
inline constexpr int kShaderGpuProgramTypeCount = 26;
