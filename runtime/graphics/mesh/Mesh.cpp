/*
 * Implements the Mesh object: its lifetime, its reference-counted geometry records, notifications
 * to the objects that use it, bounds, extraction of vertex channels into caller arrays, changes of
 * vertex layout and a validation pass over loaded geometry. Geometry lives in a SharedMeshData
 * record and other data in a SharedMeshRenderingData record, and other holders can take either
 * through the Acquire methods. The writing methods call UnshareMeshData, directly or through their
 * caller, before changing the geometry record, so those holders keep the old contents. Bounds read
 * positions through PositionReader, and AwakeFromLoad runs CheckGeometry before uploading, so a
 * refused mesh is cleared first.
 */
#include "runtime/graphics/mesh/Mesh.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageData.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/utilities/Format.h"
#include "runtime/graphics/mesh/BlendShapes.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/UniqueIDGenerator.h"

#include <cstring>

PLX_CLASS_ATTRIBUTES(Mesh, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(Mesh, 43, kClassNoFlags)

MessageIdentifier kDidModifyMesh("OnDidModifyMesh", MessageIdentifier::kNoOptions);
// Sent by NotifyBoundsChanged. kDidModifyMesh goes out from SetChannelsDirty and Clear, and
// kDidDeleteMesh from MainThreadCleanup.
MessageIdentifier kDidModifyBounds("OnDidModifyMeshBounds", MessageIdentifier::kNoOptions);
MessageIdentifier kDidDeleteMesh("OnDidModifyMeshDelete", MessageIdentifier::kNoOptions, TypeOf<Mesh>());

namespace
{
// Hands out mesh IDs. AwakeFromLoad takes one when the mesh has none, and MainThreadCleanup
// returns it; both check IsNull, so they do nothing once the generator is gone.
RuntimeStatic<UniqueIDGenerator, true> s_MeshIDGenerator(kMemResource, 16, "Mesh", "MeshIDGenerator");

// The positions of a vertex block as floats: read in place from a (Float, 3 or more)
// channel, else converted once into a temporary array.
class PositionReader
{
public:
    // Leaves m_Base null, so IsValid is false, when there is no vertex block or no position
    // channel. The in-place path reads only the first three floats of each vertex. Any other
    // format, or a dimension under three, is converted through CopyVertexDataChannels into a
    // tightly packed Float x3 array with a stride of one Vector3f.
    explicit PositionReader(const VertexData& data) : m_Converted(kMemTempAlloc)
    {
        const ChannelInfo& channel = data.GetChannel(kShaderChannelVertex);
        if (data.GetDataPtr() == nullptr || channel.dimension == 0)
            return;
        if (channel.format == kVertexFormatFloat && channel.dimension >= 3)
        {
            const StreamInfo& stream = data.GetStream(channel.stream);
            m_Base = data.GetDataPtr() + stream.offset + channel.offset;
            m_Stride = stream.stride;
            return;
        }
        m_Converted.resize_initialized(data.GetVertexCount());
        VertexDataInfo single;
        single.SetAsSingleChannel(m_Converted.data(), data.GetVertexCount(), kShaderChannelVertex,
                                  VertexFormatAndDimension{kVertexFormatFloat, 3});
        CopyVertexDataChannels(data.GetVertexCount(), kShaderChannelMaskVertex, data, single);
        m_Base = reinterpret_cast<const std::uint8_t*>(m_Converted.data());
        m_Stride = sizeof(Vector3f);
    }
    bool IsValid() const { return m_Base != nullptr; }
    // No range check is made, so vertex must be below the block's vertex count. memcpy allows
    // strides that leave the floats unaligned.
    Vector3f Get(std::uint32_t vertex) const
    {
        float xyz[3];
        std::memcpy(xyz, m_Base + static_cast<std::size_t>(vertex) * m_Stride, sizeof(xyz));
        return Vector3f(xyz[0], xyz[1], xyz[2]);
    }

private:
    const std::uint8_t* m_Base = nullptr;
    std::uint32_t m_Stride = 0;
    // Holds the converted positions when the in-place path is not possible. m_Base then points
    // into it, so the reader must stay alive while positions are read. It is allocated from
    // temporary memory, and both users keep the reader local to one computation.
    dynamic_array<Vector3f> m_Converted;
};

// Example: min (0, 0, 0) and max (2, 4, 6) give centre (1, 2, 3) and extent (1, 2, 3).
AABB ToCenterExtent(const MinMaxAABB& box)
{
    return AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}
} // namespace

// ---- Life cycle ---------------------------------------------------------------------------

Mesh::Mesh(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_SharedMeshData(nullptr), m_SharedRenderingData(nullptr), m_MeshCompression(0),
      m_IsReadable(true), m_KeepVertices(false), m_KeepIndices(false),
      m_MeshFlags(kMeshVerticesDirty | kMeshIndicesDirty), m_BoneNameHashes(label), m_CachedBonesAABB(label),
      m_RootBoneNameHash(0), m_MaxBoneIndex(-1), m_GpuSkinSourceBuffers{nullptr, nullptr, nullptr},
      m_MeshUsageFlags(kMeshUsageFlagNone), m_MeshID(0), m_Owner(0)
{
    // A new mesh starts with records of its own and a single empty sub-mesh entry; Clear, and so a
    // refusal in CheckGeometry, restores that one-entry state.
    m_SharedMeshData = PLX_NEW(SharedMeshData, label)(label);
    m_SharedRenderingData = PLX_NEW(SharedMeshRenderingData, label)(label);
    m_SharedMeshData->m_SubMeshes.push_back(SubMesh());
}

Mesh::~Mesh()
{
    // Unlike MainThreadCleanup, the destructor empties the user lists without sending any message.
    ThreadedCleanup();
    m_ObjectUsers.clear();
    m_IntermediateUsers.clear();
    // Objects are cleaned up on the main thread before they are destroyed; one that never
    // was (a failed load) still gives its records back.
    ReleaseSharedData();
}

void Mesh::ThreadedCleanup()
{
    m_CollisionMesh.Cleanup();
}

// Nulls each pointer after releasing it, so a second call does nothing. MainThreadCleanup relies
// on a null m_SharedMeshData to see that cleanup already ran.
void Mesh::ReleaseSharedData()
{
    if (m_SharedMeshData != nullptr)
        m_SharedMeshData->Release();
    m_SharedMeshData = nullptr;
    if (m_SharedRenderingData != nullptr)
        m_SharedRenderingData->Release();
    m_SharedRenderingData = nullptr;
}

void Mesh::MainThreadCleanup()
{
    // Cleaned up once; the records are gone after it.
    if (m_SharedMeshData == nullptr)
    {
        Super::MainThreadCleanup();
        return;
    }
    // Users hear of the deletion while the records are still held, and the list is cleared
    // afterwards.
    NotifyObjectUsers(kDidDeleteMesh);
    m_ObjectUsers.clear();
    // The iterator is advanced before the callback, so a user that unlinks its own node inside
    // OnAssetDeleted does not break the walk.
    for (IntermediateUsers::iterator it = m_IntermediateUsers.begin(); it != m_IntermediateUsers.end();)
    {
        ListNode<MeshIntermediateUser>& node = *it++;
        node.GetData()->OnAssetDeleted();
    }
    m_IntermediateUsers.clear();
    m_CollisionMesh.Cleanup();
    UnloadFromGfxDevice();
    ReleaseSharedData();
    // The ID is returned only if one was taken and the generator still exists; zero marks a mesh
    // with no ID.
    if (m_MeshID != 0 && !s_MeshIDGenerator.IsNull())
        s_MeshIDGenerator->DestroyPureIndex(m_MeshID);
    m_MeshID = 0;
    Super::MainThreadCleanup();
}

void Mesh::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    m_CollisionMesh.AwakeFromLoadThreaded(*this);
}

void Mesh::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Validation comes first, so a mesh refused by CheckGeometry is already cleared when
    // UploadMeshData runs. An ID is taken only when the mesh has none.
    CheckGeometry();
    UploadMeshData(!m_IsReadable);
    if (m_MeshID == 0 && !s_MeshIDGenerator.IsNull())
        m_MeshID = s_MeshIDGenerator->CreatePureIndex();
}

