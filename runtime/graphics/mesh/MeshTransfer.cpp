// The stored mesh record, version 8: the sub-meshes, blend shapes and skinning arrays, the
// compression level and flags, then either the mesh's own index format, indices, skin and
// vertex block (the uncompressed layout) or, in their place, empty fields and the compressed
// form (chosen by the level as the mesh holds it when the transfer gets there), the bounds,
// the usage flags and the baked collision data. Records of version 5 and older hold six
// per-channel arrays instead of the vertex block; data of the other byte order is swapped
// after it is read.
#include "runtime/graphics/mesh/Mesh.h"

#include "runtime/graphics/mesh/CompressedMesh.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/utilities/Format.h"

#include <cstring>
#include <type_traits>

namespace
{
constexpr TransferMetaFlags kMeshField = kHiddenFieldMeta;

// "ColorRGBA" version 2 of the older records: one word whose bytes are r, g, b, a in memory
// order, so a swapping read turns it back.
struct LegacyColorRGBA
{
    std::uint32_t rgba = 0;

    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba");
        if (transfer.IsReading() && transfer.ConvertEndianess())
            SwapEndianBytes(rgba);
    }
};

template <class TransferFunction>
bool DidReadField(TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        return transfer.DidReadLastProperty();
    else
        return true;
}

void SwapIndexBytes(IndexFormat format, dynamic_array<std::uint8_t>& indices)
{
    std::uint8_t* bytes = indices.data();
    if (format == kIndexFormat32)
        for (std::size_t i = 0; i + 4 <= indices.size(); i += 4)
        {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    else
        for (std::size_t i = 0; i + 2 <= indices.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
}

// Written for a reader of the other byte order: the raw index and vertex bytes swapped as
// that reader swaps them back (the writer swaps every other value itself).
template <class TransferFunction>
bool WritesOtherByteOrder(TransferFunction& transfer)
{
    return transfer.IsWriting() && transfer.ConvertEndianess();
}

// Copies one legacy array into its channel when the channel has the table's format and at
// least its dimension.
template <class T>
void CopyLegacyArray(const dynamic_array<T>& source, VertexData& vertices, ShaderChannel channel, VertexFormat format,
                     int dimension)
{
    const ChannelInfo& info = vertices.GetChannel(channel);
    if (source.empty() || vertices.GetDataPtr() == nullptr || info.format != format || info.dimension < dimension)
        return;
    const StreamInfo& stream = vertices.GetStream(info.stream);
    std::uint8_t* out = vertices.GetDataPtr() + stream.offset + info.offset;
    const std::uint32_t count =
        source.size() < vertices.GetVertexCount() ? static_cast<std::uint32_t>(source.size()) : vertices.GetVertexCount();
    for (std::uint32_t v = 0; v < count; ++v, out += stream.stride)
        std::memcpy(out, &source[v], sizeof(T));
}
} // namespace

template <>
struct SerializeTraits<LegacyColorRGBA> : SerializeTraitsBase<LegacyColorRGBA>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const LegacyColorRGBA* = nullptr) { return LegacyColorRGBA::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(LegacyColorRGBA& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <class TransferFunction>
void Mesh::TransferLegacyChannels(TransferFunction& transfer)
{
    dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<Vector2f> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<LegacyColorRGBA> colors(kMemTempAlloc);
    transfer.Transfer(positions, "m_Vertices", kMeshField);
    transfer.Transfer(uv0, "m_UV", kMeshField);
    transfer.Transfer(uv1, "m_UV1", kMeshField);
    transfer.Transfer(tangents, "m_Tangents", kMeshField);
    transfer.Transfer(normals, "m_Normals", kMeshField);
    transfer.Transfer(colors, "m_Colors", kMeshField);

    const std::uint32_t count = static_cast<std::uint32_t>(positions.size());
    ShaderChannelMask channels = count != 0 ? kShaderChannelMaskVertex : 0;
    channels |= !uv0.empty() ? 1u << kShaderChannelTexCoord0 : 0;
    channels |= !uv1.empty() ? 1u << kShaderChannelTexCoord1 : 0;
    channels |= !tangents.empty() ? kShaderChannelMaskTangent : 0;
    channels |= !normals.empty() ? kShaderChannelMaskNormal : 0;
    channels |= !colors.empty() ? kShaderChannelMaskColor : 0;
    const VertexData& current = m_SharedMeshData->m_VertexData;
    if (current.GetVertexCount() != count || current.GetChannelMask() != channels)
        ResizeVertices(count, channels, 0, VertexLayouts::kVertexChannelsDefault, CalculateStreamsLayout());

    VertexData& vertices = m_SharedMeshData->m_VertexData;
    CopyLegacyArray(positions, vertices, kShaderChannelVertex, kVertexFormatFloat, 3);
    CopyLegacyArray(uv0, vertices, kShaderChannelTexCoord0, kVertexFormatFloat, 2);
    CopyLegacyArray(uv1, vertices, kShaderChannelTexCoord1, kVertexFormatFloat, 2);
    CopyLegacyArray(tangents, vertices, kShaderChannelTangent, kVertexFormatFloat, 4);
    CopyLegacyArray(normals, vertices, kShaderChannelNormal, kVertexFormatFloat, 3);
    CopyLegacyArray(colors, vertices, kShaderChannelColor, kVertexFormatColor, 4);
}

template <class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(8);
    UnshareMeshData();
    // A mesh refers to no other object.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return;
    else
    {
        SharedMeshData& data = *m_SharedMeshData;
        transfer.Transfer(data.m_SubMeshes, "m_SubMeshes", kMeshField);
        transfer.Align();
        transfer.Transfer(m_Shapes, "m_Shapes", kMeshField);
        transfer.Transfer(data.m_Skinning.m_BindPose, "m_BindPose", kMeshField);
        transfer.Align();
        transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kMeshField);
        transfer.Align();
        transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kMeshField);

