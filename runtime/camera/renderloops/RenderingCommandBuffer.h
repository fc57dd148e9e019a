#pragma once
// A rendering command buffer: a list of rendering commands that scripts record once and the
// engine replays later, at a camera or light event, from the scriptable pipeline's context,
// or at once. Recording appends each command to one byte stream (the format is in
// RenderingCommandBufferStream.h) after registering what it names: materials, textures and
// render textures go into resolvers by instance ID (they are looked up again when the buffer
// runs), renderers and meshes to draw become registered nodes, the property sheets of draws
// are copied into sheets the buffer owns, and GPU fences are held by a reference.
//
// Counted: the creator holds the first reference, each events context that lists the buffer
// one more; the last Release destroys it under the label it was made with. Main thread; a
// buffer is never recorded while it runs.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/camera/renderloops/PPtrResolver.h"
#include "runtime/camera/renderloops/RenderTextureParam.h"
#include "runtime/camera/renderloops/RenderingCommandBufferStream.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector2f.h"
#include "runtime/utilities/GrowableBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class ComputeShader;
class Material;
class Mesh;
class Renderer;
class RenderTexture;
class ShaderPropertySheet;
class Texture;
struct RenderTextureDesc;
enum CubemapFace : std::int32_t;
enum DepthBufferFormat : std::int32_t;
enum RenderTextureFormat : std::int32_t;
enum RenderTextureMemoryless : std::int32_t;
enum RenderTextureReadWrite : std::int32_t;
enum ShadowSamplingMode : std::int32_t;
enum TextureFilterMode : std::int32_t;

// What a registered node resolves to when the buffer runs.
enum NodeResolveFlags : std::uint32_t
{
    kNodeResolveNone = 0,
    kNodeResolveInstanced = 1, // drawn by DrawMeshInstanced: the material must enable instancing
};

// A renderer or a mesh a draw command names, with the material slot it draws with.
struct RenderingCommandBufferNode
{
    std::int32_t rendererInstanceID = 0; // 0 for none
    std::int32_t meshInstanceID = 0;     // 0 for none
    std::uint32_t materialIndex = 0;
    std::uint32_t flags = kNodeResolveNone;
};

class RenderingCommandBuffer
{
public:
    static constexpr std::size_t kInitialStreamCapacity = 256;
    static constexpr std::size_t kStreamGrowStep = 8192;