// ---- Sharing ------------------------------------------------------------------------------

SharedMeshData* Mesh::AcquireSharedMeshData() const
{
    // Callable on a const mesh; the caller owns the added reference and must Release it.
    m_SharedMeshData->AddRef();
    return m_SharedMeshData;
}

SharedMeshRenderingData* Mesh::AcquireSharedMeshRenderingData() const
{
    m_SharedRenderingData->AddRef();
    return m_SharedRenderingData;
}

void Mesh::UnshareMeshData()
{
    // Copy-on-write: a record held only by this mesh is written in place. Otherwise the mesh
    // copies the record with the same memory label, drops its reference to the original and keeps
    // the copy, so the other holders still see the old data. Example: with a count of 2, the
    // original falls to 1 and this mesh moves to its own copy.
    if (m_SharedMeshData->GetRefCount() == 1)
        return;
    const MemLabelId label = m_SharedMeshData->m_Label;
    SharedMeshData* copy = PLX_NEW(SharedMeshData, label)(*m_SharedMeshData);
    m_SharedMeshData->Release();
    m_SharedMeshData = copy;
}

void Mesh::UnshareMeshRenderingData()
{
    // Same copy-on-write rule as UnshareMeshData, applied to the rendering record.
    if (m_SharedRenderingData->GetRefCount() == 1)
        return;
    const MemLabelId label = m_SharedRenderingData->m_Label;
    SharedMeshRenderingData* copy = PLX_NEW(SharedMeshRenderingData, label)(*m_SharedRenderingData);
    m_SharedRenderingData->Release();
    m_SharedRenderingData = copy;
}

