// The device side of the mesh: uploading dirty geometry into vertex and index buffers (with
// triangle-list copies of quad and strip sub-meshes), handing out the buffers and draw ranges
// of a draw, dropping CPU copies after upload, and the skin caches that uploads invalidate.
#include "runtime/graphics/mesh/Mesh.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/gfxdevice/VertexBufferData.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/graphics/mesh/TriangleStrips.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr GfxUpdateBufferFlags kBytesOfTheRecord = 1; // kept alive by the record's reference
// Used for the converted index copy in CreateMesh, a temporary array that is freed when CreateMesh
// returns.
constexpr GfxUpdateBufferFlags kTemporaryBytes = 0;   // the device copies them at once

GfxBufferDesc MakeBufferDesc(std::uint64_t size, GfxBufferTarget target, std::uint8_t meshFlags, std::uint32_t stride)
{
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    // The buffer mode follows the mesh's kMeshDynamic flag at the time of upload.
    desc.mode = (meshFlags & kMeshDynamic) != 0 ? kGfxBufferModeDynamic : kGfxBufferModeImmutable;
    desc.internalUse = (meshFlags & kMeshBufferFlag) != 0 ? 1u : 0u;
    desc.stride = stride;
    return desc;
}

// Lets CreateMesh tell an index buffer dropped after upload (no bytes, yet sub-meshes still count
// indices) from a mesh that has no indices.
bool HasIndicesInSubMeshes(const SharedMeshData& data)
{
    for (const SubMesh& submesh : data.m_SubMeshes)
        if (submesh.indexCount != 0)
            return true;
    return false;
}
} // namespace

template <class T>
void ConvertSubMeshesToTriangles(dynamic_array<SubMesh, 4>& submeshes, dynamic_array<std::uint8_t>& indexBytes)
{
    // Only the original bytes are read: converted lists are appended after originalSize, and the
    // bounds check uses originalSize, so no sub-mesh reads from an appended range.
    const std::uint64_t originalSize = indexBytes.size();
    for (SubMesh& submesh : submeshes)
    {
        // Fewer than 3 strip indices or 4 quad indices form no primitive; such sub-meshes are
        // skipped and keep their converted fields unchanged.
        const bool strip = submesh.topology == kPrimitiveTriangleStrip && submesh.indexCount >= 3;
        const bool quads = submesh.topology == kPrimitiveQuads && submesh.indexCount >= 4;
        const std::uint64_t end = submesh.firstByte + static_cast<std::uint64_t>(submesh.indexCount) * sizeof(T);
        // Misaligned sub-meshes, and ones running past the original bytes, are skipped as well.
        if ((!strip && !quads) || submesh.firstByte % sizeof(T) != 0 || end > originalSize)
            continue;
        const std::size_t before = indexBytes.size();
        std::uint32_t added = 0;
        if (strip)
            added = 3 * CountTrianglesInStrip(reinterpret_cast<const T*>(indexBytes.data() + submesh.firstByte),
                                              submesh.indexCount);
        else
            added = 6 * (submesh.indexCount / 4);
        // The resize may reallocate, so source and out are taken only after it.
        indexBytes.resize_uninitialized(before + static_cast<std::size_t>(added) * sizeof(T));
        const T* source = reinterpret_cast<const T*>(indexBytes.data() + submesh.firstByte);
        T* out = reinterpret_cast<T*>(indexBytes.data() + before);
        if (strip)
            Destripify(source, submesh.indexCount, out);
        else
            for (std::uint32_t q = 0; q + 4 <= submesh.indexCount; q += 4)
            {
                // Quad a,b,c,d becomes triangles a,b,c and a,c,d, which keeps the quad's winding.
                const T a = source[q], b = source[q + 1], c = source[q + 2], d = source[q + 3];
                *out++ = a;
                *out++ = b;
                *out++ = c;
                *out++ = a;
                *out++ = c;
                *out++ = d;
            }
        // This is a byte offset into the converted array. That array begins as a copy of the index
        // buffer, so original ranges keep their offsets and converted lists follow them.
        submesh.m_ConvertedFirstByte = static_cast<std::uint32_t>(before);
        submesh.m_ConvertedIndexCount = added;
    }
}

