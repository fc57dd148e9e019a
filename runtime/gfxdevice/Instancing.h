#pragma once
// GPU instancing: many copies of one mesh drawn with one pass in one call, their
// per-instance values (matrices, LOD fade, sprite colour and flip, material properties the
// shader declares per instance) written as arrays into the shader's instancing constant
// buffers. The capability state, the per-pass layout built from the programs' constant
// buffers, the instanceable test of a renderer's own values, and the splitting of runs into
// draws with their buffer fills, from node queues and from script arrays.
//
// Render nodes belong to the render loops above the device: the device reads them through
// InstancingNodeQueueHooks, which the node queue installs.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"

#include <cstdint>
#include <utility>

class GfxDevice;
class Matrix4x4f;
class ShaderPropertySheet;
class RenderNodeQueue;
class Object;
struct JobFence;
struct VertexDeclaration;

namespace Quellform
{
struct SubPrograms;
class SubProgram;
}

// One instance of a draw run: its node in the queue and its sub-mesh.
struct BatchInstanceData
{
    std::uint32_t nodeIndex = 0;
    std::int32_t subMeshIndex = 0;
};

// What one draw of a node's mesh binds.
struct InstancingDrawBuffers
{
    GfxBuffer* indexBuffer = nullptr;
    const VertexStreamSource* vertexStreams = nullptr;
    int vertexStreamCount = 0;
    VertexDeclaration* vertexDecl = nullptr;
};

// The colour and flip flags a sprite renderer keeps in its node data.
struct InstancingSpriteValues
{
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint8_t flipX = 0;
    std::uint8_t flipY = 0;
};

// What instancing reads of one render node.
struct InstancingNodeView
{
    const Matrix4x4f* worldMatrix = nullptr;
    std::uint32_t transformType = 0; // bit 2: odd negative scale
    float lodFade = 0.0f;
    const ShaderPropertySheet* customProperties = nullptr;
    std::uint32_t customPropertiesHash = 0;
    std::int32_t meshID = 0;
    const void* rendererData = nullptr;
    const InstancingSpriteValues* sprite = nullptr; // null: not a sprite node
    std::int32_t rendererInstanceID = 0;
};

struct InstancingNodeQueueHooks
{
    void (*readNode)(const RenderNodeQueue& queue, std::uint32_t nodeIndex, InstancingNodeView& out) = nullptr;
    // Keeps the queue alive until the fence's job ends.
    void (*addDependentJob)(const RenderNodeQueue& queue, JobFence& fence) = nullptr;
    // The layout of the program a sub-program holds (set by the shader runtime).
    const GpuProgramParameters* (*getSubProgramParameters)(const Quellform::SubProgram* program) = nullptr;
};
InstancingNodeQueueHooks& GetInstancingHooks();

namespace Instancing
{
enum CapsBits : std::uint32_t
{
    kCapsSupported = 1u << 0,
    kCapsUseBufferSize = 1u << 1,
    kCapsRoundTo32 = 1u << 2,
    kCapsExactBufferSize = 1u << 3,
};
extern std::uint32_t gCaps;
extern std::uint32_t gMaxCBSize;

inline bool IsEnabled() { return (gCaps & kCapsSupported) != 0; }
inline bool NeedsShaderWarmup()
{
    return (gCaps & (kCapsUseBufferSize | kCapsRoundTo32)) == (kCapsUseBufferSize | kCapsRoundTo32);
}
void OnGraphicsCapsChanged();
void RegisterCallback(void*);
void UnregisterCallback(void*);

enum BuiltinProp : std::uint8_t
{
    kBuiltinLODFade = 0,
    kBuiltinSpriteFlip = 1,
    kBuiltinSpriteColor = 2,
    kBuiltinObjectToWorld = 3,
    kBuiltinWorldToObject = 4,
    kBuiltinSpriteColorFlip = 5,
    kBuiltinObjectWorldBoth = 6,
    kBuiltinCount = 5,
    kBuiltinNone = 127,
};
extern const char* const s_BuiltinPropNames[kBuiltinCount];

enum ConstDataType : std::uint8_t
{
    kConstFloat = 0,
    kConstHalf = 1,
    kConstInt = 2,
};
extern const std::uint8_t s_ConstDataTypeWidth[3];

// Range-checked: too large becomes infinity, too small zero or a subnormal, NaN a half NaN;
// in-range mantissas are truncated.
std::uint16_t FloatToHalf(float value);
// Truncated toward zero, saturated; NaN gives 0.
std::int32_t FloatToInt(float value);

struct RenderLoopArgs
{
    const BatchInstanceData* instances = nullptr;
    const RenderNodeQueue* queue = nullptr;
};
struct DrawAPIArgs
{
    const Matrix4x4f* matrices = nullptr;
    const ShaderPropertySheet* sheet = nullptr; // counted while a fill holds it
};
} // namespace Instancing

// The instance data of a script's instanced draw: a copy of the script's property block (when
// given) with the object-to-world matrices as the array "plenx_ObjectToWorldArray" (at most
// 1023: a sheet's array limit).
void PrepareSourceInstanceData(ShaderPropertySheet& target, const Matrix4x4f* matrices, std::size_t count,
                               const ShaderPropertySheet* source);

