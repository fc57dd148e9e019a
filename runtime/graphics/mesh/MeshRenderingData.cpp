/*
 * Builds the per-frame mesh snapshot that draw callbacks read. Init takes counted references on
 * the CPU and GPU records of the mesh and of an optional second mesh, and Release drops them. The
 * extract methods assemble buffers, vertex declaration and draw range from those records alone,
 * never from the Mesh object. ExtractMeshBuffersAndDrawRange first calls ExtractMeshBuffers, then
 * picks a sub-mesh and swaps in its converted triangle list where that applies. Tessellation
 * always reports inactive, so quad sub-meshes use their converted lists and strips draw as strips.
 */
#include "runtime/graphics/mesh/MeshRenderingData.h"

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/graphics/mesh/SharedMeshData.h"
#include "runtime/graphics/mesh/SharedMeshRenderingData.h"

// Used as the second format whenever previous positions are bound, so the declaration reads them
// through the normal channel.
DefaultMeshVertexFormat gMotionVectorRenderFormat(kShaderChannelMaskNormal);

bool IsTessellationShaderActive()
{
    return false;
}

void MeshRenderingData::Init(Mesh* mesh, Mesh* second, std::int32_t instanceID, GfxBuffer* vertexBufferOverride,
                             GfxBuffer* previousPositionsBuffer)
{
    // Each acquire adds a reference that Release gives back; mesh must be non-null.
    m_SharedMeshData = mesh->AcquireSharedMeshData();
    m_SharedMeshRenderingData = mesh->AcquireSharedMeshRenderingData();
    m_AdditionalSharedMeshData = second != nullptr ? second->AcquireSharedMeshData() : nullptr;
    m_AdditionalSharedMeshRenderingData = second != nullptr ? second->AcquireSharedMeshRenderingData() : nullptr;
    m_InstanceID = instanceID;
    m_VertexBufferOverride = vertexBufferOverride;
    m_PreviousPositionsBuffer = previousPositionsBuffer;
}

void MeshRenderingData::Release()
{
    // The null checks allow a null second mesh. Pointers are cleared afterwards, so a repeated
    // Release finds nothing to drop.
    if (m_SharedMeshData != nullptr)
        m_SharedMeshData->Release();
    if (m_AdditionalSharedMeshData != nullptr)
        m_AdditionalSharedMeshData->Release();
    if (m_SharedMeshRenderingData != nullptr)
        m_SharedMeshRenderingData->Release();
    if (m_AdditionalSharedMeshRenderingData != nullptr)
        m_AdditionalSharedMeshRenderingData->Release();
    m_SharedMeshData = nullptr;
    m_AdditionalSharedMeshData = nullptr;
    m_SharedMeshRenderingData = nullptr;
    m_AdditionalSharedMeshRenderingData = nullptr;
}

namespace
{
// Appends the record's streams while their buffer is set and a slot is free; how many.
int AppendStreams(const SharedMeshRenderingData& from, MeshBuffers& out)
{
    int appended = 0;
    for (int s = 0; s < kMaxVertexStreams && out.vertexStreamCount < kMaxVertexStreams; ++s)
    {
        // Stops at the first empty slot, as Mesh::GetMeshBuffers does.
        if (from.m_VertexStreams[s].buffer == nullptr)
            break;
        out.vertexStreams[out.vertexStreamCount].buffer = from.m_VertexStreams[s].buffer;
        out.vertexStreams[out.vertexStreamCount].stride = from.m_VertexStreams[s].stride;
        ++out.vertexStreamCount;
        ++appended;
    }
    return appended;
}
} // namespace

bool MeshRenderingData::ExtractMeshBuffers(ShaderChannelMask wanted, MeshBuffers& out, bool motionVectors) const
{
    const SharedMeshRenderingData* rendering = m_SharedMeshRenderingData;
    const std::uint32_t vertexCount = m_SharedMeshData != nullptr ? m_SharedMeshData->GetVertexCount() : 0;
    if (rendering == nullptr || rendering->m_VertexFormat == nullptr || vertexCount == 0)
    {
        out = MeshBuffers();
        return false;
    }
    // out is reset in full before it is filled.
    out = MeshBuffers();
    out.indexBuffer = rendering->m_IndexBuffer;
    AppendStreams(*rendering, out);
    if (m_VertexBufferOverride != nullptr)
    {
        // The override replaces stream 0's buffer and keeps stream 0's stride.
        out.vertexStreams[0].buffer = m_VertexBufferOverride;
        if (out.vertexStreamCount < 1)
            out.vertexStreamCount = 1;
    }

    const MeshVertexFormat* second = nullptr;
    ShaderChannelMask available = rendering->m_VertexFormat->GetAvailableChannels();
    if (m_AdditionalSharedMeshRenderingData != nullptr && AppendStreams(*m_AdditionalSharedMeshRenderingData, out) != 0)
    {
        second = m_AdditionalSharedMeshRenderingData->m_VertexFormat;
        if (second != nullptr)
            available |= second->GetAvailableChannels();
    }

    if (motionVectors && m_PreviousPositionsBuffer != nullptr && out.vertexStreamCount < kMaxVertexStreams)
    {
        VertexStreamSource& previous = out.vertexStreams[out.vertexStreamCount++];
        previous.buffer = m_PreviousPositionsBuffer;
        // Previous positions are read with stream 0's stride, that is, in the same layout as the
        // current positions.
        previous.stride = out.vertexStreams[0].stride;
        // The normal channel is forced into wanted and available, and the motion-vector format
        // replaces any second mesh's format in the declaration.
        wanted |= kShaderChannelMaskNormal;
        available |= kShaderChannelMaskNormal;
        second = gMotionVectorRenderFormat.GetFormat();
    }

    AddDefaultStreamsToMeshBuffers(GetGfxDevice(), out, vertexCount, wanted, available);
    out.vertexDecl = rendering->m_VertexFormat->GetVertexDeclaration(wanted, second, false);
    return out.indexBuffer != nullptr || out.vertexStreamCount != 0;
}

bool MeshRenderingData::ExtractMeshBuffersAndDrawRange(ShaderChannelMask wanted, int subMeshIndex, MeshBuffers& out,
                                                       DrawBuffersRange& range) const
{
    if (!ExtractMeshBuffers(wanted, out, false))
        return false;
    const int count = static_cast<int>(m_SharedMeshData->m_SubMeshes.size());
    if (count == 0)
        return false;
    // Out-of-range indices clamp to the last sub-mesh: with 3 sub-meshes, both 7 and -1 select
    // index 2.
    if (subMeshIndex < 0 || subMeshIndex >= count)
        subMeshIndex = count - 1;
    const SubMesh& submesh = m_SharedMeshData->m_SubMeshes[subMeshIndex];
    range = DrawBuffersRange();
    range.topology = submesh.topology;
    range.firstIndexByte = submesh.firstByte;
    range.indexCount = submesh.indexCount;
    range.baseVertex = submesh.baseVertex;
    range.firstVertex = submesh.firstVertex;
    range.vertexCount = submesh.vertexCount;
    const bool tessellation = IsTessellationShaderActive();
    // Same choice as Mesh::GetSubMeshDrawBuffersRange, using the converted range that the mesh
    // stored at upload.
    if ((tessellation && submesh.topology == kPrimitiveTriangleStrip) ||
        (!tessellation && submesh.topology == kPrimitiveQuads))
    {
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = submesh.m_ConvertedFirstByte;
        range.indexCount = submesh.m_ConvertedIndexCount;
    }
    return true;
}
