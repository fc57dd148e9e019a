#pragma once
// The render state and stage programs of one pass. Every fixed-function value is either a
// constant or the name of a shader property read when the pass is applied; the state turns
// its descriptions into the device's state objects, keeps those objects per material state
// key, and at draw time picks one variant per stage for the keywords in force, retrying
// around variants the device refuses and falling back to the error shader's programs.
//
// Built and changed on the main thread. ApplyShaderState runs on the main thread, in render
// jobs and on the render thread at once for one state: the device-state cache is appended to
// only on the main thread and its entries never move once published, so drawing threads read
// them without a lock; the unsupported-variant list has its own spin lock, always taken
// before a program's.

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/containers/DynamicArray.h"

#include <atomic>
#include <cstdint>

class GfxDevice;
class DeviceRenderStateBlock;
class Shader;
class ShaderPropertySheet;
struct ShaderPassContext;

namespace Quellform
{
class Pass;
class Program;
struct SerializedShaderState;

// A constant, or the property it follows (name set) resolved when applied.
struct FloatVal
{
    float val = 0.0f;
    FastPropertyName name;

    FloatVal() = default;
    explicit FloatVal(float value) : val(value) {}
    bool IsConstant() const { return !name.IsValid(); }
    // The constant, or the property's value from the first sheet, then the second (0 when
    // neither holds it).
    float Resolve(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals) const;
};

struct ShaderBlendStateDesc
{
    struct RenderTarget
    {
        FloatVal srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha, colMask;
    };
    RenderTarget renderTargets[8];
    FloatVal alphaToMask;
    bool separateBlend = false;
};

struct ShaderDepthStateDesc
{
    FloatVal depthWrite, depthTest;
};

struct ShaderRasterStateDesc
{
    FloatVal cullMode;
    FloatVal depthBias;      // stored "offsetUnits"
    FloatVal slopeDepthBias; // stored "offsetFactor"
    FloatVal depthClip{1.0f};
};

struct ShaderStencilStateDesc
{
    struct Operations
    {
        FloatVal comparison{8.0f}, pass, fail, zFail;
        // Constants equal to "always, keep, keep, keep".
        bool IsDefault() const;
    };
    FloatVal readMask{255.0f}, writeMask{255.0f};
    Operations both, front, back;
};

// Conversions of a float that drives an integer state: clamped in float first (NaN gives the
// lower bound), then truncated toward zero.
int ClampStateValue(float value, int minimum, int maximum);
// Limited to the 32-bit range; NaN gives 0.
std::int32_t StateValueToInt32(float value);

class ShaderState
{
public:
    struct DeviceStates
    {
        std::uint32_t key = 0;
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depth = nullptr;
        const DeviceRasterState* raster = nullptr;
        const DeviceStencilState* stencil = nullptr;
    };

    ShaderState();
    // Releases the stage programs; the device's state objects stay with the device.
    ~ShaderState();
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;

    // Fills the values from the stored state (the stencil reference's property joins the
    // pass's names) and adds the device states of key 0 for the shared context's globals.
    void FromSerializedShaderState(const SerializedShaderState& serialized, PropertyNamesSet* names);

