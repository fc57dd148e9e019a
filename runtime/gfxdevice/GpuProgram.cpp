/*
 * Decides whether a shader program type can run on the current device, and creates programs
 * through replaceable creation hooks. Types fall into four groups: GLSL, the Metal pair, other
 * known foreign types and unrecognised ones. A GLSL type needs a renderer that IsOpenGLRenderer
 * accepts and must be listed in the caps, while the Metal pair needs renderer 16. The parameter
 * appliers read a count-prefixed array from a byte buffer, pass it to the device and return the
 * position just past it.
 */
#include "runtime/gfxdevice/GpuProgram.h"

#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"

#include <cstring>

const std::uint8_t* GpuProgram::ApplyTextureParameters(const std::uint8_t* buffer, GfxDevice& device,
                                                       ShaderType shaderType) const
{
    // The layout is a 4-byte count followed by that many GfxTextureParam records, read with
    // memcpy, which needs no alignment. With a count of 3 the result is buffer + 4 + 3 *
    // sizeof(GfxTextureParam).
    std::uint32_t count;
    std::memcpy(&count, buffer, 4);
    buffer += 4;
    // An empty list skips the device call but still steps past the count.
    if (count != 0)
        device.SetTextures(shaderType, static_cast<int>(count), reinterpret_cast<const GfxTextureParam*>(buffer));
    return buffer + count * sizeof(GfxTextureParam);
}

const std::uint8_t* GpuProgram::ApplySamplerParameters(const std::uint8_t* buffer, GfxDevice& device,
                                                       ShaderType shaderType) const
{
    std::uint32_t count;
    std::memcpy(&count, buffer, 4);
    buffer += 4;
    if (count != 0)
        device.SetSamplers(shaderType, static_cast<int>(count), reinterpret_cast<const GfxSamplerParam*>(buffer));
    return buffer + count * sizeof(GfxSamplerParam);
}

namespace
{
bool IsOpenGLRenderer(GfxDeviceRenderer renderer)
{
    return renderer == 8 || renderer == 11 || renderer == 17;
}

bool IsGlslType(int type)
{
    return type >= kShaderGpuProgramGLSLFirst && type <= kShaderGpuProgramGLSLLast;
}

bool DeviceSupportsGlslType(int type)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Reads at most the first 10 listed types, whatever the count claims.
    const int count = caps.supportedGlslProgramTypeCount < 10 ? caps.supportedGlslProgramTypeCount : 10;
    for (int i = 0; i < count; ++i)
        if (caps.supportedGlslProgramTypes[i] == type)
            return true;
    return false;
}

// Known to the engine but never run by this player: the other platforms' program types.
bool IsKnownForeignType(int type)
{
    return type == 1 || (type >= 9 && type <= 22) || type == 25;
}
} // namespace

int CheckGpuProgramUsable(ShaderGpuProgramType type)
{
    const GfxDevice* device = GetUncheckedGfxDevice();
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : static_cast<GfxDeviceRenderer>(-1);
    // Renderer 4 accepts every type. With no device the renderer is -1, so GLSL, Metal and known
    // foreign types give 1, and unrecognised types give 0.
    if (renderer == 4)
        return 0;
    const int t = static_cast<int>(type);
    if (IsGlslType(t))
        return IsOpenGLRenderer(renderer) && DeviceSupportsGlslType(t) ? 0 : 1;
    if (t == kShaderGpuProgramMetalVS || t == kShaderGpuProgramMetalFS)
        return renderer == 16 ? 0 : 1;
    if (IsKnownForeignType(t))
        return 1;
    // Unrecognised types count as usable here; only CreateGpuProgram reports them.
    return 0;
}

GpuProgramCreationHooks& GetGpuProgramCreationHooks()
{
    static GpuProgramCreationHooks s_Hooks;
    return s_Hooks;
}

GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
                             CreateGpuProgramOutput& output)
{
    // The renderer comes from GetUncheckedRealGfxDevice here, not from GetUncheckedGfxDevice as in
    // CheckGpuProgramUsable.
    const GfxDevice* device = GetUncheckedRealGfxDevice();
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : static_cast<GfxDeviceRenderer>(-1);
    const int t = static_cast<int>(type);
    const GpuProgramCreationHooks& hooks = GetGpuProgramCreationHooks();
    if (IsGlslType(t))
    {
        if (IsOpenGLRenderer(renderer) && DeviceSupportsGlslType(t) && hooks.createGlsl != nullptr)
            return hooks.createGlsl(type, blob, output);
        return nullptr;
    }
    if (t == kShaderGpuProgramMetalVS || t == kShaderGpuProgramMetalFS)
    {
        if (renderer != 16 || hooks.createMetal == nullptr)
            return nullptr;
        GpuProgram* program = hooks.createMetal(type, blob);
        // The Metal hook is not given output, so the binding words already in output are copied
        // onto the new program.
        if (program != nullptr)
            std::memcpy(program->m_BindingWords, output.m_BindingWords, sizeof(program->m_BindingWords));
        return program;
    }
    // Known foreign types fail quietly; only unrecognised types log a warning.
    if (IsKnownForeignType(t))
        return nullptr;
    DebugStringToFile("GpuProgram creation error: shader program type is unrecognised. You might have a precompiled "
                      "shader asset from an old Plenx version.",
                      0, __FILE__, __LINE__, kLogFlagScriptingWarning);
    return nullptr;
}
