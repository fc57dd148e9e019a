/*
 * Records rendering commands into one growable byte stream, m_Commands, for playback when the
 * buffer runs. Each command is a 4-byte type word, zero padding when an 8-byte-aligned payload
 * needs it, the payload struct, and optionally trailing array data. Payloads refer to objects
 * through side tables: the m_Textures, m_Materials and m_RenderTextures resolvers, the m_Nodes
 * array, property sheets owned by the buffer, and fences it holds a reference to. ClearCommands
 * empties the stream and every table together, and the last Release deletes the buffer with the
 * label it was created under.
 */
#include "runtime/camera/renderloops/RenderingCommandBuffer.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/gfxdevice/Instancing.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/ComputeShaderStandIn.h"
#include "runtime/shaders/Material.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Every temporary render texture a script asks for by size.
constexpr std::uint32_t kScriptTemporaryRTFlags = 0x82;

// Sub-mesh and pass indices are stored in 16 bits: an index outside that range stays out of
// range (and so is refused when the buffer runs) instead of wrapping onto a valid one, or onto
// -1, which means every pass.
std::int16_t ToInt16(int value)
{
    // Clamping keeps out-of-range indices distinguishable: 40000 becomes 32767 and -40000 becomes
    // -32768, whereas a plain cast of 65535 would give -1.
    return static_cast<std::int16_t>(
        std::clamp(value, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                   static_cast<int>(std::numeric_limits<std::int16_t>::max())));
}

// A null object maps to 0, the same convention PPtrResolver::Put uses, so a null pointer and a
// missing entry look alike when the buffer runs.
std::int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// Returns true, after logging, only for a negative count, and the caller then drops the whole
// command; a count of zero passes.
bool RefuseNegativeCount(int count)
{
    if (count >= 0)
        return false;
    ErrorString(Format("Command buffer: negative count (%d); command not recorded.", count).c_str());
    return true;
}

// Copies the description field by field into the stream form, so the recorded payload holds its
// own values and later changes to the caller's description have no effect.
RenderCommandTextureDesc ToStream(const RenderTextureDesc& d)
{
    RenderCommandTextureDesc out;
    out.width = d.width;
    out.height = d.height;
    out.antiAliasing = d.antiAliasing;
    out.volumeDepth = d.volumeDepth;
    out.bindMS = d.bindMS;
    out.colorFormat = d.colorFormat;
    out.depthFormat = d.depthFormat;
    out.dimension = d.dimension;
    out.shadowSamplingMode = d.shadowSamplingMode;
    out.vrUsage = d.vrUsage;
    out.flags = d.flags;
    out.memoryless = d.memoryless;
    return out;
}

// Starts from the base script flags and adds sRGB for every mode except linear; e.g. a non-linear
// mode with no random write and no dynamic scale yields the base flags plus kRTCreateSRGB only.
std::uint32_t ScriptTemporaryRTFlags(RenderTextureReadWrite readWrite, bool enableRandomWrite, bool useDynamicScale)
{
    std::uint32_t flags = kScriptTemporaryRTFlags;
    if (readWrite != kRTReadWriteLinear)
        flags |= kRTCreateSRGB;
    if (enableRandomWrite)
        flags |= kRTCreateRandomWrite;
    if (useDynamicScale)
        flags |= kRTCreateDynamicallyScalable;
    return flags;
}
} // namespace

// ---- Lifecycle ------------------------------------------------------------------------

RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label)
    : m_Label(label), m_Commands(label, kInitialStreamCapacity, kStreamGrowStep), m_PropertySheets(label),
      m_Nodes(label), m_Textures(label), m_Materials(label), m_RenderTextures(label),
      m_Name("Unnamed command buffer", label), m_Fences(label)
{
}

// The command bytes are copied from other, and the side tables are rebuilt under the given label;
// property sheet and fence pointers are shared with other, not duplicated, which is why the loops
// below add references.
RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& other)
    : m_Label(label), m_Commands(other.m_Commands), m_PropertySheets(other.m_PropertySheets, label),
      m_Nodes(other.m_Nodes, label), m_Textures(label, other.m_Textures), m_Materials(label, other.m_Materials),
      m_RenderTextures(label, other.m_RenderTextures), m_Name(other.m_Name.c_str(), other.m_Name.size(), label),
      m_Fences(other.m_Fences, label)
{
    // Each buffer holds its own reference to every shared sheet and fence, so either buffer can
    // clear or be destroyed first without freeing objects the other still uses.
    for (ShaderPropertySheet* sheet : m_PropertySheets)
        sheet->AddRef();
    for (GPUFenceInternals* fence : m_Fences)
        fence->AddRef();
}

