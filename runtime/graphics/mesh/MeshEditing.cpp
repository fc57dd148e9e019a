// The editing operations of the mesh: vertex channels, indices and sub-meshes, bounds,
// normals and tangents, copies and instances. Each change makes the CPU record private first,
// then sets the dirty flags of the next upload and tells the mesh's users.
#include "runtime/graphics/mesh/Mesh.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/graphics/mesh/NormalsAndTangents.h"
#include "runtime/graphics/mesh/TriangleStrips.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Returns a mesh the owner may change without touching anyone else's. When the owner's instance ID
// already matches the mesh's owner, the mesh comes back as it is. Otherwise a mesh holding vertex
// data is copied, and a null mesh or one without vertex data is reset and handed to the owner.
Mesh* Mesh::GetInstantiatedMesh(Mesh* mesh, Object& owner)
{
    if (mesh != nullptr && mesh->GetOwner() == owner.GetInstanceID())
        return mesh;
    // Outside play mode the call still goes ahead; it only logs an error naming the owner.
    if (!IsWorldPlaying())
        DebugStringToFile("Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. "
                          "Please use MeshFilter.sharedMesh instead.",
                          0, __FILE__, __LINE__, kLogFlagError, owner.GetInstanceID());
    // Only a mesh whose vertex block exists is worth copying. A mesh with no vertex data falls
    // through and is itself taken over below.
    if (mesh != nullptr && mesh->GetVertexData().GetDataPtr() != nullptr)
    {
        // A failed Produce returns null to the caller, and the source mesh is left as it was.
        Mesh* instance = Object::Produce<Mesh>(0, kMemBaseObject, kProduceOnMainThread);
        if (instance == nullptr)
            return nullptr;
        // The copy takes the source's serialized state, so geometry, sub-meshes and settings come
        // over as they are stored. Its name then becomes, for example, "Rock Instance" for a
        // source named "Rock".
        CopySerialized(*mesh, *instance);
        const std::string name = std::string(mesh->GetName()) + " Instance";
        instance->SetName(name.c_str());
        instance->SetOwner(owner.GetInstanceID());
        return instance;
    }
    if (mesh == nullptr)
    {
        // With no mesh at all, a fresh one is made and initialized below like a taken-over mesh.
        mesh = Object::Produce<Mesh>(0, kMemBaseObject, kProduceOnMainThread);
        if (mesh == nullptr)
            return nullptr;
    }
    // Reset empties a taken-over mesh, and the owner's name and instance ID replace its own.
    // AwakeFromLoad then runs as it does for a mesh created from code.
    mesh->Reset();
    mesh->SetName(owner.GetName());
    mesh->SetOwner(owner.GetInstanceID());
    mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return mesh;
}

// ---- Helpers ----------------------------------------------------------------------------

namespace
{
// Plural names of the shader channels, indexed by channel number, used only to build the
// out-of-bounds message. The order gives vertices, normals, colors, four uv sets, then tangents.
const char* const kMeshComponentNamePluralForError[kShaderChannelCount] = {
    "vertices", "normals", "colors", "uv", "uv2", "uv3", "uv4", "tangents"};

// Logs one error against the given instance ID. An ID of 0 ties the message to no object.
void MeshError(const char* message, int instanceID)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, instanceID);
}

// Reports a channel array whose length differs from the vertex count. The message names the
// channel through the table above and is logged without an instance ID.
void OutOfBoundsError(int channel)
{
    MeshError(Format("Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices "
                     "array.",
                     kMeshComponentNamePluralForError[channel])
                  .c_str(),
              0);
}

// The first byte and stride of a channel inside the vertex block.
struct ChannelAccess
{
    // Null when the channel is absent or there is no vertex block. Every caller checks this before
    // writing through it.
    std::uint8_t* data = nullptr;
    // Bytes from one vertex to the next, which is the stride of the channel's stream and not the
    // channel's own size.
    std::size_t stride = 0;
};
// Finds a channel's first element. The address is the block start, plus the stream's offset, plus
// the channel's offset inside each vertex. Element v then sits at data + v * stride.
ChannelAccess AccessChannel(const VertexData& vertices, int channel)
{
    const ChannelInfo& info = vertices.GetChannel(channel);
    ChannelAccess access;
    // A channel of dimension 0 counts as absent. In that case an empty access comes back rather
    // than an address into a block that may not exist.
    if (info.dimension == 0 || vertices.GetDataPtr() == nullptr)
        return access;
    const StreamInfo& stream = vertices.GetStream(info.stream);
    access.data = vertices.GetDataPtr() + stream.offset + info.offset;
    access.stride = stream.stride;
    return access;
}

// True only for an exact match of format and dimension. A float2 channel does not satisfy a
// request for float3, and a float3 channel does not satisfy float4.
bool HasFormat(const VertexData& vertices, int channel, VertexFormat format, int dimension)
{
    const ChannelInfo& info = vertices.GetChannel(channel);
    return info.dimension == dimension && info.format == format;
}

// How many of the sub-mesh's indices the buffer really holds (none past its end).
std::size_t HeldIndexCount(const SharedMeshData& data, const SubMesh& submesh)
{
    // A sub-mesh's indexCount can name more indices than the buffer holds, for example once
    // indices are dropped after upload. Only whole indices inside the buffer are counted. Example:
    // a 100-byte buffer of 16-bit indices with firstByte 90 and indexCount 10 gives min(10, 10 /
    // 2) = 5.
    const std::size_t bytes = data.m_IndexBuffer.size();
    if (bytes == 0 || submesh.firstByte >= bytes)
        return 0;
    return std::min<std::size_t>(submesh.indexCount, (bytes - submesh.firstByte) / data.GetIndexSize());
}

// Appends the sub-mesh's held indices, widened.
void AppendSubMeshIndices(const SharedMeshData& data, const SubMesh& submesh, dynamic_array<std::uint32_t>& out)
{
    // An empty or missing range appends nothing and leaves out unchanged.
    const std::size_t count = HeldIndexCount(data, submesh);
    if (count == 0)
        return;
    // Growth is appended behind what out already holds, so callers can gather several sub-meshes
    // into one array.
    const std::size_t first = out.size();
    out.resize_uninitialized(first + count, kDoubleOnResize);
    const std::uint8_t* from = data.m_IndexBuffer.data() + submesh.firstByte;
    std::uint32_t* to = out.data() + first;
    // 16-bit indices are widened one at a time. memcpy is used because firstByte need not be
    // 2-aligned inside the byte buffer.
    if (data.GetIndexSize() == 2)
        for (std::size_t k = 0; k < count; ++k)
        {
            std::uint16_t v;
            std::memcpy(&v, from + 2 * k, 2);
            to[k] = v;
        }
    else
        std::memcpy(to, from, count * 4);
}