// One instantiation for each index format: 16-bit and 32-bit.
template void ConvertSubMeshesToTriangles<std::uint16_t>(dynamic_array<SubMesh, 4>&, dynamic_array<std::uint8_t>&);
template void ConvertSubMeshesToTriangles<std::uint32_t>(dynamic_array<SubMesh, 4>&, dynamic_array<std::uint8_t>&);

void Mesh::ConvertIndicesForUpload(dynamic_array<std::uint8_t>& converted)
{
    // The copy is made first; unsharing then gives the mesh a private record, because conversion
    // writes the converted fields into its sub-meshes.
    converted.assign(m_SharedMeshData->m_IndexBuffer.begin(), m_SharedMeshData->m_IndexBuffer.end());
    UnshareMeshData();
    if (m_SharedMeshData->m_IndexFormat == kIndexFormat32)
        ConvertSubMeshesToTriangles<std::uint32_t>(m_SharedMeshData->m_SubMeshes, converted);
    else
        ConvertSubMeshesToTriangles<std::uint16_t>(m_SharedMeshData->m_SubMeshes, converted);
}

void Mesh::CreateMesh()
{
    const Vector3f& center = m_LocalAABB.GetCenter();
    // The sum is non-finite when any component is infinite or NaN, and also when a square
    // overflows a float. A centre x of 2e19 squares to 4e38, which is beyond the float maximum of
    // about 3.4e38, so that mesh takes the error path too.
    if (!std::isfinite(center.x * center.x + center.y * center.y + center.z * center.z))
    {
        const Vector3f low = m_LocalAABB.GetMin();
        const Vector3f high = m_LocalAABB.GetMax();
        ErrorString(Format("Mesh '%s': abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity "
                           "or NANs) due to errors exporting.\nMesh bounds min=(%.2f, %.2f, %.2f), max=(%.2f, %.2f, "
                           "%.2f). Please make sure the mesh is exported without any errors.",
                           GetName(), low.x, low.y, low.z, high.x, high.y, high.z));
        // Bounds are reset and the mesh is cleared; nothing is uploaded.
        m_LocalAABB = AABB();
        Clear(true);
        return;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    // Without a device the dirty flags stay set, so a later call uploads.
    if (device == nullptr)
        return;

    dynamic_array<std::uint8_t> converted(kMemTempAlloc);
    // Conversion runs only when indices are dirty and some sub-mesh uses quads or strips.
    if ((m_MeshFlags & kMeshIndicesDirty) != 0 && !m_SharedMeshData->m_IndexBuffer.empty() &&
        (HasTopology(kPrimitiveQuads) || HasTopology(kPrimitiveTriangleStrip)))
        ConvertIndicesForUpload(converted);

    // This reference keeps the record's bytes alive until ReleaseSharedMeshData below, since
    // uploads made with kBytesOfTheRecord read them later.
    SharedMeshData* data = AcquireSharedMeshData();
    // Render snapshots that hold the old rendering record keep its buffers; the writes below go to
    // the mesh's own record.
    UnshareMeshRenderingData();
    SharedMeshRenderingData& rendering = *m_SharedRenderingData;
    const VertexData& vertices = data->m_VertexData;
    const std::uint32_t vertexCount = vertices.GetVertexCount();

    // What a mesh has no CPU copy of any more (dropped after an earlier upload) keeps its
    // buffers: there is nothing to rebuild them from.
    const bool verticesDropped = vertices.GetDataPtr() == nullptr && vertexCount != 0;
    if ((m_MeshFlags & kMeshVerticesDirty) != 0 && !verticesDropped)
    {
        // GPU skin source buffers are built from the vertex buffers, so they are dropped before
        // those buffers are rewritten.
        InvalidateGpuSkinSourceBuffers();
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            const StreamInfo& stream = vertices.GetStream(s);
            if (stream.channelMask == 0 || vertexCount == 0)
            {
                rendering.UnloadVertexStream(s);
                continue;
            }
            // Size is vertex count times stride: 100 vertices at stride 32 give 3200 bytes.
            const GfxBufferDesc desc = MakeBufferDesc(static_cast<std::uint64_t>(vertexCount) * stream.stride,
                                                      kGfxBufferTargetVertex, m_MeshFlags, stream.stride);
            const std::uint8_t* bytes = vertices.GetDataPtr() + stream.offset;
            GfxBuffer*& buffer = rendering.m_VertexStreams[s].buffer;
            // A compatible existing buffer is rewritten in place; otherwise it is deleted and
            // created anew with the new description.
            if (buffer != nullptr && CanUpdateBufferInPlace(buffer->GetDesc(), desc))
                device->UpdateBuffer(buffer, bytes, kBytesOfTheRecord);
            else
            {
                if (buffer != nullptr)
                    device->DeleteBuffer(buffer);
                buffer = device->CreateBuffer(desc, bytes, kBytesOfTheRecord);
                device->SetBufferName(buffer, GetName());
            }
            rendering.m_VertexStreams[s].stride = stream.stride;
        }
        // The vertex format is rebuilt from the current channels, so it matches the streams just
        // written.
        rendering.m_VertexFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(VertexChannelsInfo(vertices.GetChannels()));
    }

    const bool indicesDropped = data->m_IndexBuffer.empty() && HasIndicesInSubMeshes(*data);
    if ((m_MeshFlags & kMeshIndicesDirty) != 0 && !indicesDropped)
    {
        const std::uint32_t size = data->GetIndexSize();
        const bool useConverted = !converted.empty();
        const std::uint8_t* source = useConverted ? converted.data() : data->m_IndexBuffer.data();
        // size is the bytes per index: 600 converted bytes of 16-bit indices give 300 indices.
        const std::uint64_t indexCount = (useConverted ? converted.size() : data->m_IndexBuffer.size()) / size;
        // No indices means the index buffer is unloaded rather than created empty.
        if (indexCount == 0)
            rendering.UnloadIndexBuffer();
        else
        {
            const GfxBufferDesc desc = MakeBufferDesc(indexCount * size, kGfxBufferTargetIndex, m_MeshFlags, size);
            rendering.CreateOrUpdateIndexBuffer(desc, source, useConverted ? kTemporaryBytes : kBytesOfTheRecord);
            device->SetBufferName(rendering.m_IndexBuffer, GetName());
        }
    }

    // With a render thread the release waits behind the uploads that read the record's bytes.
    device->ReleaseSharedMeshData(data);
    // The flags clear even when dropped data skipped an upload, since there is nothing to upload
    // again.
    m_MeshFlags &= ~(kMeshVerticesDirty | kMeshIndicesDirty);
    InvalidateGpuSkinSourceBuffers();
}