    explicit RenderingCommandBuffer(MemLabelId label);
    // A copy of the other's stream, lists and name, sharing its property sheets and fences (one
    // more reference on each). Buffers are copied only while they are not running.
    RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& other);
    ~RenderingCommandBuffer();
    RenderingCommandBuffer(const RenderingCommandBuffer&) = delete;
    RenderingCommandBuffer& operator=(const RenderingCommandBuffer&) = delete;

    // A new buffer allocated under the label, holding one reference.
    static RenderingCommandBuffer* Create(MemLabelId label);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last destroys the buffer under its label.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Forgets every command and everything they registered (sheets and fences are released);
    // the name stays.
    void ClearCommands();

    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name) { m_Name = name; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // ---- Draws ----
    void AddDrawRenderer(Renderer* renderer, Material* material, int subMeshIndex, int shaderPass);
    void AddDrawMesh(const Matrix4x4f& matrix, Mesh* mesh, Material* material, int subMeshIndex, int shaderPass,
                     const ShaderPropertySheet* properties);
    void AddDrawProcedural(const Matrix4x4f& matrix, Material* material, int shaderPass, GfxPrimitiveType topology,
                           int vertexCount, int instanceCount, const ShaderPropertySheet* properties);
    void AddDrawProceduralIndirect(const Matrix4x4f& matrix, Material* material, int shaderPass,
                                   GfxPrimitiveType topology, ComputeBufferID argsBuffer, int argsOffset,
                                   const ShaderPropertySheet* properties);
    // The matrices (and the properties' values) are copied into an instance-data sheet.
    void AddDrawMeshInstanced(Mesh* mesh, int subMeshIndex, Material* material, int shaderPass,
                              const Matrix4x4f* matrices, std::size_t count, const ShaderPropertySheet* properties);
    void AddDrawMeshInstancedIndirect(Mesh* mesh, int subMeshIndex, Material* material, int shaderPass,
                                      ComputeBufferID argsBuffer, int argsOffset, const ShaderPropertySheet* properties);

    // ---- Compute ----
    // A negative byte count is refused with an error; null data records zeros.
    void AddSetComputeValueParam(ComputeShader* shader, const Quellform::FastPropertyName& name, int byteCount,
                                 const void* data);
    void AddSetComputeTextureParam(ComputeShader* shader, unsigned kernel, const Quellform::FastPropertyName& name,
                                   const RenderTextureParam& texture);
    void AddSetComputeBufferParam(ComputeShader* shader, unsigned kernel, const Quellform::FastPropertyName& name,
                                  ComputeBufferID buffer);
    void AddDispatchCompute(ComputeShader* shader, unsigned kernel, int x, int y, int z);
    void AddDispatchCompute(ComputeShader* shader, unsigned kernel, ComputeBufferID args, unsigned argsOffset);
    void AddCopyCounterValue(ComputeBuffer* source, ComputeBuffer* destination, unsigned destinationOffset);
    void AddGenerateMips(RenderTexture* texture);

    // ---- Targets ----
    void AddSetRenderTarget(const RenderTextureParam& target, int mipLevel, CubemapFace face, int depthSlice);
    // More than 8 colour targets, or a negative count, is refused with an error.
    void AddSetRenderTarget(int colorCount, const RenderTextureParam* colors, const RenderTextureParam& depth,
                            int mipLevel, CubemapFace face, int depthSlice);
    void AddSetRandomWriteTargetTexture(int slot, const RenderTextureParam& target);
    void AddSetRandomWriteTargetBuffer(int slot, ComputeBuffer* buffer, bool preserveCounterValue);
    void AddClearRandomWriteTargets();
    void AddViewport(const RectT<int>& rect);
    void AddCopyTexture(const RenderTextureParam& source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                        int sourceWidth, int sourceHeight, const RenderTextureParam& destination,
                        int destinationElement, int destinationMip, int destinationX, int destinationY, int mode);
    void AddBlitRenderTarget(const RenderTextureParam& source, const RenderTextureParam& destination,
                             Material* material, int shaderPass, const Vector2f& scale, const Vector2f& offset);
    void AddClearRenderTarget(GfxClearFlags flags, const ColorRGBAf& color, float depth, unsigned stencil);
    void AddGetTempRT(const Quellform::FastPropertyName& name, const RenderTextureDesc& desc, TextureFilterMode filter);
    void AddGetTempRT(const Quellform::FastPropertyName& name, int width, int height, RenderTextureFormat format,
                      DepthBufferFormat depthFormat, TextureFilterMode filter, RenderTextureReadWrite readWrite,
                      int antiAliasing, bool enableRandomWrite, RenderTextureMemoryless memoryless,
                      bool useDynamicScale);
    void AddGetTempRTArray(const Quellform::FastPropertyName& name, int width, int height, int slices,
                           RenderTextureFormat format, DepthBufferFormat depthFormat, TextureFilterMode filter,
                           RenderTextureReadWrite readWrite, int antiAliasing, bool enableRandomWrite,
                           bool useDynamicScale);
    void AddReleaseTempRT(const Quellform::FastPropertyName& name);
    void AddSetShadowSamplingMode(const RenderTextureParam& target, ShadowSamplingMode mode);

    // ---- Global state ----
    void AddSetGlobalFloat(const Quellform::FastPropertyName& name, float value);
    void AddSetGlobalVector(const Quellform::FastPropertyName& name, const Vector4f& value);
    void AddSetGlobalMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value);
    void AddSetGlobalTexture(const Quellform::FastPropertyName& name, const RenderTextureParam& texture);
    void AddSetGlobalBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer);
    // The values are copied; a negative count is refused with an error, null values record zeros.
    void AddSetGlobalFloatArray(const Quellform::FastPropertyName& name, const float* values, int count);
    void AddSetGlobalVectorArray(const Quellform::FastPropertyName& name, const Vector4f* values, int count);
    void AddSetGlobalMatrixArray(const Quellform::FastPropertyName& name, const Matrix4x4f* values, int count);
    void AddSetShaderKeyword(int keywordIndex, bool enable);
    // Either may be null.
    void AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection);
    void AddSetGlobalDepthBias(float bias, float slopeBias);

    // ---- Synchronisation, profiling and plug-ins ----
    // Nothing for a null fence; otherwise the buffer holds a reference until it is cleared.
    void AddCreateGPUFence(GPUFenceInternals* fence, SynchronisationStage stage);
    void AddWaitOnGPUFence(GPUFenceInternals* fence, SynchronisationStage stage);
    void AddBeginSample(profiling::Marker* marker);
    void AddEndSample(profiling::Marker* marker);
    // What the script binding of plug-in events appends.
    void AddIssuePluginEvent(GfxCustomMarkerCallback* callback, int eventID);
    void AddIssuePluginEventAndData(GfxCustomMarkerDataCallback* callback, int eventID, void* data);
    void AddIssueCustomBlit(GfxCustomMarkerDataCallback* callback, unsigned command, const RenderTextureParam& source,
                            const RenderTextureParam& destination, unsigned userValue0, unsigned userValue1);
    // Records the texture's device handle (0 without a texture).
    void AddIssueCustomTextureUpdate(GfxCustomMarkerDataCallback* callback, const Texture* texture,
                                     unsigned userValue);

    // ---- Registration ----
    // The node's index.
    int RegisterNode(Renderer* renderer, unsigned materialIndex, Mesh* mesh, NodeResolveFlags flags);
    // -1 for null; otherwise the index of an owned copy (allocated under the buffer's label).
    int RegisterPropertySheet(const ShaderPropertySheet* sheet);
    // The index of a new empty owned sheet.
    int RegisterPropertySheet();

    // ---- What was recorded ----
    const std::uint8_t* GetCommandData() const { return m_Commands.GetData(); }
    std::size_t GetCommandSize() const { return m_Commands.GetSize(); }
    std::size_t GetCommandCapacity() const { return m_Commands.GetCapacity(); }
    bool IsEmpty() const { return m_Commands.GetSize() == 0; }
    const dynamic_array<ShaderPropertySheet*>& GetPropertySheets() const { return m_PropertySheets; }
    const dynamic_array<RenderingCommandBufferNode>& GetNodes() const { return m_Nodes; }
    const PPtrResolver<Texture>& GetTextureResolver() const { return m_Textures; }
    const PPtrResolver<Material>& GetMaterialResolver() const { return m_Materials; }
    const PPtrResolver<RenderTexture>& GetRenderTextureResolver() const { return m_RenderTextures; }
    const dynamic_array<GPUFenceInternals*>& GetFences() const { return m_Fences; }

private:
    // Appends the command ID at the next 4-byte boundary and the payload at its alignment,
    // with room for extraBytes after it; returns that room.
    template <typename Payload>
    std::uint8_t* AppendCommand(RenderCommandType id, const Payload& payload, std::size_t extraBytes = 0);
    // Payload followed by bytes copied from data (zeros when data is null).
    template <typename Payload>
    void AppendCommandWithData(RenderCommandType id, const Payload& payload, const void* data, std::size_t bytes);
    void AddFenceCommand(RenderCommandType id, GPUFenceInternals* fence, SynchronisationStage stage);
    template <typename T>
    void AddGlobalArray(RenderCommandType id, const Quellform::FastPropertyName& name, const T* values, int count);
    void ReleaseSheetsAndFences();

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    GrowableBuffer m_Commands;
    dynamic_array<ShaderPropertySheet*> m_PropertySheets;
    dynamic_array<RenderingCommandBufferNode> m_Nodes;
    PPtrResolver<Texture> m_Textures;
    PPtrResolver<Material> m_Materials;
    PPtrResolver<RenderTexture> m_RenderTextures;
    core::string m_Name;
    dynamic_array<GPUFenceInternals*> m_Fences;
};