// ---- Notifications ------------------------------------------------------------------------

void Mesh::NotifyObjectUsers(const MessageIdentifier& message)
{
    // Every object user gets the message directly, with this mesh as its data. The iterator moves
    // on before each send, so a receiver may remove its own entry.
    MessageData data;
    data.SetData(this, TypeOf<Mesh>());
    for (ObjectUsers::iterator it = m_ObjectUsers.begin(); it != m_ObjectUsers.end();)
    {
        ListNode<Object>& node = *it++;
        SendMessageDirect(*node.GetData(), message, data);
    }
}

void Mesh::NotifyBoundsChanged()
{
    NotifyObjectUsers(kDidModifyBounds);
    // Intermediate users hear of the change through their own callback, after the object users get
    // the message.
    for (IntermediateUsers::iterator it = m_IntermediateUsers.begin(); it != m_IntermediateUsers.end();)
    {
        ListNode<MeshIntermediateUser>& node = *it++;
        node.GetData()->OnAssetBoundsChanged();
    }
}

void Mesh::GeometryChanged()
{
    // Positions or indices changed, so the collision mesh is told and the cached per-bone boxes
    // are dropped.
    m_CollisionMesh.VertexDataHasChanged();
    m_CachedBonesAABB.clear();
}

void Mesh::SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged)
{
    // Any channel change marks the vertices dirty, but only positions or indices reset the
    // collision and bone caches. The modification message goes out on every call, even with an
    // empty mask and no index change.
    if (channels != 0)
        m_MeshFlags |= kMeshVerticesDirty;
    if (indicesChanged)
        m_MeshFlags |= kMeshIndicesDirty;
    if (indicesChanged || (channels & kShaderChannelMaskVertex) != 0)
        GeometryChanged();
    NotifyObjectUsers(kDidModifyMesh);
}

void Mesh::RebuildCollisionTriangles()
{
    // Only the collision mesh is flagged; unlike GeometryChanged, the bone box cache is kept.
    m_CollisionMesh.VertexDataHasChanged();
}

void Mesh::SetBufferFlag(bool on)
{
    m_MeshFlags = on ? (m_MeshFlags | kMeshBufferFlag) : (m_MeshFlags & ~kMeshBufferFlag);
}

// ---- Bounds -------------------------------------------------------------------------------

void Mesh::RecalculateBoundsInternal()
{
    // Unshared first because the sub-mesh boxes computed at the end are written into the geometry
    // record.
    UnshareMeshData();
    const SharedMeshData& data = *m_SharedMeshData;
    const std::uint32_t vertexCount = data.GetVertexCount();
    // With no vertices the mesh box becomes the default AABB, and the sub-mesh boxes are still
    // recomputed.
    if (vertexCount == 0)
        m_LocalAABB = AABB();
    else
    {
        const PositionReader positions(data.m_VertexData);
        // A mesh whose vertices were dropped after its upload keeps the bounds it had.
        if (!positions.IsValid())
            return;
        MinMaxAABB box;
        for (std::uint32_t v = 0; v < vertexCount; ++v)
            box.Encapsulate(positions.Get(v));
        // Each blend-shape delta is added to the position it moves, so the box also holds every
        // vertex at its full shape offset. Deltas naming a vertex past the count are skipped.
        for (const BlendShapeVertex& moved : m_Shapes.vertices)
            if (moved.index < vertexCount)
                box.Encapsulate(positions.Get(moved.index) + moved.vertex);
        m_LocalAABB = ToCenterExtent(box);
    }
    for (int i = 0; i < GetSubMeshCount(); ++i)
        RecalculateSubmeshBoundsInternal(i);
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsInternal();
    NotifyBoundsChanged();
}

