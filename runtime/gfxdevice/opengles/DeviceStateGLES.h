#pragma once
// Everything the OpenGL device knows about the GL state it has set: texture units and
// sampler objects, the bound program, the current state objects and the sets that own every
// state object ever made, viewport and scissor, front face, sRGB writes, random-write slots
// and memory-barrier times. The free functions here change GL through the record, so that a
// request for what is already set issues no GL call, and reset it when the context changes.
// State objects are made once per distinct description (byte for byte) and live as long as
// the device; a pointer to one can be compared directly. Device thread only.

#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/ConstantBuffersGLES.h"
#include "runtime/gfxdevice/opengles/DeviceStateObjectsGLES.h"
#include "runtime/math/RectT.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

class GfxContextGLES;
class GpuProgram;
class GpuProgramParameters;

struct TextureUnitStateGLES
{
    GLuint texture = ApiGLES::kInvalidValue; // unknown
    std::uint32_t samplerKey = 0xFFFFFFFFu;
    GLenum target = 0;
};

// A key below 512 selects a cached sampler object: bits 0-1 the filter mode, bits 2-3, 4-5
// and 6-7 the wrap modes of U, V and W. Any larger key binds no sampler object.
typedef std::uint32_t InlineSamplerType;
inline constexpr InlineSamplerType kNoInlineSampler = 0xFFFFFFFFu;
inline constexpr int kInlineSamplerCount = 512;
inline constexpr int kDeviceTextureUnits = 64;

// The memory-barrier kinds, in the order of DeviceStateGLES::lastBarrierTime.
enum BarrierKindGLES : std::int32_t
{
    kBarrierVertexAttribArray = 0,
    kBarrierElementArray,
    kBarrierUniform,
    kBarrierTextureFetch,
    kBarrierShaderImageAccess,
    kBarrierCommand,
    kBarrierPixelBuffer,
    kBarrierTextureUpdate,
    kBarrierBufferUpdate,
    kBarrierFramebuffer,
    kBarrierTransformFeedback,
    kBarrierAtomicCounter,
    kBarrierShaderStorage,
    kBarrierKindCount,
};

// The identity of a state object: the bytes of its description with the padding zeroed
// (kept as bytes: a copy of the description itself need not keep its padding).
template <typename TDesc> using StateDescriptionKey = std::array<std::uint8_t, sizeof(TDesc)>;
template <typename TObject, typename TDesc> using StateObjectSetGLES =
    std::map<StateDescriptionKey<TDesc>, std::unique_ptr<TObject>>;

struct DeviceStateGLES
{
    ApiGLES* api = nullptr;
    // The world matrices must reach the bound program before the next draw.
    bool worldMatrixDirty = false;

    TextureUnitStateGLES textures[kDeviceTextureUnits];
    std::int32_t textureUnitCount = 0;
    std::int32_t activeTextureUnit = -1;
    GLuint samplers[kInlineSamplerCount] = {};

    GpuProgram* program = nullptr;
    const GpuProgramParameters* programParams = nullptr;

    const DeviceDepthStateGLES* depthState = nullptr;
    const DeviceStencilStateGLES* stencilState = nullptr;
    const DeviceBlendStateGLES* blendState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    StateObjectSetGLES<DeviceDepthStateGLES, GfxDepthState> depthStates;
    StateObjectSetGLES<DeviceStencilStateGLES, GfxStencilState> stencilStates;
    StateObjectSetGLES<DeviceBlendStateGLES, GfxBlendState> blendStates;
    StateObjectSetGLES<DeviceRasterState, GfxRasterState> rasterStates;
    const DeviceDepthStateGLES* depthOffState = nullptr;
    const DeviceBlendStateGLES* noColorWriteBlendState = nullptr;

    RectInt viewport;
    RectInt scissorRect;
    std::int32_t stencilRef = -1;
    bool invertFrontFace = false;
    bool scissorEnabled = false;
    bool srgbWriteRequested = false;
    std::int32_t srgbWriteApplied = -1;
    std::int32_t linearTargetBound = -1;

    std::int32_t randomWriteMaxIndex = -1;
    TextureID randomWriteTextures[8];
    ComputeBufferID randomWriteBuffers[8];

    ConstantBuffersGLES constantBuffers;

    std::uint64_t lastBarrierTime[kBarrierKindCount] = {};
    std::uint64_t barrierTime = 1;
    std::uint32_t pendingBarriers = 0;
    std::uint32_t barrierMask = 0x3C2F;
};

// The device's record (null before a device installs its own).
extern DeviceStateGLES* g_DeviceStateGLES;

namespace gles
{
// The device's unique object for the description, made on first request.
const DeviceBlendStateGLES* CreateBlendState(DeviceStateGLES& state, const GfxBlendState& desc);
const DeviceDepthStateGLES* CreateDepthState(DeviceStateGLES& state, const GfxDepthState& desc);
const DeviceStencilStateGLES* CreateStencilState(DeviceStateGLES& state, const GfxStencilState& desc);
const DeviceRasterState* CreateRasterState(DeviceStateGLES& state, const GfxRasterState& desc);
// The blend object equal to base (the current one when null) with every target's write mask
// set to mask; base itself when nothing changes.
const DeviceBlendStateGLES* UpdateColorMask(DeviceStateGLES& state, const DeviceBlendStateGLES* base,
                                            std::uint32_t mask);

// Apply an object to GL, issuing only what differs from the current one.
void ApplyBlendState(DeviceStateGLES& state, const DeviceBlendStateGLES* blend, int targetCount);
void ApplyDepthState(DeviceStateGLES& state, const DeviceDepthStateGLES* depth);
void ApplyStencilState(DeviceStateGLES& state, const DeviceStencilStateGLES* stencil, int stencilRef);
// Applies the raster object as it stands (no global bias or forced cull mode: the device
// derives those first).
void ApplyRasterState(DeviceStateGLES& state, const DeviceRasterState* raster);
// The sRGB-write rule: the request, forced off while linear colour targets are bound.
void ApplySRGBWrite(DeviceStateGLES& state);
// glFrontFace from the user back-face flag and the invert flag.
void ApplyFrontFace(DeviceStateGLES& state, bool userBackface);

// The starting values, once per device.
void InitCommonState(DeviceStateGLES& state);

void UseGLSLProgram(DeviceStateGLES& state, GLuint program, bool usesTessellation, int patchVertices,
                    std::uint32_t clipPlanes);
void ActivateTextureUnit(DeviceStateGLES& state, unsigned unit);
void SetTexture(DeviceStateGLES& state, GLuint texture, GLenum target, unsigned unit, InlineSamplerType sampler);
void Invalidate(TextureUnitStateGLES& unit);
// After the GL context changed or was lost: every cached binding is unknown and the state
// objects are the defaults again.
void Invalidate(const GfxContextGLES& context, DeviceStateGLES& state);
void InvalidatePipelineStates(const GfxContextGLES& context, DeviceStateGLES& state);
// Forgets the units (below count) that hold the texture.
void InvalidateTextureUnits(DeviceStateGLES& state, GLuint texture, int count);

// Clears the current draw framebuffer, turning on the writes the clear needs (they stay).
void ClearCurrentFramebuffer(ApiGLES* api, bool color, bool depth, bool stencil, const ColorRGBAf& value,
                             float depthValue, int stencilValue);

// Issues the barrier of one kind at once when the resource was written by shaders since the
// kind's last barrier.
void MemoryBarrierImmediate(DeviceStateGLES& state, BarrierKindGLES kind, std::uint64_t writeTime);
} // namespace gles