// Clearing releases this buffer's references to its sheets and fences before the members go away.
RenderingCommandBuffer::~RenderingCommandBuffer()
{
    ClearCommands();
}

// The label is passed both to the allocation and to the constructor, which stores it in m_Label so
// that Release can later free the buffer with the same label.
RenderingCommandBuffer* RenderingCommandBuffer::Create(MemLabelId label)
{
    return PLX_NEW(RenderingCommandBuffer, label)(label);
}

void RenderingCommandBuffer::Release()
{
    // fetch_sub returns the previous count, so only the caller that drops it from 1 to 0 deletes;
    // acq_rel makes the other releasers' writes visible before deletion.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is copied to a local first because m_Label is gone once the object is deleted.
    const MemLabelId label = m_Label;
    RenderingCommandBuffer* self = this;
    PLX_DELETE(self, label);
}

// Drops the one reference the buffer holds per entry, then empties the lists, so a second call
// releases nothing twice.
void RenderingCommandBuffer::ReleaseSheetsAndFences()
{
    for (ShaderPropertySheet* sheet : m_PropertySheets)
        sheet->Release();
    m_PropertySheets.clear();
    for (GPUFenceInternals* fence : m_Fences)
        fence->Release();
    m_Fences.clear();
}

// Commands store indices into the nodes, resolvers and sheet list, so all of them are emptied
// together with the stream; keeping any table while clearing the stream, or the reverse, would
// leave indices that point at the wrong entries.
void RenderingCommandBuffer::ClearCommands()
{
    m_Commands.Clear();
    m_Nodes.clear();
    m_Textures.Clear();
    m_Materials.Clear();
    m_RenderTextures.Clear();
    ReleaseSheetsAndFences();
}

// ---- Appending ------------------------------------------------------------------------

template <typename Payload>
std::uint8_t* RenderingCommandBuffer::AppendCommand(RenderCommandType id, const Payload& payload,
                                                    std::size_t extraBytes)
{
    static_assert(alignof(Payload) == 4 || alignof(Payload) == 8, "payloads are 4- or 8-byte aligned");
    // Rounds the current size up to a multiple of 4, e.g. 10 becomes 12 and 12 stays 12; the type
    // word is placed at that position.
    const std::size_t position = (m_Commands.GetSize() + 3) & ~static_cast<std::size_t>(3);
    // A pointer payload starts at the next 8-byte boundary after the ID.
    const std::size_t gap = alignof(Payload) == 8 && (position & 7) == 0 ? 4 : 0;
    // Worked example: at position 16 the gap is 4, so the ID fills 16–19, zeros fill 20–23 and the
    // payload starts at 24; at position 12 the payload follows the ID at 16 with no gap.
    std::uint8_t* at = m_Commands.Append(4, 4 + gap + sizeof(Payload) + extraBytes);
    const std::int32_t word = id;
    std::memcpy(at, &word, 4);
    if (gap != 0)
        std::memset(at + 4, 0, gap);
    std::memcpy(at + 4 + gap, &payload, sizeof(Payload));
    // Returns the first byte after the payload, where the caller writes its extraBytes of trailing
    // data.
    return at + 4 + gap + sizeof(Payload);
}

template <typename Payload>
void RenderingCommandBuffer::AppendCommandWithData(RenderCommandType id, const Payload& payload, const void* data,
                                                   std::size_t bytes)
{
    // Trailing data is copied into the stream, so the caller's array may be freed once this
    // returns.
    std::uint8_t* room = AppendCommand(id, payload, bytes);
    if (bytes == 0)
        return;
    // With null data and a nonzero size the room is zero-filled, so the stream holds no
    // uninitialised bytes; a size of zero appends only the command.
    if (data != nullptr)
        std::memcpy(room, data, bytes);
    else
        std::memset(room, 0, bytes);
}

// ---- Registration ---------------------------------------------------------------------

int RenderingCommandBuffer::RegisterNode(Renderer* renderer, unsigned materialIndex, Mesh* mesh,
                                         NodeResolveFlags flags)
{
    // Every call appends a new node, even for a renderer or mesh already registered; the renderer
    // and mesh are kept by instance ID and resolved again when the buffer runs.
    RenderingCommandBufferNode node;
    node.rendererInstanceID = InstanceIDOf(renderer);
    node.meshInstanceID = InstanceIDOf(mesh);
    node.materialIndex = materialIndex;
    node.flags = flags;
    m_Nodes.push_back(node);
    return static_cast<int>(m_Nodes.size() - 1);
}