void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    // Skin caches depend on vertex data, so they are cleared before any upload.
    ClearSkinCache();
    // Without a device nothing is uploaded, so nothing may be dropped either.
    if (GetUncheckedGfxDevice() == nullptr)
        return;
    // Channels in formats the device cannot read are converted to float before the upload.
    UpdateVertexFormat();
    if (IsDirty())
        CreateMesh();
    // The CPU copy stays while the mesh is readable or skinned, or while it is still dirty because
    // the upload did not happen.
    if (m_IsReadable || !m_SharedMeshData->m_Skinning.m_Skin.empty() || IsDirty())
        return;
    // The mesh unshares first, so jobs and snapshots that hold the record keep its bytes.
    UnshareMeshData();
    if (!m_KeepVertices)
        m_SharedMeshData->m_VertexData.Deallocate();
    if (!m_KeepIndices)
        m_SharedMeshData->m_IndexBuffer.clear();
}

void Mesh::UpdateVertexFormat()
{
    const VertexData& vertices = m_SharedMeshData->m_VertexData;
    if (vertices.GetDataPtr() == nullptr)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    VertexChannelsLayout layout = vertices.GetChannelsLayout();
    ShaderChannelMask recreate = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& channel = vertices.GetChannel(c);
        // Unused channels and float channels are left unchanged.
        if (channel.dimension == 0 || channel.format == kVertexFormatFloat)
            continue;
        // The caps hold one bit per dimension in each format, at bit dimension-1; a 4-component
        // channel tests bit 3 (value 8).
        if ((caps.vertexFormatDimensions[channel.format] & (1u << (channel.dimension - 1))) == 0)
        {
            layout.channels[c].format = kVertexFormatFloat;
            recreate |= 1u << c;
        }
    }
    if (recreate == 0)
        return;
    // A normal converted to float is stored with 3 components.
    if (layout.channels[kShaderChannelNormal].format == kVertexFormatFloat)
        layout.channels[kShaderChannelNormal].dimension = 3;
    // A job may still read the record: the block is converted in a private copy.
    UnshareMeshData();
    // Resize converts only the channels in recreate into the new layout.
    m_SharedMeshData->m_VertexData.Resize(vertices.GetVertexCount(), recreate, 0, CalculateStreamsLayout(), layout);
}