// Same as AppendSubMeshIndices, but out first drops its old contents so it holds exactly this
// sub-mesh's indices.
void ReadSubMeshIndices(const SharedMeshData& data, const SubMesh& submesh, dynamic_array<std::uint32_t>& out)
{
    out.resize_uninitialized(0);
    AppendSubMeshIndices(data, submesh, out);
}
} // namespace

// ---- Vertices ---------------------------------------------------------------------------

void Mesh::SetVertices(const Vector3f* positions, std::uint32_t count)
{
    // A null array is treated as a count of 0, which resizes the mesh to no vertices.
    if (positions == nullptr)
        count = 0;
    const std::uint32_t oldCount = GetVertexCount();
    // Only shrinking is checked against the indices, since growing cannot leave an index past the
    // end. Example: with 100 vertices and triangles reaching index 80, a count of 50 is refused
    // and nothing changes.
    if (count < oldCount && !ValidateVertexCount(count))
    {
        MeshError("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
                  "triangles array.",
                  GetInstanceID());
        return;
    }
    // The record is made private before any resize, so a job or the render thread holding the old
    // record keeps seeing the old vertices.
    UnshareMeshData();
    const ShaderChannelMask present = GetVertexData().GetChannelMask();
    if (count != oldCount)
    {
        // The channel set stays as it was, with positions added.
        ResizeVertices(count, present | kShaderChannelMaskVertex);
        const ShaderChannelMask others = present & ~kShaderChannelMaskVertex;
        // Vertices added to a mesh that already had some get their other channels cleared over the
        // range [oldCount, count). A mesh that started empty has no old channel data to extend.
        if (oldCount != 0 && oldCount < count && others != 0)
            ClearVertexDataChannels(oldCount, count - oldCount, others, m_SharedMeshData->m_VertexData);
    }
    // Positions stored in any other format or dimension are laid out again as float3, because the
    // copy below writes raw Vector3f.
    if (!HasFormat(GetVertexData(), kShaderChannelVertex, kVertexFormatFloat, 3))
        m_SharedMeshData->m_VertexData.Resize(count, kShaderChannelMaskVertex, 0, CalculateStreamsLayout(),
                                              VertexLayouts::kVertexChannelsDefault);
    const ChannelAccess access = AccessChannel(GetVertexData(), kShaderChannelVertex);
    // The access check guards a mesh resized to 0 vertices, which has no block to write into.
    for (std::uint32_t v = 0; v < count && access.data != nullptr; ++v)
        std::memcpy(access.data + v * access.stride, &positions[v], sizeof(Vector3f));
    // Changed positions invalidate collision data and cached bone bounds, so GeometryChanged runs
    // before users are told.
    m_MeshFlags |= kMeshVerticesDirty;
    GeometryChanged();
    NotifyObjectUsers(kDidModifyMesh);
    // Bounds are recomputed and announced only when the vertex count changed. New positions of the
    // same count leave m_LocalAABB as it was.
    if (oldCount != count)
    {
        RecalculateBoundsInternal();
        NotifyBoundsChanged();
    }
}

namespace
{
// Describes one per-vertex channel: the channel number, the format and dimension it must have, and
// the byte size of one source element.
struct ChannelSetter
{
    // Shader channel number, also used as the bit in the dirty mask and as the index into the
    // error-name table.
    int channel;
    VertexFormat format;
    int dimension;
    // Bytes read from the caller's array for each vertex. Example: 12 for float3 normals and 4 for
    // 32-bit colors.
    std::size_t elementSize;
};
} // namespace

// The common path of the per-vertex channel setters.
static void SetChannelElements(Mesh& mesh, const ChannelSetter& setter, const void* values, std::uint32_t count)
{
    // The record is made private even when the call is then refused for a wrong count. The data
    // stays the same in that case, and no flag is set.
    mesh.UnshareMeshData();
    if (values != nullptr && count > 0)
    {
        // A non-empty array must match the vertex count exactly. Partial updates are refused with
        // the out-of-bounds error.
        if (count != mesh.GetVertexCount())
        {
            OutOfBoundsError(setter.channel);
            return;
        }
        // A channel in another format is recreated in the requested one before the raw element
        // copy. For example, byte colors already present are replaced by a float4 channel when
        // float colors are set.
        if (!HasFormat(mesh.GetVertexData(), setter.channel, setter.format, setter.dimension))
            mesh.CreateCustomFormatChannel(static_cast<ShaderChannel>(setter.channel), setter.format,
                                           setter.dimension);
        const ChannelAccess access = AccessChannel(mesh.GetVertexData(), setter.channel);
        const std::uint8_t* from = static_cast<const std::uint8_t*>(values);
        // Each element is copied from the tightly packed source to its strided place in the
        // interleaved block.
        for (std::uint32_t v = 0; v < count && access.data != nullptr; ++v)
            std::memcpy(access.data + v * access.stride, from + v * setter.elementSize, setter.elementSize);
    }
    else if (mesh.GetVertexData().HasChannel(setter.channel))
        mesh.RemoveChannel(static_cast<ShaderChannel>(setter.channel));
    // Only the vertices' flag and the message: collision and bone bounds read positions only.
    mesh.SetChannelsDirty(1u << setter.channel, false);
}

// Normals go in as float3, 12 bytes each.
void Mesh::SetNormals(const Vector3f* normals, std::uint32_t count)
{
    SetChannelElements(*this, {kShaderChannelNormal, kVertexFormatFloat, 3, 12}, normals, count);
}

// Tangents go in as float4, 16 bytes each.
void Mesh::SetTangents(const Vector4f* tangents, std::uint32_t count)
{
    SetChannelElements(*this, {kShaderChannelTangent, kVertexFormatFloat, 4, 16}, tangents, count);
}

// 32-bit colors keep their compact 4-byte color format.
void Mesh::SetColors(const ColorRGBA32* colors, std::uint32_t count)
{
    SetChannelElements(*this, {kShaderChannelColor, kVertexFormatColor, 4, 4}, colors, count);
}

// Float colors replace any byte-color channel with a float4 channel of 16 bytes a vertex.
void Mesh::SetColors(const ColorRGBAf* colors, std::uint32_t count)
{
    SetChannelElements(*this, {kShaderChannelColor, kVertexFormatFloat, 4, 16}, colors, count);
}