// A null sheet yields -1, meaning no per-draw properties; otherwise the buffer stores a new sheet
// built from the caller's and owns it until ReleaseSheetsAndFences.
int RenderingCommandBuffer::RegisterPropertySheet(const ShaderPropertySheet* sheet)
{
    if (sheet == nullptr)
        return -1;
    m_PropertySheets.push_back(PLX_NEW(ShaderPropertySheet, m_Label)(m_Label, *sheet));
    return static_cast<int>(m_PropertySheets.size() - 1);
}

// Always returns a valid index to a new empty sheet, which the caller fills itself.
int RenderingCommandBuffer::RegisterPropertySheet()
{
    m_PropertySheets.push_back(PLX_NEW(ShaderPropertySheet, m_Label)(m_Label));
    return static_cast<int>(m_PropertySheets.size() - 1);
}

// ---- Draws ----------------------------------------------------------------------------

void RenderingCommandBuffer::AddDrawRenderer(Renderer* renderer, Material* material, int subMeshIndex,
                                             int shaderPass)
{
    // The node's material index is the m_Materials entry just added, and the node carries the
    // renderer but no mesh.
    RenderCommandDrawRenderer p;
    p.material = m_Materials.Put(material);
    p.subMesh = ToInt16(subMeshIndex);
    p.pass = ToInt16(shaderPass);
    // Sub-mesh and pass go through ToInt16 above, so values beyond 16 bits stay out of range
    // rather than wrapping.
    p.node = RegisterNode(renderer, static_cast<unsigned>(p.material), nullptr, kNodeResolveNone);
    AppendCommand(kRenderCommandDrawRenderer, p);
}

void RenderingCommandBuffer::AddDrawMesh(const Matrix4x4f& matrix, Mesh* mesh, Material* material, int subMeshIndex,
                                         int shaderPass, const ShaderPropertySheet* properties)
{
    // The sheet is registered first; p.sheet is -1 when no properties are given. The node carries
    // the mesh and no renderer.
    RenderCommandDrawMesh p;
    p.matrix = matrix;
    p.sheet = RegisterPropertySheet(properties);
    p.material = m_Materials.Put(material);
    p.subMesh = ToInt16(subMeshIndex);
    p.pass = ToInt16(shaderPass);
    p.node = RegisterNode(nullptr, static_cast<unsigned>(p.material), mesh, kNodeResolveNone);
    AppendCommand(kRenderCommandDrawMesh, p);
}

void RenderingCommandBuffer::AddDrawProcedural(const Matrix4x4f& matrix, Material* material, int shaderPass,
                                               GfxPrimitiveType topology, int vertexCount, int instanceCount,
                                               const ShaderPropertySheet* properties)
{
    // No node is registered here, and the pass, vertex count and instance count are stored as
    // given, without 16-bit clamping.
    RenderCommandDrawProcedural p;
    p.matrix = matrix;
    p.sheet = RegisterPropertySheet(properties);
    p.material = m_Materials.Put(material);
    p.pass = shaderPass;
    p.topology = topology;
    p.vertexCount = vertexCount;
    p.instanceCount = instanceCount;
    AppendCommand(kRenderCommandDrawProcedural, p);
}

void RenderingCommandBuffer::AddDrawProceduralIndirect(const Matrix4x4f& matrix, Material* material, int shaderPass,
                                                       GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                                       int argsOffset, const ShaderPropertySheet* properties)
{
    // The arguments buffer is stored by its ID, so the buffer itself is looked up when the command
    // runs.
    RenderCommandDrawProceduralIndirect p;
    p.matrix = matrix;
    p.sheet = RegisterPropertySheet(properties);
    p.material = m_Materials.Put(material);
    p.pass = shaderPass;
    p.topology = topology;
    p.argsBuffer = argsBuffer.m_ID;
    p.argsOffset = argsOffset;
    AppendCommand(kRenderCommandDrawProceduralIndirect, p);
}

void RenderingCommandBuffer::AddDrawMeshInstanced(Mesh* mesh, int subMeshIndex, Material* material, int shaderPass,
                                                  const Matrix4x4f* matrices, std::size_t count,
                                                  const ShaderPropertySheet* properties)
{
    // Instanced draws always get a fresh sheet (never -1), which PrepareSourceInstanceData fills
    // from the matrices and the optional properties; the sheet is indexed right after
    // registration, while the index is known to be valid.
    RenderCommandDrawMeshInstanced p;
    p.sheet = RegisterPropertySheet();
    PrepareSourceInstanceData(*m_PropertySheets[p.sheet], matrices, count, properties);
    p.material = m_Materials.Put(material);
    p.subMesh = ToInt16(subMeshIndex);
    p.pass = ToInt16(shaderPass);
    // kNodeResolveInstanced marks this node apart from the nodes the other draws register with
    // kNodeResolveNone.
    p.node = RegisterNode(nullptr, static_cast<unsigned>(p.material), mesh, kNodeResolveInstanced);
    AppendCommand(kRenderCommandDrawMeshInstanced, p);
}