// Writes into the geometry record without unsharing it, so callers must call UnshareMeshData
// first, as RecalculateBoundsInternal and RecalculateSubmeshBounds do.
void Mesh::RecalculateSubmeshBoundsInternal(int index)
{
    SharedMeshData& data = *m_SharedMeshData;
    SubMesh& submesh = data.m_SubMeshes[index];
    if (submesh.indexCount == 0)
    {
        submesh.localAABB = AABB();
        return;
    }
    const std::uint32_t size = data.GetIndexSize();
    // The end is summed in 64 bits, so a huge count cannot wrap. When the end lies past the index
    // buffer, or positions are unavailable, the old box is kept.
    const std::uint64_t end = submesh.firstByte + static_cast<std::uint64_t>(submesh.indexCount) * size;
    const PositionReader positions(data.m_VertexData);
    if (!positions.IsValid() || end > data.m_IndexBuffer.size())
        return;
    const std::uint8_t* indices = data.m_IndexBuffer.data() + submesh.firstByte;
    const std::uint32_t vertexCount = data.GetVertexCount();
    MinMaxAABB box;
    for (std::uint32_t i = 0; i < submesh.indexCount; ++i)
    {
        std::uint32_t value = 0;
        // An index size of 4 reads 32-bit indices; any other size reads 16-bit ones.
        if (size == 4)
            std::memcpy(&value, indices + 4 * static_cast<std::size_t>(i), 4);
        else
        {
            std::uint16_t half;
            std::memcpy(&half, indices + 2 * static_cast<std::size_t>(i), 2);
            value = half;
        }
        // baseVertex is added in 64 bits, and indices that land past the vertex count are ignored.
        // Example: index 5 with baseVertex 10 and 12 vertices gives 15, which is skipped. If no
        // index survives, the box stays invalid and the default AABB is stored.
        const std::uint64_t vertex = static_cast<std::uint64_t>(value) + submesh.baseVertex;
        if (vertex < vertexCount)
            box.Encapsulate(positions.Get(static_cast<std::uint32_t>(vertex)));
    }
    submesh.localAABB = box.IsValid() ? ToCenterExtent(box) : AABB();
}

void Mesh::RecalculateSubmeshBounds(int index)
{
    UnshareMeshData();
    RecalculateSubmeshBoundsInternal(index);
    NotifyBoundsChanged();
}

// ---- Queries ------------------------------------------------------------------------------

std::uint32_t Mesh::GetTotalIndexCount() const
{
    // The number of index bytes divided by the bytes per index; 12 bytes of 2-byte indices give 6.
    return static_cast<std::uint32_t>(m_SharedMeshData->m_IndexBuffer.size() / m_SharedMeshData->GetIndexSize());
}

const std::uint16_t* Mesh::GetSubMeshBuffer16(int submesh) const
{
    const SharedMeshData& data = *m_SharedMeshData;
    const std::uint32_t first = data.m_SubMeshes[submesh].firstByte;
    // Null when there is no index data or the sub-mesh starts past its end. Neither getter checks
    // the stored index size, so the caller must pick the one that matches it.
    if (data.m_IndexBuffer.empty() || first >= data.m_IndexBuffer.size())
        return nullptr;
    return reinterpret_cast<const std::uint16_t*>(data.m_IndexBuffer.data() + first);
}

const std::uint32_t* Mesh::GetSubMeshBuffer32(int submesh) const
{
    const SharedMeshData& data = *m_SharedMeshData;
    const std::uint32_t first = data.m_SubMeshes[submesh].firstByte;
    if (data.m_IndexBuffer.empty() || first >= data.m_IndexBuffer.size())
        return nullptr;
    return reinterpret_cast<const std::uint32_t*>(data.m_IndexBuffer.data() + first);
}