void Mesh::MarkDynamic()
{
    if ((m_MeshFlags & kMeshDynamic) != 0)
        return;
    m_MeshFlags |= kMeshDynamic;
    // Vertices are marked dirty only when some channel exists; indices are always marked dirty, so
    // the next CreateMesh uploads them with the dynamic mode.
    if (m_SharedMeshData->m_VertexData.GetChannelMask() != 0)
        m_MeshFlags |= kMeshVerticesDirty;
    m_MeshFlags |= kMeshIndicesDirty;
    GeometryChanged();
    NotifyObjectUsers(kDidModifyMesh);
}

bool Mesh::GetMeshBuffers(MeshBuffers& out, ShaderChannelMask wanted, const Mesh* additional, bool appendOnly)
{
    // Uploads on demand only when a CPU copy is still kept; otherwise the buffers from the last
    // upload are used.
    if ((m_IsReadable || m_KeepVertices) && IsDirty())
        CreateMesh();
    const SharedMeshRenderingData& rendering = *m_SharedRenderingData;
    const std::uint32_t vertexCount = GetVertexCount();
    if (rendering.m_VertexFormat == nullptr || vertexCount == 0)
    {
        out = MeshBuffers();
        return false;
    }
    // With appendOnly, out keeps its index buffer, streams and declaration, and only this mesh's
    // streams are added.
    if (!appendOnly)
    {
        out.indexBuffer = rendering.m_IndexBuffer;
        out.vertexStreamCount = 0;
    }
    auto append = [&out](const SharedMeshRenderingData& from) {
        int appended = 0;
        for (int s = 0; s < kMaxVertexStreams && out.vertexStreamCount < kMaxVertexStreams; ++s)
        {
            // Streams stop at the first empty slot, so a stream after a gap is not bound.
            if (from.m_VertexStreams[s].buffer == nullptr)
                break;
            out.vertexStreams[out.vertexStreamCount].buffer = from.m_VertexStreams[s].buffer;
            out.vertexStreams[out.vertexStreamCount].stride = from.m_VertexStreams[s].stride;
            ++out.vertexStreamCount;
            ++appended;
        }
        return appended;
    };
    append(rendering);
    const MeshVertexFormat* second = nullptr;
    ShaderChannelMask available = rendering.m_VertexFormat->GetAvailableChannels();
    // The second mesh's channels count only when it appended at least one stream and has a format.
    if (additional != nullptr && append(*additional->m_SharedRenderingData) != 0 &&
        additional->m_SharedRenderingData->m_VertexFormat != nullptr)
    {
        second = additional->m_SharedRenderingData->m_VertexFormat;
        available |= second->GetAvailableChannels();
    }
    if (!appendOnly)
    {
        // Default streams from the device cover channels that are wanted but not available.
        AddDefaultStreamsToMeshBuffers(GetGfxDevice(), out, vertexCount, wanted, available);
        out.vertexDecl = rendering.m_VertexFormat->GetVertexDeclaration(wanted, second, false);
    }
    return out.indexBuffer != nullptr || out.vertexStreamCount != 0;
}