void RenderingCommandBuffer::AddDrawMeshInstancedIndirect(Mesh* mesh, int subMeshIndex, Material* material,
                                                          int shaderPass, ComputeBufferID argsBuffer, int argsOffset,
                                                          const ShaderPropertySheet* properties)
{
    // Unlike the direct instanced draw, this one uses the caller's properties as they stand (or
    // -1), and its node is registered with kNodeResolveNone.
    RenderCommandDrawMeshInstancedIndirect p;
    p.sheet = RegisterPropertySheet(properties);
    p.material = m_Materials.Put(material);
    p.subMesh = ToInt16(subMeshIndex);
    p.pass = ToInt16(shaderPass);
    p.argsBuffer = argsBuffer.m_ID;
    p.argsOffset = argsOffset;
    p.node = RegisterNode(nullptr, static_cast<unsigned>(p.material), mesh, kNodeResolveNone);
    AppendCommand(kRenderCommandDrawMeshInstancedIndirect, p);
}

// ---- Compute --------------------------------------------------------------------------

void RenderingCommandBuffer::AddSetComputeValueParam(ComputeShader* shader, const Quellform::FastPropertyName& name,
                                                     int byteCount, const void* data)
{
    // A negative byte count is refused before anything is recorded; otherwise the value bytes are
    // copied after the payload, or zero-filled when data is null.
    if (RefuseNegativeCount(byteCount))
        return;
    RenderCommandSetComputeValueParam p;
    p.computeShader = InstanceIDOf(shader);
    p.name = name.index;
    p.byteCount = byteCount;
    AppendCommandWithData(kRenderCommandSetComputeValueParam, p, data, static_cast<std::size_t>(byteCount));
}

void RenderingCommandBuffer::AddSetComputeTextureParam(ComputeShader* shader, unsigned kernel,
                                                       const Quellform::FastPropertyName& name,
                                                       const RenderTextureParam& texture)
{
    // All three ways of naming the texture are recorded, the instance ID inline rather than
    // through a resolver, and which one applies is decided when the buffer runs.
    RenderCommandSetComputeTextureParam p;
    p.computeShader = InstanceIDOf(shader);
    p.kernel = kernel;
    p.name = name.index;
    p.textureInstanceID = texture.instanceID;
    p.builtinType = texture.type;
    p.temporaryName = texture.name.index;
    AppendCommand(kRenderCommandSetComputeTextureParam, p);
}

void RenderingCommandBuffer::AddSetComputeBufferParam(ComputeShader* shader, unsigned kernel,
                                                      const Quellform::FastPropertyName& name, ComputeBufferID buffer)
{
    // The compute buffer is kept only by its ID.
    RenderCommandSetComputeBufferParam p;
    p.computeShader = InstanceIDOf(shader);
    p.kernel = kernel;
    p.name = name.index;
    p.buffer = buffer.m_ID;
    AppendCommand(kRenderCommandSetComputeBufferParam, p);
}

void RenderingCommandBuffer::AddDispatchCompute(ComputeShader* shader, unsigned kernel, int x, int y, int z)
{
    // Both dispatch overloads share one payload: this direct form leaves the arguments buffer ID
    // and offset 0, e.g. (8, 8, 1) thread groups are stored as given.
    const RenderCommandDispatchCompute p = {InstanceIDOf(shader), kernel, x, y, z, 0, 0};
    AppendCommand(kRenderCommandDispatchCompute, p);
}

void RenderingCommandBuffer::AddDispatchCompute(ComputeShader* shader, unsigned kernel, ComputeBufferID args,
                                                unsigned argsOffset)
{
    // The indirect form zeroes the group counts and records the arguments buffer ID and offset
    // instead.
    const RenderCommandDispatchCompute p = {InstanceIDOf(shader), kernel, 0, 0, 0, args.m_ID, argsOffset};
    AppendCommand(kRenderCommandDispatchCompute, p);
}

void RenderingCommandBuffer::AddCopyCounterValue(ComputeBuffer* source, ComputeBuffer* destination,
                                                 unsigned destinationOffset)
{
    // Both buffers are stored as raw pointers, with no reference taken and no instance ID lookup.
    const RenderCommandCopyCounterValue p = {source, destination, destinationOffset, 0};
    AppendCommand(kRenderCommandCopyCounterValue, p);
}