std::uint32_t Mesh::GetTopologyMask() const
{
    std::uint32_t mask = 0;
    for (const SubMesh& submesh : m_SharedMeshData->m_SubMeshes)
        mask |= 1u << (static_cast<std::uint32_t>(submesh.topology) & 31u);
    return mask;
}

bool Mesh::HasTopology(GfxPrimitiveType topology) const
{
    return (GetTopologyMask() & (1u << topology)) != 0;
}

namespace
{
// Copies one channel of every vertex into an outside array of (format, dimension); zeros
// when the mesh lacks the channel or its block.
void ExtractChannel(const VertexData& data, ShaderChannel channel, VertexFormatAndDimension form, void* out)
{
    // The whole output, count times the element size of the requested form, is zeroed first. The
    // caller's array must hold that much, and a missing channel reads as zeros. The copy converts
    // from whatever format the mesh stores.
    const std::uint32_t count = data.GetVertexCount();
    VertexDataInfo single;
    single.SetAsSingleChannel(out, count, channel, form);
    std::memset(out, 0, static_cast<std::size_t>(single.GetDataSize()));
    if (count != 0 && data.HasChannel(channel) && data.GetDataPtr() != nullptr)
        CopyVertexDataChannels(count, 1u << channel, data, single);
}
} // namespace

void Mesh::ExtractVertexArray(Vector3f* out) const
{
    ExtractChannel(GetVertexData(), kShaderChannelVertex, VertexFormatAndDimension{kVertexFormatFloat, 3}, out);
}

void Mesh::ExtractNormalArray(Vector3f* out) const
{
    ExtractChannel(GetVertexData(), kShaderChannelNormal, VertexFormatAndDimension{kVertexFormatFloat, 3}, out);
}

void Mesh::ExtractTangentArray(Vector4f* out) const
{
    ExtractChannel(GetVertexData(), kShaderChannelTangent, VertexFormatAndDimension{kVertexFormatFloat, 4}, out);
}

void Mesh::ExtractUvArray(int uv, float* out, int dimension) const
{
    // The caller sets the UV dimension, so out must hold the vertex count times dimension floats.
    ExtractChannel(GetVertexData(), static_cast<ShaderChannel>(kShaderChannelTexCoord0 + uv),
                   VertexFormatAndDimension{kVertexFormatFloat, static_cast<std::uint8_t>(dimension)}, out);
}

void Mesh::ExtractColorArray(ColorRGBA32* out) const
{
    const VertexData& data = GetVertexData();
    const ChannelInfo& channel = data.GetChannel(kShaderChannelColor);
    // When the mesh already stores four colour bytes, they are copied straight into out; otherwise
    // the channel is converted to that form.
    if (channel.format == kVertexFormatColor && channel.dimension == 4 && data.GetDataPtr() != nullptr)
    {
        const StreamInfo& stream = data.GetStream(channel.stream);
        const std::uint8_t* source = data.GetDataPtr() + stream.offset + channel.offset;
        for (std::uint32_t v = 0; v < data.GetVertexCount(); ++v, source += stream.stride)
            std::memcpy(&out[v], source, 4);
        return;
    }
    ExtractChannel(data, kShaderChannelColor, VertexFormatAndDimension{kVertexFormatColor, 4}, out);
}

void Mesh::ExtractColorArray(ColorRGBAf* out) const
{
    const VertexData& data = GetVertexData();
    const ChannelInfo& channel = data.GetChannel(kShaderChannelColor);
    // Stored colour bytes are divided by 255 directly, as UNorm8ToFloatOp does; any other stored
    // form is converted to four floats.
    if (channel.format == kVertexFormatColor && channel.dimension >= 4 && data.GetDataPtr() != nullptr)
    {
        const StreamInfo& stream = data.GetStream(channel.stream);
        const std::uint8_t* source = data.GetDataPtr() + stream.offset + channel.offset;
        for (std::uint32_t v = 0; v < data.GetVertexCount(); ++v, source += stream.stride)
            out[v] = ColorRGBAf(source[0] / 255.0f, source[1] / 255.0f, source[2] / 255.0f, source[3] / 255.0f);
        return;
    }
    ExtractChannel(data, kShaderChannelColor, VertexFormatAndDimension{kVertexFormatFloat, 4}, out);
}