        // The compressed form holds 16-bit indices only: a mesh of 32-bit indices is written
        // in the uncompressed layout, its level as 0 in that record.
        std::uint8_t compression = m_MeshCompression;
        if (!transfer.IsReading() && !transfer.HasFlag(kInMemoryCopy) && data.m_IndexFormat == kIndexFormat32)
            compression = kMeshCompressionOff;
        transfer.Transfer(compression, "m_MeshCompression", kMeshField);
        transfer.Transfer(m_IsReadable, "m_IsReadable", kMeshField);
        transfer.Transfer(m_KeepVertices, "m_KeepVertices", kMeshField);
        transfer.Transfer(m_KeepIndices, "m_KeepIndices", kMeshField);
        transfer.Align();
        bool refusedLevel = false;
        if (transfer.IsReading())
        {
            if (compression > kMeshCompressionHigh)
            {
                ErrorString(Format("Mesh '%s' refused: compression level %d (0 to 3)", GetName(),
                                   static_cast<int>(compression)));
                refusedLevel = true;
                m_MeshCompression = kMeshCompressionOff;
            }
            else
                m_MeshCompression = compression;
        }
        const bool compressedLayout = compression != kMeshCompressionOff && !transfer.HasFlag(kInMemoryCopy);

        if (!compressedLayout)
        {
            std::int32_t indexFormat = data.m_IndexFormat;
            transfer.Transfer(indexFormat, "m_IndexFormat", kMeshField);
            data.m_IndexFormat = static_cast<IndexFormat>(indexFormat);
            if (WritesOtherByteOrder(transfer))
            {
                dynamic_array<std::uint8_t> swapped(data.m_IndexBuffer, kMemTempAlloc);
                SwapIndexBytes(data.m_IndexFormat, swapped);
                transfer.Transfer(swapped, "m_IndexBuffer", kMeshField);
            }
            else
                transfer.Transfer(data.m_IndexBuffer, "m_IndexBuffer", kMeshField);
            transfer.Align();
            if (transfer.IsReading() && transfer.ConvertEndianess())
                SwapIndexBytes(data.m_IndexFormat, data.m_IndexBuffer);
            transfer.Transfer(data.m_Skinning.m_Skin, "m_Skin", kMeshField);
            transfer.Align();
            if (transfer.IsVersionSmallerOrEqual(5))
                TransferLegacyChannels(transfer);
            else
            {
                if (WritesOtherByteOrder(transfer))
                {
                    VertexData swapped(kMemTempAlloc);
                    swapped.CopyFrom(data.m_VertexData);
                    swapped.SwapEndianess();
                    transfer.Transfer(swapped, "m_VertexData", kMeshField);
                }
                else
                    transfer.Transfer(data.m_VertexData, "m_VertexData", kMeshField);
                if (transfer.IsReading() && transfer.ConvertEndianess())
                    data.m_VertexData.SwapEndianess();
            }
        }
        else
        {
            dynamic_array<std::uint8_t> indices(kMemTempAlloc);
            dynamic_array<BoneWeights4> skin(kMemTempAlloc);
            VertexData vertices(kMemTempAlloc);
            transfer.Transfer(indices, "m_IndexBuffer", kMeshField);
            transfer.Align();
            transfer.Transfer(skin, "m_Skin", kMeshField);
            transfer.Align();
            transfer.Transfer(vertices, "m_VertexData", kMeshField);
        }
        transfer.Align();

        {
            CompressedMesh packed;
            if (transfer.IsWriting() && compressedLayout)
                packed.Compress(*this, CompressedMesh::GetQuality(compression));
            transfer.Transfer(packed, "m_CompressedMesh", kMeshField);
            if (transfer.IsReading() && compressedLayout && !refusedLevel && DidReadField(transfer))
                (void)packed.Decompress(*this);
        }

        transfer.Transfer(m_LocalAABB, "m_LocalAABB", kMeshField);
        std::int32_t usage = m_MeshUsageFlags;
        transfer.Transfer(usage, "m_MeshUsageFlags", kMeshField);
        m_MeshUsageFlags = static_cast<MeshUsageFlags>(usage);
        m_CollisionMesh.Transfer(transfer);
    }
}

PLX_IMPLEMENT_SERIALIZE(Mesh)