void RenderingCommandBuffer::AddGenerateMips(RenderTexture* texture)
{
    // The texture is stored by instance ID, 0 for null.
    const RenderCommandGenerateMips p = {InstanceIDOf(texture)};
    AppendCommand(kRenderCommandGenerateMips, p);
}

// ---- Targets --------------------------------------------------------------------------

void RenderingCommandBuffer::AddSetRenderTarget(const RenderTextureParam& target, int mipLevel, CubemapFace face,
                                                int depthSlice)
{
    // An entry is appended to m_RenderTextures even when the instance ID is 0, so each target
    // command owns one resolver slot.
    RenderCommandSetRenderTarget p;
    p.rt = m_RenderTextures.PutInstanceID(target.instanceID);
    p.builtinType = target.type;
    p.name = target.name.index;
    p.mipLevel = mipLevel;
    p.cubeFace = face;
    p.depthSlice = depthSlice;
    AppendCommand(kRenderCommandSetRenderTarget, p);
}

void RenderingCommandBuffer::AddSetRenderTarget(int colorCount, const RenderTextureParam* colors,
                                                const RenderTextureParam& depth, int mipLevel, CubemapFace face,
                                                int depthSlice)
{
    // A negative count is refused here and a count above kMaxRenderCommandColorTargets just below;
    // zero is accepted and sets only the depth target.
    if (RefuseNegativeCount(colorCount))
        return;
    if (colorCount > kMaxRenderCommandColorTargets)
    {
        ErrorString(Format("Command buffer: %d color targets given, at most %d are supported; command not recorded.",
                           colorCount, kMaxRenderCommandColorTargets)
                        .c_str());
        return;
    }
    RenderCommandSetRenderTargetMulti p = {};
    p.colorCount = colorCount;
    // Example: with colorCount 2, slots 0 and 1 get resolver entries, while the remaining slots
    // keep ID and type 0 from the zero initialisation and get name -1, meaning no temporary.
    for (int i = 0; i < kMaxRenderCommandColorTargets; ++i)
    {
        if (i < colorCount)
        {
            p.colorRT[i] = m_RenderTextures.PutInstanceID(colors[i].instanceID);
            p.colorType[i] = colors[i].type;
            p.colorName[i] = colors[i].name.index;
        }
        else
            p.colorName[i] = -1;
    }
    // The depth target always takes one more resolver entry, so two colour targets add three
    // entries in all.
    p.depthRT = m_RenderTextures.PutInstanceID(depth.instanceID);
    p.depthType = depth.type;
    p.depthName = depth.name.index;
    p.mipLevel = mipLevel;
    p.cubeFace = face;
    p.depthSlice = depthSlice;
    AppendCommand(kRenderCommandSetRenderTargetMulti, p);
}

void RenderingCommandBuffer::AddSetRandomWriteTargetTexture(int slot, const RenderTextureParam& target)
{
    // Only the instance ID of the target is recorded; its built-in type and temporary name are not
    // stored for this command.
    const RenderCommandSetRandomWriteTargetTexture p = {slot, m_RenderTextures.PutInstanceID(target.instanceID)};
    AppendCommand(kRenderCommandSetRandomWriteTargetTexture, p);
}

void RenderingCommandBuffer::AddSetRandomWriteTargetBuffer(int slot, ComputeBuffer* buffer, bool preserveCounterValue)
{
    // The buffer is stored as a raw pointer, and the flag as one byte followed by three zero
    // bytes.
    const RenderCommandSetRandomWriteTargetBuffer p = {slot, static_cast<std::uint8_t>(preserveCounterValue ? 1 : 0),
                                                       {0, 0, 0}, buffer};
    AppendCommand(kRenderCommandSetRandomWriteTargetBuffer, p);
}

void RenderingCommandBuffer::AddClearRandomWriteTargets()
{
    // This command has no payload, so only the 4-byte type word is appended and AppendCommand's
    // gap handling is not needed.
    const std::int32_t word = kRenderCommandClearRandomWriteTargets;
    std::memcpy(m_Commands.Append(4, 4), &word, 4);
}

void RenderingCommandBuffer::AddViewport(const RectT<int>& rect)
{
    // The rectangle is copied field by field into the payload.
    const RenderCommandSetViewport p = {rect.x, rect.y, rect.width, rect.height};
    AppendCommand(kRenderCommandSetViewport, p);
}