// ---- Vertex channels ----------------------------------------------------------------------

void Mesh::CreateDefaultFormatChannel(ShaderChannel channel)
{
    UnshareMeshData();
    VertexData& data = m_SharedMeshData->m_VertexData;
    // Resizes to the same vertex count with this channel as the only one to create and none to
    // remove, using the default channel formats.
    data.Resize(data.GetVertexCount(), 1u << channel, 0, CalculateStreamsLayout(),
                VertexLayouts::kVertexChannelsDefault);
}

void Mesh::CreateCustomFormatChannel(ShaderChannel channel, VertexFormat format, int dimension)
{
    UnshareMeshData();
    // Every other channel's entry stays zero-initialised; only this channel is in the create mask.
    VertexChannelsLayout layout = {};
    layout.channels[channel] = VertexFormatAndDimension{format, static_cast<std::uint8_t>(dimension)};
    VertexData& data = m_SharedMeshData->m_VertexData;
    data.Resize(data.GetVertexCount(), 1u << channel, 0, CalculateStreamsLayout(), layout);
}

void Mesh::RemoveChannel(ShaderChannel channel)
{
    UnshareMeshData();
    VertexData& data = m_SharedMeshData->m_VertexData;
    // Keeps the same count, creates nothing and puts this channel in the remove mask.
    data.Resize(data.GetVertexCount(), 0, 1u << channel, CalculateStreamsLayout(),
                VertexLayouts::kVertexChannelsDefault);
}

void Mesh::InitChannelsToDefaultValues(std::uint32_t firstVertex, std::uint32_t vertexCount, ShaderChannelMask mask)
{
    UnshareMeshData();
    ClearVertexDataChannels(firstVertex, vertexCount, mask, m_SharedMeshData->m_VertexData);
}

// ---- Layout and clearing ------------------------------------------------------------------

VertexStreamsLayout Mesh::CalculateStreamsLayout() const
{
    // Skinned or blend-shaped meshes always get the fixed hot/cold split layout.
    if (!m_SharedMeshData->m_Skinning.m_Skin.empty() || !m_Shapes.channels.empty())
        return VertexLayouts::kVertexStreamsSkinnedHotColdSplit;
    VertexStreamsLayout layout = m_SharedMeshData->m_VertexData.GetStreamsLayout();
    // Stream 0 takes every channel among the low eight that streams 1 to 3 do not claim. Example:
    // stream 1 holding 0x06 with streams 2 and 3 empty leaves 0xF9 for stream 0.
    layout.channelMasks[0] = 0xFFu & ~(layout.channelMasks[1] | layout.channelMasks[2] | layout.channelMasks[3]);
    return layout;
}

void Mesh::ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted)
{
    ResizeVertices(vertexCount, wanted, 0, VertexLayouts::kVertexChannelsDefault, CalculateStreamsLayout());
}

void Mesh::ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted, ShaderChannelMask recreate,
                          const VertexChannelsLayout& channels)
{
    ResizeVertices(vertexCount, wanted, recreate, channels, CalculateStreamsLayout());
}

void Mesh::ResizeVertices(std::uint32_t vertexCount, ShaderChannelMask wanted, ShaderChannelMask recreate,
                          const VertexChannelsLayout& channels, const VertexStreamsLayout& streams)
{
    const ShaderChannelMask present = m_SharedMeshData->m_VertexData.GetChannelMask();
    // create is the wanted channels not yet present, plus any forced to be recreated; remove is
    // the present channels that are not wanted. Example: present 0b011 and wanted 0b110 give
    // create 0b100 and remove 0b001.
    const ShaderChannelMask create = (wanted & ~present) | recreate;
    const ShaderChannelMask remove = present & ~wanted;
    // A resize that changes nothing returns before UnshareMeshData, so it never copies a shared
    // record.
    if (vertexCount == GetVertexCount() && create == 0 && remove == 0)
        return;
    UnshareMeshData();
    m_SharedMeshData->m_VertexData.Resize(vertexCount, create, remove, streams, channels);
    dynamic_array<BoneWeights4>& skin = m_SharedMeshData->m_Skinning.m_Skin;
    // Bone weights are stored per vertex, so when present they follow the new count, which keeps
    // the match that CheckGeometry demands.
    if (!skin.empty())
        skin.resize_initialized(vertexCount);
    // Only the vertices-dirty flag is set here; no message is sent, and the collision and bone
    // caches are not reset.
    m_MeshFlags |= kMeshVerticesDirty;
}