// Stores uv set 0 to 3 with 1 to 4 floats a vertex. Example: uv 1 with dimension 2 writes channel
// TexCoord0 + 1 at 8 bytes a vertex.
void Mesh::SetUv(int uv, const float* values, int dimension, std::uint32_t count)
{
    // Out-of-range sets or dimensions return without a log and without touching the record.
    if (uv < 0 || uv > 3 || dimension < 1 || dimension > 4)
        return;
    SetChannelElements(*this,
                       {kShaderChannelTexCoord0 + uv, kVertexFormatFloat, dimension,
                        static_cast<std::size_t>(dimension) * sizeof(float)},
                       values, count);
}

// Copies whole vertices of one stream, already laid out in the stream's own format, into the range
// [destOffset, destOffset + count).
void Mesh::SetVertexData(const void* data, std::uint64_t elementSize, std::uint64_t count, std::uint64_t destOffset,
                         std::int32_t stream)
{
    // The unsigned cast also turns a negative stream number into a large value, so a single
    // comparison catches both ends.
    if (static_cast<std::uint32_t>(stream) >= kMaxVertexStreams)
    {
        MeshError("Invalid stream index in SetVertexData", GetInstanceID());
        return;
    }
    const StreamInfo& info = GetVertexData().GetStream(stream);
    // The caller's element must be exactly one stream vertex. Any other stride would misplace
    // every vertex after the first.
    if (elementSize != info.stride)
    {
        MeshError(Format("Array in SetVertexData() has wrong element size. Got %zu but expected %d.",
                         static_cast<std::size_t>(elementSize), static_cast<int>(info.stride))
                      .c_str(),
                  0);
        return;
    }
    const std::uint64_t vertexCount = GetVertexCount();
    // destOffset may equal the vertex count, which is allowed only with a count of 0.
    if (destOffset > vertexCount)
    {
        MeshError("Invalid destOffset in SetVertexDataRange()", GetInstanceID());
        return;
    }
    // The count is compared against the room left instead of adding count to destOffset, which
    // keeps huge 64-bit values from wrapping. Example: with 100 vertices and destOffset 90, a
    // count of 11 is refused.
    if (count > vertexCount - destOffset)
    {
        MeshError("Invalid count in SetVertexDataRange()", GetInstanceID());
        return;
    }
    // The stream is looked up again after the record is made private, because the copy lives at a
    // different address.
    UnshareMeshData();
    const VertexData& vertices = GetVertexData();
    const StreamInfo& stored = vertices.GetStream(stream);
    // Vertex v of the range starts at the stream's offset plus (destOffset + v) times the stride.
    if (data != nullptr && count != 0 && vertices.GetDataPtr() != nullptr)
        std::memcpy(vertices.GetDataPtr() + stored.offset + destOffset * stored.stride, data,
                    static_cast<std::size_t>(count * elementSize));
    // Every channel that lives in this stream is marked for upload, since the copy may touch any
    // of them. Indices are not marked.
    SetChannelsDirty(stored.channelMask, false);
}

// Reads one whole stream into data. The element size must equal the stream stride and the count
// must equal the vertex count.
void Mesh::GetVertexData(void* data, std::uint64_t elementSize, std::uint64_t count, std::int32_t stream) const
{
    if (static_cast<std::uint32_t>(stream) >= kMaxVertexStreams)
    {
        MeshError("Invalid stream index in GetVertexData", GetInstanceID());
        return;
    }
    const VertexData& vertices = GetVertexData();
    const StreamInfo& info = vertices.GetStream(stream);
    if (elementSize != info.stride)
    {
        MeshError(Format("Array in GetVertexData() has wrong element size. Got %zu but expected %d.",
                         static_cast<std::size_t>(elementSize), static_cast<int>(info.stride))
                      .c_str(),
                  0);
        return;
    }
    // Only the whole stream can be read, unlike SetVertexData, which takes a range.
    if (count != vertices.GetVertexCount())
    {
        MeshError(Format("Array in GetVertexData() has wrong size. Got %zu but expected %zu.",
                         static_cast<std::size_t>(count), static_cast<std::size_t>(vertices.GetVertexCount()))
                      .c_str(),
                  0);
        return;
    }
    // The copy assumes a stream's vertices lie back to back at its offset, count × stride bytes in
    // all.
    if (data != nullptr && count != 0 && vertices.GetDataPtr() != nullptr)
        std::memcpy(data, vertices.GetDataPtr() + info.offset, static_cast<std::size_t>(count * elementSize));
}

// ---- Indices and sub-meshes -------------------------------------------------------------

bool Mesh::SetIndices(const std::uint32_t* indices, std::uint32_t count, std::uint32_t submesh,
                      GfxPrimitiveType topology, bool calculateBounds, std::int32_t baseVertex)
{
    // Both SetIndices overloads always ask for a collision rebuild. Passing calculateBounds false
    // adds kSetIndicesKeepBounds so the sub-mesh bounds are left as they were.
    const std::uint32_t flags = kSetIndicesRebuildCollision | (calculateBounds ? 0u : kSetIndicesKeepBounds);
    return SetIndicesComplex(indices, count, submesh, topology, flags, baseVertex);
}

bool Mesh::SetIndices(const std::uint16_t* indices, std::uint32_t count, std::uint32_t submesh,
                      GfxPrimitiveType topology, bool calculateBounds, std::int32_t baseVertex)
{
    // The 16-bit overload also marks the source as 16-bit. SetIndexData then widens it if the
    // buffer is stored in 32 bits.
    const std::uint32_t flags =
        kSetIndicesRebuildCollision | kSetIndices16BitSource | (calculateBounds ? 0u : kSetIndicesKeepBounds);
    return SetIndicesComplex(indices, count, submesh, topology, flags, baseVertex);
}