void RenderingCommandBuffer::AddCopyTexture(const RenderTextureParam& source, int sourceElement, int sourceMip,
                                            int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                            const RenderTextureParam& destination, int destinationElement,
                                            int destinationMip, int destinationX, int destinationY, int mode)
{
    // Both source and destination go through m_Textures, not m_RenderTextures, so each copy adds
    // two texture entries.
    RenderCommandCopyTexture p;
    p.sourceTexture = m_Textures.PutInstanceID(source.instanceID);
    p.sourceType = source.type;
    p.sourceName = source.name.index;
    p.sourceElement = sourceElement;
    p.sourceMip = sourceMip;
    p.sourceX = sourceX;
    p.sourceY = sourceY;
    p.sourceWidth = sourceWidth;
    p.sourceHeight = sourceHeight;
    p.destinationTexture = m_Textures.PutInstanceID(destination.instanceID);
    p.destinationType = destination.type;
    p.destinationName = destination.name.index;
    p.destinationElement = destinationElement;
    p.destinationMip = destinationMip;
    p.destinationX = destinationX;
    p.destinationY = destinationY;
    p.mode = mode;
    AppendCommand(kRenderCommandCopyTexture, p);
}

void RenderingCommandBuffer::AddBlitRenderTarget(const RenderTextureParam& source,
                                                 const RenderTextureParam& destination, Material* material,
                                                 int shaderPass, const Vector2f& scale, const Vector2f& offset)
{
    // The source goes through m_Textures and the destination through m_RenderTextures; the pass is
    // clamped to 16 bits and the pad is zeroed so the stream bytes are defined.
    RenderCommandBlit p;
    p.sourceTexture = m_Textures.PutInstanceID(source.instanceID);
    p.sourceType = source.type;
    p.sourceName = source.name.index;
    p.destinationRT = m_RenderTextures.PutInstanceID(destination.instanceID);
    p.destinationType = destination.type;
    p.destinationName = destination.name.index;
    p.material = m_Materials.Put(material);
    p.pass = ToInt16(shaderPass);
    p.pad = 0;
    p.scale[0] = scale.x;
    p.scale[1] = scale.y;
    p.offset[0] = offset.x;
    p.offset[1] = offset.y;
    AppendCommand(kRenderCommandBlit, p);
}

void RenderingCommandBuffer::AddClearRenderTarget(GfxClearFlags flags, const ColorRGBAf& color, float depth,
                                                  unsigned stencil)
{
    // Colour, flags, depth and stencil are stored as given; which of them are used is left to the
    // flags when the command runs.
    const RenderCommandClearRenderTarget p = {{color.r, color.g, color.b, color.a}, flags, depth, stencil};
    AppendCommand(kRenderCommandClearRenderTarget, p);
}

void RenderingCommandBuffer::AddGetTempRT(const Quellform::FastPropertyName& name, const RenderTextureDesc& desc,
                                          TextureFilterMode filter)
{
    // This overload takes a full description and stores 0 in the field after the filter, while the
    // script overloads below store 1 there.
    const RenderCommandGetTemporaryRT p = {name.index, ToStream(desc), filter, 0, {0, 0, 0}};
    AppendCommand(kRenderCommandGetTemporaryRT, p);
}

void RenderingCommandBuffer::AddGetTempRT(const Quellform::FastPropertyName& name, int width, int height,
                                          RenderTextureFormat format, DepthBufferFormat depthFormat,
                                          TextureFilterMode filter, RenderTextureReadWrite readWrite, int antiAliasing,
                                          bool enableRandomWrite, RenderTextureMemoryless memoryless,
                                          bool useDynamicScale)
{
    // A script request for a plain 2D texture: volume depth 1, no multisample binding, no shadow
    // sampling or VR usage, and flags from ScriptTemporaryRTFlags.
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = antiAliasing;
    desc.volumeDepth = 1;
    desc.bindMS = 0;
    desc.colorFormat = format;
    desc.depthFormat = depthFormat;
    desc.dimension = kTexDim2D;
    desc.shadowSamplingMode = kShadowSamplingNone;
    desc.vrUsage = kVRTextureUsageNone;
    desc.flags = ScriptTemporaryRTFlags(readWrite, enableRandomWrite, useDynamicScale);
    desc.memoryless = memoryless;
    const RenderCommandGetTemporaryRT p = {name.index, ToStream(desc), filter, 1, {0, 0, 0}};
    AppendCommand(kRenderCommandGetTemporaryRT, p);
}

void RenderingCommandBuffer::AddGetTempRTArray(const Quellform::FastPropertyName& name, int width, int height,
                                               int slices, RenderTextureFormat format, DepthBufferFormat depthFormat,
                                               TextureFilterMode filter, RenderTextureReadWrite readWrite,
                                               int antiAliasing, bool enableRandomWrite, bool useDynamicScale)
{
    // The array form records the slice count as the volume depth and always sets memoryless to
    // none.
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = antiAliasing;
    desc.volumeDepth = slices;
    desc.bindMS = 0;
    desc.colorFormat = format;
    desc.depthFormat = depthFormat;
    desc.dimension = kTexDim2DArray;
    desc.shadowSamplingMode = kShadowSamplingNone;
    desc.vrUsage = kVRTextureUsageNone;
    desc.flags = ScriptTemporaryRTFlags(readWrite, enableRandomWrite, useDynamicScale);
    desc.memoryless = kRTMemorylessNone;
    const RenderCommandGetTemporaryRT p = {name.index, ToStream(desc), filter, 1, {0, 0, 0}};
    AppendCommand(kRenderCommandGetTemporaryRT, p);
}