class InstancingProps
{
public:
    struct Constant
    {
        std::int32_t name = -1;
        std::uint8_t buffer = 0;
        std::uint16_t descriptor = 0;
        std::uint8_t count = 0;
        std::uint16_t offset = 0;
        std::uint16_t stride = 0;

        int GetBuiltin() const { return descriptor & 0x7F; }
        bool IsAbsorbed() const { return (descriptor & 0x80) != 0; }
        int GetDataType() const { return (descriptor >> 8) & 0xF; }
        int GetShape() const { return (descriptor >> 12) & 0x3; }
        std::uint32_t GetWidth() const { return Instancing::s_ConstDataTypeWidth[GetDataType()] * count; }
        std::uint32_t GetEnd() const { return offset + GetWidth(); }
    };

    // Null when the type is refused, a field does not fit, or the slot is taken.
    const Constant* NewConstant(std::int32_t name, int bufferIndex, ShaderParamType type, int rows, int columns,
                                int stride, int offset, Object* context);
    void CombineBuiltin(int first, int second, int combined);
    void Clear() { m_Constants.clear(); }

    const dynamic_array<Constant>& GetConstants() const { return m_Constants; }

    template <class TArgs>
    void FillInstanceBufferDispatchConstants(void* const* buffers, std::uint32_t first, std::uint32_t count,
                                             const ShaderPropertySheet* material, const TArgs& args) const;

    InstancingProps() = default;
    // A view of constants stored elsewhere (a fill job's copy in its own block).
    InstancingProps(Constant* first, Constant* last) { m_Constants.assign_external(first, last); }

private:
    dynamic_array<Constant> m_Constants{kMemGfxDevice};
};

class InstancingBatcher
{
public:
    enum PropertyType : std::uint8_t
    {
        kScalar = 0,
        kVector = 1,
        kMatrix = 2,
        kUniform = 3,
    };
    // The renderer type's mesh look-up for one node: false when there is nothing to draw.
    typedef bool (*ExtractFunc)(const void* rendererData, ShaderChannelMask channels, int subMesh,
                                InstancingDrawBuffers& buffers, DrawBuffersRange& range, int& extra0, int& extra1);

    InstancingBatcher() = default;
    void Reset();
    void BuildFrom(const Quellform::SubPrograms& programs, Object* context);
    void BuildFrom(const GpuProgramParameters* const* params, unsigned count, Object* context);

    int FindOrAddConstantBuffer(CbKey key);
    void RegisterInstancingProperty(const InstancingProps::Constant* constant);
    void FindCBUpperBoundKonsts();
    bool IsInstanceable(const ShaderPropertySheet& sheet) const;

    void RenderInstances(const RenderNodeQueue& queue, const BatchInstanceData* instances, unsigned count,
                         ShaderChannelMask channels, ExtractFunc extract);
    void RenderInstances(const ShaderPropertySheet& instanceData, const InstancingDrawBuffers& buffers,
                         const DrawBuffersRange& range, ShaderChannelMask channels);

    // keys: the current bindings, rewritten to the mapped sizes in use-buffer-size mode.
    void MapConstantBuffers(GfxDevice& device, void** pointers, CbKey* keys, std::size_t* sizes,
                            unsigned instances) const;
    void RestoreConstantBufferBindings(GfxDevice& device, const CbKey* keys) const;
    bool SetupForShaderWarmup();

    // Schedules one job that fills slots 0 to count - 1 of the mapped buffers with instances
    // first to first + count - 1 and sets the fence. The job owns copies of the layout, the
    // buffer pointers and the instances (a reference on the instance sheet in the draw-API
    // form); it reads the node queue, the nodes' sheets and the material sheet, which the
    // caller keeps alive until the fence completes. Without a job queue the fill runs at once
    // and the fence stays empty.
    template <class TArgs>
    void FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, std::uint32_t first, std::uint32_t count,
                                   const TArgs& args) const;

    void SetMaterialSheet(const ShaderPropertySheet* sheet) { m_MaterialSheet = sheet; }
    bool GetUseBufferSize() const { return m_UseBufferSize; }
    std::uint32_t GetMaxInstanceCount() const { return m_MaxInstanceCount; }
    std::uint32_t GetBuiltinMask() const { return m_BuiltinMask; }
    const dynamic_array<CbKey>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const dynamic_array<int>& GetUpperBounds() const { return m_UpperBounds; }
    const InstancingProps& GetProps() const { return m_Props; }
    // kUniform + 1 when the id is not used.
    int GetPropertyKind(std::int32_t id) const;

private:
    template <class TArgs>
    void Fill(GfxDevice& device, JobFence& fence, void* const* pointers, std::uint32_t first, std::uint32_t count,
              const TArgs& args, const RenderNodeQueue* queue) const;

    bool m_UseBufferSize = false;
    std::uint32_t m_MaxInstanceCount = 0xFFFFFFFFu;
    std::uint32_t m_BuiltinMask = 0;
    const ShaderPropertySheet* m_MaterialSheet = nullptr;
    dynamic_array<std::pair<std::int32_t, PropertyType>> m_PropertyKinds{kMemGfxDevice};
    dynamic_array<CbKey> m_ConstantBuffers{kMemGfxDevice};
    dynamic_array<int> m_UpperBounds{kMemGfxDevice};
    InstancingProps m_Props;
};