// Replaces one sub-mesh's indices. The flags let a caller skip the copy (kSetIndicesNoCopy), skip
// range checks, span the whole mesh, or keep the sub-mesh's bounds.
bool Mesh::SetIndicesComplex(const void* indices, std::uint32_t count, std::uint32_t submesh,
                             GfxPrimitiveType topology, std::uint32_t flags, std::int32_t baseVertex)
{
    // The record is made private before the checks, so a refused call can still leave the mesh
    // with its own copy of unchanged data.
    UnshareMeshData();
    const int id = GetInstanceID();
    // A null array is accepted only when there are no indices, or when kSetIndicesNoCopy says the
    // bytes will be written later.
    if (indices == nullptr && count > 0 && (flags & kSetIndicesNoCopy) == 0)
    {
        MeshError("failed setting triangles. triangles is NULL", id);
        return false;
    }
    if (submesh >= static_cast<std::uint32_t>(GetSubMeshCount()))
    {
        MeshError("Failed setting triangles. Submesh index is out of bounds.", id);
        return false;
    }
    // Only triangle lists are held to a multiple of 3. Strips, quads, lines and points accept any
    // count.
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        MeshError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", id);
        return false;
    }
    // Range checks are skipped when there is nothing to copy or the caller asks to skip them.
    if ((flags & (kSetIndicesNoCopy | kSetIndicesNoValidation)) == 0)
    {
        const std::int64_t vertexCount = GetVertexCount();
        const bool source16 = (flags & kSetIndices16BitSource) != 0;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // Each index plus the base vertex must land in [0, vertexCount). The sum is taken in
            // 64 bits so a negative base vertex or a 32-bit index cannot wrap. Example: base -2
            // with index 1 gives -1 and is refused.
            const std::int64_t index = (source16 ? static_cast<const std::uint16_t*>(indices)[k]
                                                 : static_cast<const std::uint32_t*>(indices)[k]) +
                                       static_cast<std::int64_t>(baseVertex);
            if (index < 0 || index >= vertexCount)
            {
                MeshError(Format("Failed setting triangles. Some indices are referencing out of bounds vertices. "
                                 "IndexCount: %d, VertexCount: %d",
                                 static_cast<int>(count), static_cast<int>(vertexCount))
                              .c_str(),
                          id);
                return false;
            }
        }
    }
    // SetIndexData splices the new indices into the shared buffer and moves the later sub-meshes.
    SetIndexData(submesh, count, indices, topology, flags);
    SubMesh& target = m_SharedMeshData->m_SubMeshes[submesh];
    target.baseVertex = static_cast<std::uint32_t>(baseVertex);
    // With kSetIndicesWholeMeshRange, sub-mesh 0 is set to cover every vertex and takes the mesh's
    // bounds. No index scan or bounds recalculation is done on this path.
    if ((flags & kSetIndicesWholeMeshRange) != 0)
    {
        SubMesh& first = m_SharedMeshData->m_SubMeshes[0];
        first.baseVertex = static_cast<std::uint32_t>(baseVertex);
        first.firstVertex = 0;
        first.vertexCount = GetVertexCount();
        first.localAABB = m_LocalAABB;
    }
    else
    {
        // The vertex range is rescanned from the indices. baseVertex is then written again after
        // the scan, because an empty sub-mesh is reset to base 0 there.
        UpdateSubMeshVertexRange(submesh);
        target.baseVertex = static_cast<std::uint32_t>(baseVertex);
        // The recalculated sub-mesh box is announced to users at once, before the general modify
        // message below.
        if ((flags & kSetIndicesKeepBounds) == 0)
        {
            RecalculateSubmeshBoundsInternal(static_cast<int>(submesh));
            NotifyBoundsChanged();
        }
    }
    // New indices invalidate collision data and cached bone bounds, and the next CreateMesh
    // uploads the index buffer.
    m_MeshFlags |= kMeshIndicesDirty;
    GeometryChanged();
    NotifyObjectUsers(kDidModifyMesh);
    return true;
}

// Resizes one sub-mesh's slice of the shared index buffer to count indices, lays all later
// sub-meshes back to back behind it, and copies the indices in, converting their width if needed.
void Mesh::SetIndexData(std::uint32_t submesh, std::uint32_t count, const void* indices, GfxPrimitiveType topology,
                        std::uint32_t flags)
{
    UnshareMeshData();
    SharedMeshData& data = *m_SharedMeshData;
    if (submesh >= data.m_SubMeshes.size())
        return;
    dynamic_array<std::uint8_t>& bytes = data.m_IndexBuffer;
    const std::size_t size = data.GetIndexSize();
    SubMesh& target = data.m_SubMeshes[submesh];
    const std::size_t total = bytes.size();
    // The old range is clamped to the buffer, so a sub-mesh naming bytes it no longer holds is
    // treated as shorter or empty.
    const std::size_t begin = std::min<std::size_t>(target.firstByte, total);
    const std::size_t oldBytes = std::min<std::size_t>(static_cast<std::size_t>(target.indexCount) * size, total - begin);
    const std::size_t newBytes = static_cast<std::size_t>(count) * size;
    // When growing, the tail behind the sub-mesh slides right by the difference and the gap is
    // zeroed. Example: 16-bit indices going from 6 to 9 add 6 bytes at begin + 12.
    if (newBytes > oldBytes)
    {
        const std::size_t grow = newBytes - oldBytes;
        if (total + grow > bytes.capacity())
            bytes.reserve(std::max(bytes.capacity() * 2, total + grow));
        bytes.resize_uninitialized(total + grow);
        std::memmove(bytes.data() + begin + newBytes, bytes.data() + begin + oldBytes, total - begin - oldBytes);
        std::memset(bytes.data() + begin + oldBytes, 0, grow);
    }
    else if (newBytes < oldBytes)
    {
        // When shrinking, everything after the first shrink bytes of the range moves left, and the
        // buffer loses shrink bytes at its end.
        const std::size_t shrink = oldBytes - newBytes;
        std::memmove(bytes.data() + begin, bytes.data() + begin + shrink, total - begin - shrink);
        bytes.resize_uninitialized(total - shrink);
    }
    target.firstByte = static_cast<std::uint32_t>(begin);
    target.indexCount = count;
    target.topology = topology;
    // Every later sub-mesh is placed directly after its predecessor. Example: 16-bit indices with
    // the previous sub-mesh at byte 12 holding 9 indices puts the next one at 12 + 18 = 30.
    for (std::size_t s = submesh + 1; s < data.m_SubMeshes.size(); ++s)
    {
        const SubMesh& previous = data.m_SubMeshes[s - 1];
        data.m_SubMeshes[s].firstByte = previous.firstByte + previous.indexCount * static_cast<std::uint32_t>(size);
    }
    // With kSetIndicesNoCopy, or with null indices, only the layout changes. Grown bytes stay zero
    // and the rest keep whatever the moves left there.
    if ((flags & kSetIndicesNoCopy) != 0 || indices == nullptr)
        return;
    std::uint8_t* to = bytes.data() + begin;
    const bool source16 = (flags & kSetIndices16BitSource) != 0;
    // Source and buffer of the same width are copied straight.
    if (source16 == (size == 2))
        std::memcpy(to, indices, newBytes);
    else if (source16)
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // 16-bit source indices are widened into a 32-bit buffer.
            const std::uint32_t wide = static_cast<const std::uint16_t*>(indices)[k];
            std::memcpy(to + 4 * k, &wide, 4);
        }
    else
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // 32-bit source indices stored in a 16-bit buffer keep only their low 16 bits.
            // Example: 70000 becomes 4464.
            const std::uint16_t narrow = static_cast<std::uint16_t>(static_cast<const std::uint32_t*>(indices)[k]);
            std::memcpy(to + 2 * k, &narrow, 2);
        }
}