void RenderingCommandBuffer::AddReleaseTempRT(const Quellform::FastPropertyName& name)
{
    // Only the property name is recorded, so the matching temporary is found by name when the
    // command runs.
    const RenderCommandReleaseTemporaryRT p = {name.index};
    AppendCommand(kRenderCommandReleaseTemporaryRT, p);
}

void RenderingCommandBuffer::AddSetShadowSamplingMode(const RenderTextureParam& target, ShadowSamplingMode mode)
{
    // The target's instance ID goes through m_RenderTextures, and its built-in type and temporary
    // name are stored inline.
    const RenderCommandSetShadowSamplingMode p = {m_RenderTextures.PutInstanceID(target.instanceID), target.type,
                                                  target.name.index, mode};
    AppendCommand(kRenderCommandSetShadowSamplingMode, p);
}

// ---- Global state ---------------------------------------------------------------------

void RenderingCommandBuffer::AddSetGlobalFloat(const Quellform::FastPropertyName& name, float value)
{
    // Global values are keyed only by the property name's index.
    const RenderCommandSetGlobalFloat p = {name.index, value};
    AppendCommand(kRenderCommandSetGlobalFloat, p);
}

void RenderingCommandBuffer::AddSetGlobalVector(const Quellform::FastPropertyName& name, const Vector4f& value)
{
    const RenderCommandSetGlobalVector p = {name.index, value};
    AppendCommand(kRenderCommandSetGlobalVector, p);
}

void RenderingCommandBuffer::AddSetGlobalMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value)
{
    const RenderCommandSetGlobalMatrix p = {name.index, value};
    AppendCommand(kRenderCommandSetGlobalMatrix, p);
}

void RenderingCommandBuffer::AddSetGlobalTexture(const Quellform::FastPropertyName& name,
                                                 const RenderTextureParam& texture)
{
    // The texture's instance ID goes through m_Textures, while its built-in type and temporary
    // name are stored inline.
    const RenderCommandSetGlobalTexture p = {name.index, m_Textures.PutInstanceID(texture.instanceID), texture.type,
                                             texture.name.index};
    AppendCommand(kRenderCommandSetGlobalTexture, p);
}

void RenderingCommandBuffer::AddSetGlobalBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer)
{
    // The buffer is kept only by its ID.
    const RenderCommandSetGlobalBuffer p = {name.index, buffer.m_ID};
    AppendCommand(kRenderCommandSetGlobalBuffer, p);
}

template <typename T>
void RenderingCommandBuffer::AddGlobalArray(RenderCommandType id, const Quellform::FastPropertyName& name,
                                            const T* values, int count)
{
    // Negative counts are refused; the values are copied after the payload, e.g. 5 floats add 20
    // bytes, and a count of 0 adds no trailing data.
    if (RefuseNegativeCount(count))
        return;
    const RenderCommandSetGlobalArray p = {name.index, count};
    AppendCommandWithData(id, p, values, sizeof(T) * static_cast<std::size_t>(count));
}

// The three array setters differ only in the command type and element size passed to
// AddGlobalArray.
void RenderingCommandBuffer::AddSetGlobalFloatArray(const Quellform::FastPropertyName& name, const float* values,
                                                    int count)
{
    AddGlobalArray(kRenderCommandSetGlobalFloatArray, name, values, count);
}

void RenderingCommandBuffer::AddSetGlobalVectorArray(const Quellform::FastPropertyName& name, const Vector4f* values,
                                                     int count)
{
    AddGlobalArray(kRenderCommandSetGlobalVectorArray, name, values, count);
}

void RenderingCommandBuffer::AddSetGlobalMatrixArray(const Quellform::FastPropertyName& name,
                                                     const Matrix4x4f* values, int count)
{
    AddGlobalArray(kRenderCommandSetGlobalMatrixArray, name, values, count);
}

void RenderingCommandBuffer::AddSetShaderKeyword(int keywordIndex, bool enable)
{
    // The flag is stored as one byte followed by three zero bytes.
    const RenderCommandSetShaderKeyword p = {keywordIndex, static_cast<std::uint8_t>(enable ? 1 : 0), {0, 0, 0}};
    AppendCommand(kRenderCommandSetShaderKeyword, p);
}