DrawBuffersRange Mesh::GetSubMeshDrawBuffersRange(int index, bool tessellationActive) const
{
    const SubMesh& submesh = m_SharedMeshData->m_SubMeshes[index];
    DrawBuffersRange range;
    range.topology = submesh.topology;
    range.firstIndexByte = submesh.firstByte;
    range.indexCount = submesh.indexCount;
    range.baseVertex = submesh.baseVertex;
    range.firstVertex = submesh.firstVertex;
    range.vertexCount = submesh.vertexCount;
    // Quads always draw as their triangle list unless tessellation is active; strips use theirs
    // only under tessellation. The index is not range-checked here.
    if ((!tessellationActive && submesh.topology == kPrimitiveQuads) ||
        (tessellationActive && submesh.topology == kPrimitiveTriangleStrip))
    {
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = submesh.m_ConvertedFirstByte;
        range.indexCount = submesh.m_ConvertedIndexCount;
    }
    return range;
}

void Mesh::ClearSkinCache()
{
    m_CachedBonesAABB.clear();
    const MeshSkinningData& skinning = m_SharedMeshData->m_Skinning;
    // The record is unshared only when there are cached weights to clear.
    if (!skinning.m_CachedBoneWeights2.empty() || !skinning.m_CachedBoneWeights1.empty())
    {
        // A skinning job may still read the caches of the shared record.
        UnshareMeshData();
        m_SharedMeshData->m_Skinning.ClearSkinCache();
    }
    // -1 marks the highest bone index as not yet known.
    m_MaxBoneIndex = -1;
    InvalidateGpuSkinSourceBuffers();
}

void Mesh::InvalidateGpuSkinSourceBuffers()
{
    for (GfxBuffer*& buffer : m_GpuSkinSourceBuffers)
    {
        if (buffer == nullptr)
            continue;
        GetGfxDevice().DeleteBuffer(buffer);
        buffer = nullptr;
    }
}

void Mesh::UnloadFromGfxDevice()
{
    UnshareMeshRenderingData();
    m_SharedRenderingData->Unload();
    InvalidateGpuSkinSourceBuffers();
    // Set dirty so that the next CreateMesh rebuilds everything.
    m_MeshFlags |= kMeshVerticesDirty | kMeshIndicesDirty;
}

void Mesh::ReloadToGfxDevice()
{
    m_MeshFlags |= kMeshVerticesDirty | kMeshIndicesDirty;
    // While a CPU copy exists, AwakeFromLoad uploads again from memory.
    if (m_IsReadable || m_SharedMeshData->m_VertexData.GetDataPtr() != nullptr)
    {
        AwakeFromLoad(kDefaultAwakeFromLoad);
        return;
    }
    // The CPU copy is gone: the file it came from has it.
    (void)GetPersistentManager().ReloadFromDisk(*this);
}

void Mesh::GetVertexBufferData(VertexBufferData& out) const
{
    const VertexData& vertices = m_SharedMeshData->m_VertexData;
    for (int c = 0; c < kShaderChannelCount; ++c)
        out.channels[c] = vertices.GetChannel(c);
    for (int s = 0; s < kMaxVertexStreams; ++s)
        out.streams[s] = vertices.GetStream(s);
    // This is null when the vertex data was dropped after an upload.
    out.buffer = vertices.GetDataPtr();
    out.bufferSize = static_cast<std::uint32_t>(vertices.GetDataSize());
    out.vertexCount = vertices.GetVertexCount();
}

bool Mesh::IsSuitableSizeForDynamicBatching() const
{
    // 32-bit indices rule out dynamic batching, as does any sub-mesh over 300 vertices (301 fails)
    // or with a nonzero base vertex.
    if (m_SharedMeshData->m_IndexFormat == kIndexFormat32)
        return false;
    for (const SubMesh& submesh : m_SharedMeshData->m_SubMeshes)
        if (submesh.vertexCount > 300 || submesh.baseVertex != 0)
            return false;
    return true;
}