// Changing the index width throws away all indices and leaves one empty sub-mesh with zero bounds.
// Asking for the current width does nothing at all.
void Mesh::SetIndexFormat(IndexFormat format)
{
    if (format == m_SharedMeshData->m_IndexFormat)
        return;
    UnshareMeshData();
    SharedMeshData& data = *m_SharedMeshData;
    data.m_SubMeshes.clear();
    data.m_SubMeshes.push_back(SubMesh());
    data.m_SubMeshes[0].localAABB = AABB::zero;
    data.m_IndexBuffer.clear();
    data.m_IndexFormat = format;
}

// Grows or shrinks the sub-mesh list. Growing adds empty sub-meshes and shrinking cuts their
// indices off the buffer. A count of 0 empties both the indices and the sub-mesh list.
void Mesh::SetSubMeshCount(std::uint32_t count, bool recalculateBounds)
{
    UnshareMeshData();
    SharedMeshData& data = *m_SharedMeshData;
    const std::uint32_t current = static_cast<std::uint32_t>(data.m_SubMeshes.size());
    if (count == 0)
    {
        data.m_IndexBuffer.clear();
        data.m_SubMeshes.clear();
        return;
    }
    // The same count returns before any bounds work.
    if (count == current)
        return;
    if (count > current)
    {
        // New sub-meshes are empty, start at the current end of the buffer, and have zero bounds.
        SubMesh empty;
        empty.localAABB = AABB::zero;
        empty.firstByte = static_cast<std::uint32_t>(data.m_IndexBuffer.size());
        for (std::uint32_t s = current; s < count; ++s)
            data.m_SubMeshes.push_back(empty);
        if (recalculateBounds)
        {
            RecalculateBoundsInternal();
            NotifyBoundsChanged();
        }
        return;
    }
    // The buffer is cut where the first removed sub-mesh begins, clamped to its size. This relies
    // on the sub-meshes being stored in order. Bounds are not recalculated when shrinking.
    const std::size_t cut = std::min<std::size_t>(data.m_SubMeshes[count].firstByte, data.m_IndexBuffer.size());
    data.m_IndexBuffer.resize_uninitialized(cut);
    data.m_SubMeshes.resize_uninitialized(count);
}

// Sets a sub-mesh's firstVertex and vertexCount to the span of the indices it holds. The span
// comes from the raw indices, without the base vertex.
void Mesh::UpdateSubMeshVertexRange(std::uint32_t submesh)
{
    UnshareMeshData();
    SharedMeshData& data = *m_SharedMeshData;
    if (submesh >= data.m_SubMeshes.size())
        return;
    SubMesh& target = data.m_SubMeshes[submesh];
    dynamic_array<std::uint32_t> indices(kMemTempAlloc);
    ReadSubMeshIndices(data, target, indices);
    // A sub-mesh with no held indices gets an empty range and a base vertex of 0.
    if (indices.empty())
    {
        target.baseVertex = 0;
        target.firstVertex = 0;
        target.vertexCount = 0;
        return;
    }
    std::uint32_t low = indices[0];
    std::uint32_t high = indices[0];
    for (const std::uint32_t index : indices)
    {
        low = std::min(low, index);
        high = std::max(high, index);
    }
    // Example: indices {7, 3, 9} give firstVertex 3 and vertexCount 9 - 3 + 1 = 7.
    target.firstVertex = low;
    target.vertexCount = high - low + 1;
}

// Appends one sub-mesh's indices to out as a triangle list, leaving whatever out held before.
// Quads and strips are converted; lines and points return kMeshTopologyNotTriangles with nothing
// added.
MeshStatus Mesh::AppendTriangles(dynamic_array<std::uint32_t>& out, std::uint32_t submesh,
                                 const dynamic_array<SubMesh, 4>& submeshes, const SharedMeshData& data,
                                 bool applyBaseVertex)
{
    if (submesh >= submeshes.size())
        return kMeshSubmeshOutOfRange;
    const SubMesh& source = submeshes[submesh];
    dynamic_array<std::uint32_t> indices(kMemTempAlloc);
    const std::size_t first = out.size();
    switch (source.topology)
    {
        case kPrimitiveTriangles:
            AppendSubMeshIndices(data, source, out);
            break;
        case kPrimitiveQuads:
            ReadSubMeshIndices(data, source, indices);
            // Each quad (a, b, c, d) becomes the triangles (a, b, c) and (a, c, d). A trailing
            // group of fewer than 4 indices is dropped.
            for (std::size_t k = 0; k + 4 <= indices.size(); k += 4)
            {
                const std::uint32_t quad[6] = {indices[k],     indices[k + 1], indices[k + 2],
                                               indices[k],     indices[k + 2], indices[k + 3]};
                out.insert(out.end(), quad, quad + 6);
            }
            break;
        case kPrimitiveTriangleStrip:
        {
            ReadSubMeshIndices(data, source, indices);
            std::vector<std::uint32_t> triangles;
            // Destripify turns the strip into separate triangles in a temporary vector before they
            // are appended.
            Destripify(indices.data(), static_cast<std::uint32_t>(indices.size()), triangles);
            out.insert(out.end(), triangles.data(), triangles.data() + triangles.size());
            break;
        }
        default:
            return kMeshTopologyNotTriangles;
    }
    // Only the indices appended by this call, from first on, get the base vertex. Indices already
    // in out are not shifted again.
    if (applyBaseVertex && source.baseVertex != 0)
        for (std::size_t k = first; k < out.size(); ++k)
            out[k] += source.baseVertex;
    return kMeshSuccess;
}

namespace
{
// Logs the failure reason of AppendTriangles. kMeshSuccess logs nothing.
void ReportTriangleStatus(MeshStatus status, int id)
{
    if (status == kMeshTopologyNotTriangles)
        MeshError("Failed getting triangles. Submesh topology is lines or points.", id);
    else if (status == kMeshSubmeshOutOfRange)
        MeshError("Failed getting triangles. Submesh index is out of bounds.", id);
}
} // namespace