// All four blend-shape arrays are emptied together; CheckGeometry requires the weight count to
// match the frame count.
void Mesh::ClearBlendShapes()
{
    m_Shapes.vertices.clear();
    m_Shapes.shapes.clear();
    m_Shapes.channels.clear();
    m_Shapes.fullWeights.clear();
}

void Mesh::Clear(bool keepVertexLayout)
{
    UnshareMeshData();
    SharedMeshData& data = *m_SharedMeshData;
    data.m_SubMeshes.clear();
    // Clear leaves one empty sub-mesh, as a new mesh has.
    data.m_SubMeshes.push_back(SubMesh());
    ClearBlendShapes();
    data.m_IndexBuffer.clear();
    // Captured before the vertex data changes, so the dirty flag below reflects the channels the
    // mesh had.
    const ShaderChannelMask present = data.m_VertexData.GetChannelMask();
    if (data.GetVertexCount() != 0)
    {
        // Keeping the layout resizes to zero vertices with the same channels. Otherwise an empty
        // VertexData with the same owner label is swapped in, and the old block leaves with the
        // temporary.
        if (keepVertexLayout)
            ResizeVertices(0, present);
        else
        {
            VertexData empty(data.m_VertexData.GetOwnerLabel());
            data.m_VertexData.Swap(empty);
        }
    }
    data.m_Skinning.m_Skin.clear();
    ClearSkinCache();
    if (present != 0)
        m_MeshFlags |= kMeshVerticesDirty;
    // Indices are always marked dirty, and caches and users are reset and told even when the mesh
    // was already empty.
    m_MeshFlags |= kMeshIndicesDirty;
    GeometryChanged();
    NotifyObjectUsers(kDidModifyMesh);
}

// ---- Checks of stored geometry ------------------------------------------------------------