    // ---- Descriptions and device states ----
    void ToGfxBlendState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals, GfxBlendState& out) const;
    void ToGfxDepthState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals, GfxDepthState& out) const;
    void ToGfxRasterState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                          GfxRasterState& out) const;
    void ToGfxStencilState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                           const GfxRasterState& raster, GfxStencilState& out) const;
    // The four device objects for the values the sheets give now (null objects without a
    // device).
    void BuildDeviceStates(GfxDevice* device, const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                           DeviceStates& out) const;
    // Adds the entry of the key unless it exists (false then). Main thread.
    bool AddDeviceStates(std::uint32_t key, const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals);
    // The entry of the key, or entry 0 when there is none (null when the cache is empty).
    const DeviceStates* FindDeviceStates(std::uint32_t key) const;
    std::size_t GetDeviceStatesCount() const { return m_DeviceStates.Count(); }

    // Collects the properties that drive state values into this state's list and, for those
    // the shader does not declare as floats, sets the per-apply flag; appends the names the
    // shader's list lacks to it.
    void FindPropsAffectingStateBlocks(const ShaderPropertySheet* defaults, dynamic_array<std::int32_t>& shaderList);
    // Blend operations and separate blending the device cannot do make the state unsupported.
    bool IsShaderStateSupported() const;

    // ---- Programs ----
    // Stores a supported program (one more reference) and merges its unsupported variants;
    // an unsupported program marks the state unsupported; null does nothing.
    void SetProgram(ShaderType type, Program* program, const Shader* shader);
    void InsertUnsupportedVariants(const Program* program);
    bool ShouldRemoveAnyUnsupportedPrograms();
    // Removes the listed variants from every program; true when something was removed.
    bool RemoveUnsupportedPrograms(const Shader* shader);
    // One sub-program per stage for the context's keywords, or the error shader's programs
    // when nothing works (the shader is then marked for the main thread's handling).
    void FindSubProgramsToUse(const Shader* shader, const Pass* pass, SubPrograms& out,
                              const ShaderPassContext& context);
    // Sets programs, property sheets and device states on the calling thread's device and
    // returns the channel mask of the vertex sub-program (0xFFFFFFFF without one).
    std::uint32_t ApplyShaderState(std::uint32_t key, const ShaderPropertySheet* sheet, const ShaderPassContext& context,
                                   Shader* shader, Pass* pass, SubPrograms* out,
                                   const DeviceRenderStateBlock* stateOverride);
    bool GetSupportsFullForwardShadows() const;

    Program* GetProgram(ShaderType type) const { return m_Programs[type]; }
    bool IsNotSupported() const { return m_NotSupported; }
    void SetNotSupported() { m_NotSupported = true; }
    bool HasPerApplyStates() const { return m_PerApplyStates; }
    const dynamic_array<std::int32_t>& GetStateBlockProperties() const { return m_StateBlockProperties; }
    // A copy of the unsupported-variant list (tests and the handling of unsupported states).
    dynamic_array<ShaderKeywordSet> CopyUnsupportedVariants() const;

    // ---- Values written by the builder ----
    ShaderBlendStateDesc m_Blend;
    ShaderDepthStateDesc m_Depth;
    ShaderRasterStateDesc m_Raster;
    ShaderStencilStateDesc m_Stencil;
    FloatVal m_StencilRef;
    std::int32_t m_LightMode = 0;
    std::int32_t m_GpuProgramID = -1;

private:
    // Entries are appended by the main thread and never move: readers take the published
    // count and walk the chunks up to it without a lock.
    class DeviceStatesList
    {
    public:
        static constexpr std::size_t kChunkSize = 8;
        DeviceStatesList() = default;
        ~DeviceStatesList();
        DeviceStatesList(const DeviceStatesList&) = delete;
        DeviceStatesList& operator=(const DeviceStatesList&) = delete;
        std::size_t Count() const { return m_Count.load(std::memory_order_acquire); }
        const DeviceStates* Find(std::uint32_t key) const;
        const DeviceStates* First() const { return Count() != 0 ? &m_First.entries[0] : nullptr; }
        void Append(const DeviceStates& entry);

    private:
        struct Chunk
        {
            DeviceStates entries[kChunkSize];
            std::atomic<Chunk*> next{nullptr};
        };
        Chunk m_First;
        Chunk* m_Last = &m_First;
        std::atomic<std::size_t> m_Count{0};
    };

    // Marks the requested and matched sets unsupported in every stage program.
    void MarkUnsupportedInAllPrograms(const ShaderKeywordSet& requested, const ShaderKeywordSet& matched);
    void MergeProgramsUnsupportedVariants();
    void UseErrorShaderPrograms(SubPrograms& out) const;

    DeviceStatesList m_DeviceStates;
    Program* m_Programs[kShaderTypeCount] = {};
    dynamic_array<std::int32_t> m_StateBlockProperties{kMemDynamicArray};
    dynamic_array<ShaderKeywordSet> m_UnsupportedVariants{kMemDynamicArray};
    mutable SpinReadWriteLock m_UnsupportedLock;
    bool m_NotSupported = false;
    bool m_PerApplyStates = false;
};

// Adds a state value's property to the list (once) unless it is a constant or a built-in;
// true when the shader does not declare it as a float property (the value then varies per
// apply).
bool AddPropertyToArray(const ShaderPropertySheet* defaults, dynamic_array<std::int32_t>& list, const FloatVal& value);
// XXH32 of the listed properties' values (0 for an empty list): the material's state key.
std::uint32_t ComputeStateBlockValuesHash(const dynamic_array<std::int32_t>& names, const ShaderPropertySheet* sheet,
                                          const ShaderPropertySheet* globals);
} // namespace Quellform