// Fills out with one sub-mesh as a triangle list. It returns false, with a logged error, for a bad
// index or a line or point topology.
bool Mesh::GetTriangles(dynamic_array<std::uint32_t>& out, std::uint32_t submesh, bool applyBaseVertex) const
{
    out.clear();
    const MeshStatus status =
        AppendTriangles(out, submesh, m_SharedMeshData->m_SubMeshes, *m_SharedMeshData, applyBaseVertex);
    ReportTriangleStatus(status, GetInstanceID());
    return status == kMeshSuccess;
}

// Gathers every sub-mesh's triangles into one array. A line or point sub-mesh is logged and
// skipped, and the gathering goes on.
void Mesh::GetTriangles(dynamic_array<std::uint32_t>& out) const
{
    out.clear();
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(GetSubMeshCount()); ++s)
        ReportTriangleStatus(AppendTriangles(out, s, m_SharedMeshData->m_SubMeshes, *m_SharedMeshData, true),
                             GetInstanceID());
}

// Unlike GetTriangles, returns the held indices in the sub-mesh's own topology without conversion.
// Only an index past the sub-mesh count fails.
bool Mesh::GetIndices(dynamic_array<std::uint32_t>& out, std::uint32_t submesh, bool applyBaseVertex) const
{
    out.clear();
    if (submesh >= static_cast<std::uint32_t>(GetSubMeshCount()))
    {
        MeshError("Failed getting indices. Submesh index is out of bounds.", GetInstanceID());
        return false;
    }
    const SubMesh& source = m_SharedMeshData->m_SubMeshes[submesh];
    ReadSubMeshIndices(*m_SharedMeshData, source, out);
    if (applyBaseVertex && source.baseVertex != 0)
        for (std::uint32_t& index : out)
            index += source.baseVertex;
    return true;
}

bool Mesh::ValidateVertexCount(std::uint32_t vertexCount) const
{
    const SharedMeshData& data = *m_SharedMeshData;
    // A mesh without indices accepts any vertex count, 0 included.
    if (data.m_IndexBuffer.empty())
        return true;
    dynamic_array<std::uint32_t> indices(kMemTempAlloc);
    for (const SubMesh& submesh : data.m_SubMeshes)
    {
        ReadSubMeshIndices(data, submesh, indices);
        for (const std::uint32_t index : indices)
            if (static_cast<std::uint64_t>(index) + submesh.baseVertex >= vertexCount)
                return false;
    }
    return true;
}

// Counts primitives from each sub-mesh's stored indexCount, not from the indices actually held.
// Unknown topologies add nothing.
std::uint32_t Mesh::GetPrimitiveCount() const
{
    std::uint32_t count = 0;
    for (const SubMesh& submesh : m_SharedMeshData->m_SubMeshes)
    {
        const std::uint32_t n = submesh.indexCount;
        switch (submesh.topology)
        {
            // Incomplete trailing primitives are dropped. Example: 7 triangle indices count 2, and
            // 9 quad indices count 2 quads, so 4 triangles.
            case kPrimitiveTriangles: count += n / 3; break;
            // Strips and line strips shorter than one primitive count none rather than wrapping.
            case kPrimitiveTriangleStrip: count += n >= 2 ? n - 2 : 0; break;
            case kPrimitiveQuads: count += 2 * (n / 4); break;
            case kPrimitiveLines: count += n / 2; break;
            case kPrimitiveLineStrip: count += n >= 1 ? n - 1 : 0; break;
            case kPrimitivePoints: count += n; break;
            default: break;
        }
    }
    return count;
}

// Gathers every sub-mesh's triangles and picks the triangle-th one. Each call rebuilds the whole
// list, so a loop over triangles costs a full gather per step.
bool Mesh::ExtractTriangle(std::uint32_t triangle, std::uint32_t* out) const
{
    dynamic_array<std::uint32_t> triangles(kMemTempAlloc);
    GetTriangles(triangles);
    // The test is done in 64 bits so a large triangle number cannot wrap. Example: triangle 2
    // needs indices 6 to 8, so the list must hold at least 9.
    if (3ull * triangle + 3 > triangles.size())
        return false;
    out[0] = triangles[3 * triangle];
    out[1] = triangles[3 * triangle + 1];
    out[2] = triangles[3 * triangle + 2];
    return true;
}

// Only triangle lists and strips add to the count. Quads, lines and points add nothing here.
std::uint64_t Mesh::CalculateTriangleCount() const
{
    std::uint64_t count = 0;
    dynamic_array<std::uint32_t> indices(kMemTempAlloc);
    for (const SubMesh& submesh : m_SharedMeshData->m_SubMeshes)
    {
        // Triangle lists are counted from indexCount, even when the indices themselves are no
        // longer held.
        if (submesh.topology == kPrimitiveTriangles)
            count += submesh.indexCount / 3;
        else if (submesh.topology == kPrimitiveTriangleStrip)
        {
            // A strip whose indices are not held (dropped after upload) adds nothing.
            ReadSubMeshIndices(*m_SharedMeshData, submesh, indices);
            count += CountTrianglesInStrip(indices.data(), static_cast<std::uint32_t>(indices.size()));
        }
    }
    return count;
}

// Reverses the bytes of every whole index in place to switch its byte order. A trailing partial
// index is left alone. No dirty flag is set and no message is sent.
void Mesh::ByteSwapIndices()
{
    UnshareMeshData();
    dynamic_array<std::uint8_t>& bytes = m_SharedMeshData->m_IndexBuffer;
    const std::size_t size = m_SharedMeshData->GetIndexSize();
    for (std::size_t k = 0; k + size <= bytes.size(); k += size)
        std::reverse(bytes.data() + k, bytes.data() + k + size);
}

// ---- Bounds, normals, tangents ----------------------------------------------------------

void Mesh::SetBounds(const AABB& bounds)
{
    // The whole-mesh box is a field of the mesh, not of the shared record, so no private copy is
    // needed. Users are still told about the change.
    m_LocalAABB = bounds;
    NotifyBoundsChanged();
}