bool Mesh::CheckGeometry()
{
    // Each check runs only while reason is still empty, so the first failure is the one reported.
    // Sums of counts and offsets are done in 64 bits, so they cannot wrap.
    const SharedMeshData& data = *m_SharedMeshData;
    const std::uint32_t vertexCount = data.GetVertexCount();
    const std::uint64_t indexBytes = data.m_IndexBuffer.size();
    // After an upload that dropped the CPU copy the device buffers hold what the checks saw.
    const bool indicesDropped = indexBytes == 0 && m_SharedRenderingData->m_IndexBuffer != nullptr;
    core::string reason(kMemTempAlloc);
    if (data.m_IndexFormat != kIndexFormat16 && data.m_IndexFormat != kIndexFormat32)
        reason = Format("index format %d (0 or 1)", static_cast<int>(data.m_IndexFormat));
    const std::uint32_t size = data.GetIndexSize();
    if (reason.empty() && indexBytes % size != 0)
        reason = Format("%llu index bytes are not whole %u-byte indices", static_cast<unsigned long long>(indexBytes),
                        size);
    for (int i = 0; reason.empty() && i < GetSubMeshCount(); ++i)
    {
        const SubMesh& submesh = data.m_SubMeshes[i];
        const std::uint64_t end = submesh.firstByte + static_cast<std::uint64_t>(submesh.indexCount) * size;
        // For each sub-mesh the topology is checked first, then the vertex range, which is checked
        // even when the CPU indices are gone. Dropped indices and empty sub-meshes skip the index
        // checks.
        if (static_cast<std::uint32_t>(submesh.topology) >= kPrimitiveTypeCount)
            reason = Format("sub-mesh %d has topology %d (0 to 5)", i, static_cast<int>(submesh.topology));
        else if (submesh.indexCount != 0 &&
                 static_cast<std::uint64_t>(submesh.baseVertex) + submesh.firstVertex + submesh.vertexCount >
                     vertexCount)
            reason = Format("sub-mesh %d names vertices %u to %u past base vertex %u of %u", i, submesh.firstVertex,
                            submesh.firstVertex + submesh.vertexCount, submesh.baseVertex, vertexCount);
        else if (indicesDropped)
            continue;
        else if (submesh.indexCount == 0)
            continue;
        else if (submesh.firstByte % size != 0 || end > indexBytes)
            reason = Format("sub-mesh %d reaches index bytes %u to %llu of %llu", i, submesh.firstByte,
                            static_cast<unsigned long long>(end), static_cast<unsigned long long>(indexBytes));
        else
        {
            // Finds the largest index, since only it needs testing against the vertex count.
            const std::uint8_t* indices = data.m_IndexBuffer.data() + submesh.firstByte;
            std::uint32_t largest = 0;
            for (std::uint32_t k = 0; k < submesh.indexCount; ++k)
            {
                std::uint32_t value = 0;
                if (size == 4)
                    std::memcpy(&value, indices + 4 * static_cast<std::size_t>(k), 4);
                else
                {
                    std::uint16_t half;
                    std::memcpy(&half, indices + 2 * static_cast<std::size_t>(k), 2);
                    value = half;
                }
                largest = value > largest ? value : largest;
            }
            // largest plus baseVertex must stay below the vertex count. Example: 100 vertices,
            // baseVertex 40 and largest 60 give 100, which is refused.
            if (static_cast<std::uint64_t>(largest) + submesh.baseVertex >= vertexCount)
                reason = Format("sub-mesh %d has index %u with base vertex %u, past its %u vertices", i, largest,
                                submesh.baseVertex, vertexCount);
        }
    }
    const std::size_t skin = data.m_Skinning.m_Skin.size();
    // Bone weights are optional, but when present there must be one per vertex.
    if (reason.empty() && skin != 0 && skin != vertexCount)
        reason = Format("%zu bone weights for %u vertices", skin, vertexCount);
    for (std::size_t i = 0; reason.empty() && i < m_Shapes.vertices.size(); ++i)
        if (m_Shapes.vertices[i].index >= vertexCount)
            reason = Format("blend-shape vertex %zu moves vertex %u of %u", i, m_Shapes.vertices[i].index, vertexCount);
    for (std::size_t i = 0; reason.empty() && i < m_Shapes.shapes.size(); ++i)
    {
        const BlendShape& shape = m_Shapes.shapes[i];
        // Each frame's run of deltas must lie within the delta array.
        if (static_cast<std::uint64_t>(shape.firstVertex) + shape.vertexCount > m_Shapes.vertices.size())
            reason = Format("blend-shape frame %zu reaches deltas %u to %llu of %zu", i, shape.firstVertex,
                            static_cast<unsigned long long>(shape.firstVertex) + shape.vertexCount,
                            m_Shapes.vertices.size());
    }
    for (std::size_t i = 0; reason.empty() && i < m_Shapes.channels.size(); ++i)
    {
        const BlendShapeChannel& channel = m_Shapes.channels[i];
        // Negative fields are refused first; the range sum is done after widening both fields to
        // 64 bits.
        if (channel.frameIndex < 0 || channel.frameCount < 0 ||
            static_cast<std::uint64_t>(channel.frameIndex) + static_cast<std::uint64_t>(channel.frameCount) >
                m_Shapes.shapes.size())
            reason = Format("blend-shape channel %zu names frames %d to %lld of %zu", i, channel.frameIndex,
                            static_cast<long long>(channel.frameIndex) + channel.frameCount, m_Shapes.shapes.size());
    }
    if (reason.empty() && m_Shapes.fullWeights.size() != m_Shapes.shapes.size())
        reason = Format("%zu blend-shape weights for %zu frames", m_Shapes.fullWeights.size(), m_Shapes.shapes.size());
    if (reason.empty())
    {
        core::string weights(kMemTempAlloc);
        // The weight checks are left to CheckBlendShapeWeights, whose text becomes the reason when
        // it returns false.
        if (!CheckBlendShapeWeights(m_Shapes, weights))
            reason = weights;
    }
    if (reason.empty())
        return true;

    ErrorString(Format("Mesh '%s' refused: %s", GetName(), reason.c_str()));
    // On refusal the mesh is reduced to an empty one. The record is unshared so other holders keep
    // theirs, the index format is reset to 16-bit so the record no longer keeps a format that may
    // have failed the first check, and Clear(false) drops all geometry and notifies users.
    UnshareMeshData();
    m_SharedMeshData->m_IndexFormat = kIndexFormat16;
    Clear(false);
    // Clear does not touch the mesh box, so it is reset here.
    m_LocalAABB = AABB();
    return false;
}