void RenderingCommandBuffer::AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection)
{
    // A null matrix is recorded as identity with its has-flag 0, so the runner can tell a matrix
    // that was not given apart from an explicit identity.
    RenderCommandSetViewProjectionMatrices p;
    p.projection = projection != nullptr ? *projection : Matrix4x4f::identity;
    p.view = view != nullptr ? *view : Matrix4x4f::identity;
    p.hasProjection = projection != nullptr ? 1 : 0;
    p.hasView = view != nullptr ? 1 : 0;
    p.pad[0] = p.pad[1] = 0;
    AppendCommand(kRenderCommandSetViewProjectionMatrices, p);
}

void RenderingCommandBuffer::AddSetGlobalDepthBias(float bias, float slopeBias)
{
    // Both bias values are stored as given.
    const RenderCommandSetGlobalDepthBias p = {bias, slopeBias};
    AppendCommand(kRenderCommandSetGlobalDepthBias, p);
}

// ---- Synchronisation, profiling and plug-ins -----------------------------------------

void RenderingCommandBuffer::AddFenceCommand(RenderCommandType id, GPUFenceInternals* fence, SynchronisationStage stage)
{
    // A null fence is ignored without an error; otherwise the buffer takes a reference and keeps
    // the fence in m_Fences until ClearCommands, so the pointer in the payload stays valid while
    // the command exists.
    if (fence == nullptr)
        return;
    fence->AddRef();
    m_Fences.push_back(fence);
    const RenderCommandGPUFence p = {fence, static_cast<std::int32_t>(stage), 0};
    AppendCommand(id, p);
}

void RenderingCommandBuffer::AddCreateGPUFence(GPUFenceInternals* fence, SynchronisationStage stage)
{
    // Creating and waiting on a fence share AddFenceCommand and differ only in the command type.
    AddFenceCommand(kRenderCommandCreateGPUFence, fence, stage);
}

void RenderingCommandBuffer::AddWaitOnGPUFence(GPUFenceInternals* fence, SynchronisationStage stage)
{
    AddFenceCommand(kRenderCommandWaitOnGPUFence, fence, stage);
}

void RenderingCommandBuffer::AddBeginSample(profiling::Marker* marker)
{
    // The marker is stored as a raw pointer, with no reference taken; the begin and end commands
    // share the payload type.
    const RenderCommandProfilerSample p = {marker};
    AppendCommand(kRenderCommandBeginSample, p);
}

void RenderingCommandBuffer::AddEndSample(profiling::Marker* marker)
{
    const RenderCommandProfilerSample p = {marker};
    AppendCommand(kRenderCommandEndSample, p);
}

void RenderingCommandBuffer::AddIssuePluginEvent(GfxCustomMarkerCallback* callback, int eventID)
{
    // The callback pointer and event ID are stored; the third field is zeroed.
    const RenderCommandIssuePluginEvent p = {callback, eventID, 0};
    AppendCommand(kRenderCommandIssuePluginEvent, p);
}

void RenderingCommandBuffer::AddIssuePluginEventAndData(GfxCustomMarkerDataCallback* callback, int eventID, void* data)
{
    // The data pointer itself is recorded, not the bytes it points to.
    const RenderCommandIssuePluginEventAndData p = {callback, eventID, 0, data};
    AppendCommand(kRenderCommandIssuePluginEventAndData, p);
}

void RenderingCommandBuffer::AddIssueCustomBlit(GfxCustomMarkerDataCallback* callback, unsigned command,
                                                const RenderTextureParam& source,
                                                const RenderTextureParam& destination, unsigned userValue0,
                                                unsigned userValue1)
{
    // Unlike the other texture commands, both textures are recorded inline by type, name and
    // instance ID, without going through a resolver.
    const RenderCommandIssuePluginCustomBlit p = {callback,          command,           source.type,
                                                  source.name.index, source.instanceID, destination.type,
                                                  destination.name.index, destination.instanceID, userValue0,
                                                  userValue1,        0};
    AppendCommand(kRenderCommandIssuePluginCustomBlit, p);
}

void RenderingCommandBuffer::AddIssueCustomTextureUpdate(GfxCustomMarkerDataCallback* callback, const Texture* texture,
                                                         unsigned userValue)
{
    // A null texture is recorded as texture ID 0.
    const RenderCommandIssuePluginCustomTextureUpdate p = {
        callback, texture != nullptr ? texture->GetTextureID().m_ID : 0u, userValue};
    AppendCommand(kRenderCommandIssuePluginCustomTextureUpdate, p);
}