void Mesh::SetBounds(std::uint32_t submesh, const AABB& bounds)
{
    if (submesh >= static_cast<std::uint32_t>(GetSubMeshCount()))
    {
        MeshError("Failed setting bounds. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    // Jobs and the render thread may hold the record: the box goes into a private one.
    UnshareMeshData();
    m_SharedMeshData->m_SubMeshes[submesh].localAABB = bounds;
    NotifyBoundsChanged();
}

// Recomputes normals from the positions and the triangles. A mesh with no vertices still gets the
// dirty flag and the message.
void Mesh::RecalculateNormals()
{
    UnshareMeshData();
    const std::uint32_t vertexCount = GetVertexCount();
    if (vertexCount > 0)
    {
        VertexData& vertices = m_SharedMeshData->m_VertexData;
        // Both positions and normals must be float3 for the strided Vector3f access below;
        // otherwise both are laid out again in that format.
        if (!HasFormat(vertices, kShaderChannelVertex, kVertexFormatFloat, 3) ||
            !HasFormat(vertices, kShaderChannelNormal, kVertexFormatFloat, 3))
            vertices.Resize(vertexCount, kShaderChannelMaskVertex | kShaderChannelMaskNormal, 0,
                            CalculateStreamsLayout(), VertexLayouts::kVertexChannelsDefault);
        // One triangle sub-mesh of 32-bit indices without a base vertex is read in place; any
        // other mesh gathers its triangles first.
        const SharedMeshData& data = *m_SharedMeshData;
        const std::uint32_t* indices = nullptr;
        std::size_t indexCount = 0;
        dynamic_array<std::uint32_t> triangles(kMemTempAlloc);
        // The fast path also needs firstByte to be 4-aligned, because the buffer bytes are read
        // directly as uint32 values.
        if (data.m_SubMeshes.size() == 1 && data.m_SubMeshes[0].topology == kPrimitiveTriangles &&
            data.m_SubMeshes[0].baseVertex == 0 && data.m_IndexFormat == kIndexFormat32 &&
            data.m_SubMeshes[0].firstByte % 4 == 0)
        {
            // The held count is used, and CalculateNormals gets it divided by 3, so a trailing
            // partial triangle is ignored.
            indexCount = HeldIndexCount(data, data.m_SubMeshes[0]);
            indices = reinterpret_cast<const std::uint32_t*>(data.m_IndexBuffer.data() + data.m_SubMeshes[0].firstByte);
        }
        else
        {
            // Quads and strips become triangle lists, and base vertices are added, so every index
            // refers to the whole vertex array.
            GetTriangles(triangles);
            indices = triangles.data();
            indexCount = triangles.size();
        }
        const ChannelAccess positions = AccessChannel(vertices, kShaderChannelVertex);
        const ChannelAccess normals = AccessChannel(vertices, kShaderChannelNormal);
        if (positions.data != nullptr && normals.data != nullptr)
            CalculateNormals(StrideIterator<Vector3f>(positions.data, positions.stride), indices, vertexCount,
                             static_cast<std::uint32_t>(indexCount / 3),
                             StrideIterator<Vector3f>(normals.data, normals.stride));
    }
    // Only vertices are marked and users told. Collision and bone bounds read positions, which are
    // unchanged here.
    m_MeshFlags |= kMeshVerticesDirty;
    NotifyObjectUsers(kDidModifyMesh);
}

// Recomputes float4 tangents from positions, normals, uv set 0 and the triangles. When any of
// these is missing, every tangent becomes (1, 0, 0, 1).
void Mesh::RecalculateTangents()
{
    UnshareMeshData();
    VertexData& vertices = m_SharedMeshData->m_VertexData;
    const std::uint32_t vertexCount = GetVertexCount();
    // The tangent channel is made float4 first, so the output exists even when the fallback is
    // used or the mesh has no vertices.
    if (!HasFormat(vertices, kShaderChannelTangent, kVertexFormatFloat, 4))
        CreateCustomFormatChannel(kShaderChannelTangent, kVertexFormatFloat, 4);
    if (vertexCount > 0)
    {
        dynamic_array<std::uint32_t> triangles(kMemTempAlloc);
        GetTriangles(triangles);
        const ChannelInfo& uv = vertices.GetChannel(kShaderChannelTexCoord0);
        const ChannelAccess tangents = AccessChannel(vertices, kShaderChannelTangent);
        // Positions and normals must be float3, and uv 0 must be float with at least 2 components.
        // Example: a mesh without uv 0 has dimension 0 there and takes the fallback.
        const bool usable = HasFormat(vertices, kShaderChannelVertex, kVertexFormatFloat, 3) &&
                            HasFormat(vertices, kShaderChannelNormal, kVertexFormatFloat, 3) &&
                            uv.format == kVertexFormatFloat && uv.dimension >= 2 && !triangles.empty();
        if (usable)
        {
            const ChannelAccess positions = AccessChannel(vertices, kShaderChannelVertex);
            const ChannelAccess normals = AccessChannel(vertices, kShaderChannelNormal);
            const ChannelAccess uvs = AccessChannel(vertices, kShaderChannelTexCoord0);
            CalculateTangents(StrideIterator<Vector3f>(positions.data, positions.stride),
                              StrideIterator<Vector3f>(normals.data, normals.stride),
                              StrideIterator<Vector2f>(uvs.data, uvs.stride), triangles.data(), vertexCount,
                              static_cast<std::uint32_t>(triangles.size()),
                              StrideIterator<Vector4f>(tangents.data, tangents.stride));
        }
        else if (tangents.data != nullptr)
        {
            // Every tangent is set to the same unit x-direction with a w of 1.
            const Vector4f fallback(1.0f, 0.0f, 0.0f, 1.0f);
            for (std::uint32_t v = 0; v < vertexCount; ++v)
                std::memcpy(tangents.data + v * tangents.stride, &fallback, sizeof(fallback));
        }
    }
    m_MeshFlags |= kMeshVerticesDirty;
    NotifyObjectUsers(kDidModifyMesh);
}

// Returns the highest texture-coordinate channel present, searching down from channel. A channel
// above the last uv set starts at TexCoord3. Example: asking for TexCoord3 when only sets 0 and 1
// exist gives TexCoord0 + 1.
int Mesh::GetPreferredTexCoordChannel(int channel) const
{
    // Channels below the first uv set have no texture coordinates to fall back to.
    if (channel < kShaderChannelTexCoord0)
        return -1;
    const int last = std::min(channel, static_cast<int>(kShaderChannelTexCoord3));
    for (int c = last; c >= kShaderChannelTexCoord0; --c)
        if (GetVertexData().HasChannel(c))
            return c;
    return -1;
}

// ---- Whole mesh -------------------------------------------------------------------------

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    // A reference on the source's record keeps it as it is while this mesh's record is made
    // private and rewritten (also when the source is this mesh).
    SharedMeshData* held = source.AcquireSharedMeshData();
    // Records whether both meshes shared one record before this mesh's record is made private. In
    // that case the indices are already in place after the copy.
    const bool sameRecord = held == m_SharedMeshData;
    UnshareMeshData();
    const VertexData& from = held->m_VertexData;
    const std::uint32_t vertexCount = from.GetVertexCount();
    const ShaderChannelMask channels = from.GetChannelMask();
    VertexData& to = m_SharedMeshData->m_VertexData;
    // This mesh's vertex block takes the source's count, channels and layout, so each strided
    // access below matches on both sides.
    to.Resize(vertexCount, channels, to.GetChannelMask() & ~channels, from.GetStreamsLayout(),
              from.GetChannelsLayout());

    const ChannelAccess inPositions = AccessChannel(from, kShaderChannelVertex);
    const ChannelAccess outPositions = AccessChannel(to, kShaderChannelVertex);
    // Float3 positions are transformed by the full 3×4 matrix. Positions in any other format are
    // copied unchanged.
    if (HasFormat(from, kShaderChannelVertex, kVertexFormatFloat, 3) && inPositions.data && outPositions.data)
        TransformPoints3x4(matrix, reinterpret_cast<const Vector3f*>(inPositions.data), inPositions.stride,
                           reinterpret_cast<Vector3f*>(outPositions.data), outPositions.stride,
                           static_cast<int>(vertexCount));
    else
        CopyVertexDataChannels(vertexCount, channels & kShaderChannelMaskVertex, from, to);

    // Normalizes a direction. A length of 0.00001 or less gives the zero vector instead of
    // dividing by almost nothing.
    auto unit = [](const Vector3f& v)
    {
        const float length = Magnitude(v);
        return length > 0.00001f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
    };
    const ChannelAccess inNormals = AccessChannel(from, kShaderChannelNormal);
    const ChannelAccess outNormals = AccessChannel(to, kShaderChannelNormal);
    if (HasFormat(from, kShaderChannelNormal, kVertexFormatFloat, 3) && inNormals.data && outNormals.data)
    {
        // Normals use the inverse transpose of the upper 3×3, which keeps them perpendicular to
        // surfaces under non-uniform scale. Example: scaling x by 2 halves the x part of a normal
        // before it is normalized.
        Matrix3x3f normalMatrix(matrix);
        normalMatrix.InvertTranspose();
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            Vector3f n;
            std::memcpy(&n, inNormals.data + v * inNormals.stride, sizeof(n));
            const Vector3f moved = unit(normalMatrix.MultiplyVector3(n));
            std::memcpy(outNormals.data + v * outNormals.stride, &moved, sizeof(moved));
        }
    }
    else
        CopyVertexDataChannels(vertexCount, channels & kShaderChannelMaskNormal, from, to);

    const ChannelAccess inTangents = AccessChannel(from, kShaderChannelTangent);
    const ChannelAccess outTangents = AccessChannel(to, kShaderChannelTangent);
    if (HasFormat(from, kShaderChannelTangent, kVertexFormatFloat, 4) && inTangents.data && outTangents.data)
    {
        // Tangents lie along the surface, so they use the plain 3×3 of the matrix. w is copied
        // through unchanged.
        const Matrix3x3f tangentMatrix(matrix);
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            Vector4f t;
            std::memcpy(&t, inTangents.data + v * inTangents.stride, sizeof(t));
            const Vector3f xyz = unit(tangentMatrix.MultiplyVector3(Vector3f(t.x, t.y, t.z)));
            const Vector4f moved(xyz.x, xyz.y, xyz.z, t.w);
            std::memcpy(outTangents.data + v * outTangents.stride, &moved, sizeof(moved));
        }
    }
    else
        CopyVertexDataChannels(vertexCount, channels & kShaderChannelMaskTangent, from, to);

    if (!sameRecord)
    {
        // Indices, sub-meshes and skin weights are copied only from a different source. When the
        // source is this mesh, the private copy already holds them.
        m_SharedMeshData->m_IndexBuffer = held->m_IndexBuffer;
        m_SharedMeshData->m_SubMeshes = held->m_SubMeshes;
        m_SharedMeshData->m_Skinning.m_Skin = held->m_Skinning.m_Skin;
        // The index bytes are only read right in their own width.
        m_SharedMeshData->m_IndexFormat = held->m_IndexFormat;
    }
    // Colors and the four uv sets do not depend on the matrix and are copied as they are.
    const ShaderChannelMask unchanged = channels & (kShaderChannelMaskColor | (0xFu << kShaderChannelTexCoord0));
    CopyVertexDataChannels(vertexCount, unchanged, from, to);
    // The bounds are taken from the source untransformed, even when the matrix moves or scales the
    // positions.
    m_LocalAABB = source.m_LocalAABB;
    // The source's record is released only after the last read from it.
    held->Release();

    GeometryChanged();
    // Vertices are marked only when the source had channels. Indices are always marked, since they
    // may have been replaced.
    if (channels != 0)
        m_MeshFlags |= kMeshVerticesDirty;
    m_MeshFlags |= kMeshIndicesDirty;
    NotifyObjectUsers(kDidModifyMesh);
    // Any cached skinning result belongs to the old geometry and is dropped.
    ClearSkinCache();
}

// Sums the areas of all the mesh's triangles under the matrix. Quads and strips count through
// their triangle lists; lines and points add nothing.
float CalculateSurfaceArea(const Matrix4x4f& matrix, const Mesh& mesh)
{
    dynamic_array<std::uint32_t> triangles(kMemTempAlloc);
    // A counted reference keeps the sub-mesh list and indices fixed while they are read.
    SharedMeshData* data = mesh.AcquireSharedMeshData();
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(data->m_SubMeshes.size()); ++s)
        if (Mesh::AppendTriangles(triangles, s, data->m_SubMeshes, *data, true) == kMeshSubmeshOutOfRange)
            MeshError("Failed getting triangles. Submesh index is out of bounds.", mesh.GetInstanceID());
    data->Release();
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    // Positions are read from the mesh's current record after the reference is released, so they
    // are taken separately from the triangles.
    positions.resize_uninitialized(mesh.GetVertexCount());
    mesh.ExtractVertexArray(positions.data());
    // Indices past the vertices (a mesh edited without checks) are left out rather than read.
    dynamic_array<std::uint32_t> inside(kMemTempAlloc);
    // Keeps only triangles whose three indices are all below the vertex count. Example: with 4
    // vertices, triangle (0, 2, 5) is left out of the sum.
    for (std::size_t t = 0; t + 3 <= triangles.size(); t += 3)
        if (triangles[t] < positions.size() && triangles[t + 1] < positions.size() && triangles[t + 2] < positions.size())
            inside.insert(inside.end(), triangles.begin() + static_cast<std::ptrdiff_t>(t),
                          triangles.begin() + static_cast<std::ptrdiff_t>(t + 3));
    return CalculateSurfaceArea(matrix, inside.data(), static_cast<std::uint32_t>(inside.size()), positions.data(),
                                static_cast<std::uint32_t>(positions.size()));
}
