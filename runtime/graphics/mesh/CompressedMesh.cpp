/*
 * Converts a mesh to and from its packed record. Compress reads each vertex channel as floats,
 * splits normals and tangents into x, y and sign bits, quantises skin weights in 31sts and packs
 * each stream. Decompress first runs CheckReadable, which checks counts, packing,
 * texture-coordinate layout, decoded size and the weight stream, and only then resizes the mesh
 * and unpacks each channel straight into its vertex streams. m_UVInfo holds one 4-bit field per
 * texture channel: bit 2 marks presence and bits 0 and 1 hold the dimension minus one.
 * QuantizeWeights, WeightsFitVertices and the decode loop share one weight rule and must change
 * together.
 */
#include "runtime/graphics/mesh/CompressedMesh.h"

#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorRGBAf.h"

#include <cmath>
#include <cstring>

namespace
{
// Indexed by GetQuality's clamped level. Each row follows CompressedMeshQuality's field order, and
// row 0 holds -1 throughout.
const CompressedMeshQuality s_CompressedMeshQualities[4] = {
    {-1, -1, -1, -1},
    {20, 10, 16, 8},
    {16, 8, 10, 6},
    {10, 6, 8, 4},
};

// The largest byte count decoded vertices or indices may take, the largest 32-bit value.
// CheckReadable refuses records that would need more.
constexpr std::uint64_t kMaxDecompressedBytes = 0xFFFFFFFFull;

// A channel's elements as consecutive floats of at least `dimension` components: in place
// when the channel is Float of that size or more, else converted into scratch.
const float* ChannelFloats(const Mesh& mesh, ShaderChannel channel, int dimension, dynamic_array<float>& scratch,
                           int& stride)
{
    const VertexData& data = mesh.GetVertexData();
    const ChannelInfo& info = data.GetChannel(channel);
    // The in-place path needs vertex data present and a Float channel at least as wide as asked.
    // The stride is then the stream's, so callers must step with Element rather than by dimension.
    if (info.format == kVertexFormatFloat && info.dimension >= dimension && data.GetDataPtr() != nullptr)
    {
        const StreamInfo& stream = data.GetStream(info.stream);
        stride = stream.stride;
        return reinterpret_cast<const float*>(data.GetDataPtr() + stream.offset + info.offset);
    }
    // Scratch is shared between calls in Compress, so a pointer returned from it is valid only
    // until the next call. Any channel other than position or normal is extracted as four-float
    // tangents, so dimension must be 4 for it.
    scratch.resize_initialized(static_cast<std::size_t>(data.GetVertexCount()) * dimension);
    if (channel == kShaderChannelVertex)
        mesh.ExtractVertexArray(reinterpret_cast<Vector3f*>(scratch.data()));
    else if (channel == kShaderChannelNormal)
        mesh.ExtractNormalArray(reinterpret_cast<Vector3f*>(scratch.data()));
    else
        mesh.ExtractTangentArray(reinterpret_cast<Vector4f*>(scratch.data()));
    // Tightly packed, for example 12 bytes a vertex for positions and 16 for tangents.
    stride = dimension * static_cast<int>(sizeof(float));
    return scratch.data();
}

// Steps in bytes, so the same loop reads interleaved vertex streams and packed scratch alike.
const float* Element(const float* base, int stride, std::uint32_t vertex)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(base) +
                                          static_cast<std::size_t>(vertex) * stride);
}

// Points into the mesh's own vertex buffer at the channel's first element. Writers advance by the
// returned stream stride.
std::uint8_t* ChannelPointer(VertexData& data, ShaderChannel channel, std::uint32_t& stride)
{
    const ChannelInfo& info = data.GetChannel(channel);
    const StreamInfo& stream = data.GetStream(info.stream);
    stride = stream.stride;
    return data.GetDataPtr() + stream.offset + info.offset;
}

// Emits one vertex's weights in units of 1/31 (one to three of them, the last one implied
// when all four bones are used) and the bones they belong to.
void QuantizeWeights(const BoneWeights4& skin, dynamic_array<std::uint32_t>& weights,
                     dynamic_array<std::uint32_t>& bones)
{
    // used is the index of the highest nonzero slot, not a count: weights 0.6, 0.4, 0, 0 give 1.
    const int used = skin.weight[3] != 0 ? 3 : skin.weight[2] != 0 ? 2 : skin.weight[1] != 0 ? 1 : 0;
    std::uint32_t q[4];
    for (int i = 0; i < 4; ++i)
    {
        const float w = skin.weight[i];
        // Clamped to 0..1 and truncated to 0..31, so 0.6 gives 18 and 0.4 gives 12.
        q[i] = w > 0 ? static_cast<std::uint32_t>((w < 1 ? w : 1.0f) * 31.0f) : 0;
    }
    // The first weight and bone are always stored. Later ones are stored only while the running
    // sum stays below 31, because the decoder ends a vertex at 31.
    weights.push_back(q[0]);
    bones.push_back(static_cast<std::uint32_t>(skin.boneIndex[0]));
    std::uint32_t sum = q[0];
    if (used >= 1 && sum < 31)
    {
        weights.push_back(q[1]);
        bones.push_back(static_cast<std::uint32_t>(skin.boneIndex[1]));
        sum += q[1];
        if (used >= 2 && sum <= 30)
        {
            weights.push_back(q[2]);
            bones.push_back(static_cast<std::uint32_t>(skin.boneIndex[2]));
            sum += q[2];
        }
    }
    // When all four slots are used and there is room left, only the fourth bone is stored. The
    // decoder takes the fourth weight as 31 minus the first three.
    if (used == 3 && sum <= 30)
        bones.push_back(static_cast<std::uint32_t>(skin.boneIndex[3]));
    // Otherwise the truncation loss goes to the last stored weight, so the vertex sums to exactly
    // 31 and the decoder ends it there: 18 + 12 = 30 becomes 18 + 13.
    if (used < 3 && sum <= 30)
        weights.back() += 31 - sum;
}

// Walks the stored weights as the decoder does; false when they describe other than exactly
// vertexCount vertices or need more bone indices than stored.
bool WeightsFitVertices(const dynamic_array<std::uint32_t>& weights, std::uint32_t boneCount, std::uint32_t vertexCount)
{
    // Counts are 64-bit so that a long stream cannot wrap them before the comparisons.
    std::uint64_t vertex = 0, bone = 0, sum = 0;
    int slot = 0;
    for (std::uint32_t w : weights)
    {
        // Weights left over after the last vertex would be written past the skin array.
        if (vertex >= vertexCount)
            return false;
        ++bone;
        ++slot;
        sum += w;
        if (sum >= 31)
        {
            ++vertex;
            slot = 0;
            sum = 0;
        }
        else if (slot == 3)
        {
            ++bone;
            ++vertex;
            slot = 0;
            sum = 0;
        }
    }
    // slot 0 rejects a stream that stops inside a vertex. bone not above boneCount keeps the
    // decoder's bones[bone++] inside the array.
    return slot == 0 && vertex == vertexCount && bone <= boneCount;
}
} // namespace

const CompressedMeshQuality& CompressedMesh::GetQuality(int level)
{
    // Out-of-range levels clamp to the nearest row, so -2 reads row 0 and 7 reads row 3.
    return s_CompressedMeshQualities[level < 0 ? 0 : level > 3 ? 3 : level];
}

// ---- Compress -----------------------------------------------------------------------------

void CompressedMesh::Compress(const Mesh& mesh, const CompressedMeshQuality& quality)
{
    const VertexData& data = mesh.GetVertexData();
    const std::uint32_t v = data.GetVertexCount();
    const int vertices = static_cast<int>(v);
    dynamic_array<float> scratch(kMemTempAlloc);

    int stride = 0;
    // Packed at once, before scratch is reused for normals or tangents.
    const float* positions = ChannelFloats(mesh, kShaderChannelVertex, 3, scratch, stride);
    m_Vertices.PackFloats(positions, 3, stride, vertices, quality.vertexBits, false);

    const dynamic_array<std::uint8_t>& indices = mesh.GetMeshData().m_IndexBuffer;
    // Assumes 16-bit indices, as the header requires: half the byte count is the index count.
    m_Triangles.PackInts(reinterpret_cast<const std::uint16_t*>(indices.data()), static_cast<int>(indices.size() / 2));

    m_UVInfo = 0;
    std::uint32_t uvDimensions = 0;
    for (int k = 0; k < 4; ++k)
    {
        const std::uint32_t d = data.GetChannel(kShaderChannelTexCoord0 + k).dimension;
        if (d == 0)
            continue;
        // A 2D channel 0 and a 3D channel 1 give 0x5 | 0x60 = 0x65.
        m_UVInfo |= ((d - 1) | 4u) << (4 * k);
        uvDimensions += d;
    }
    if (uvDimensions != 0)
    {
        // All channels go into one array, each as v × d contiguous floats in channel order. They
        // are packed as a single chunk, and the decoder walks the same order with its running
        // offset.
        dynamic_array<float> uvs(static_cast<std::size_t>(uvDimensions) * v, kMemTempAlloc);
        std::size_t position = 0;
        for (int k = 0; k < 4; ++k)
        {
            const int d = data.GetChannel(kShaderChannelTexCoord0 + k).dimension;
            if (d == 0)
                continue;
            mesh.ExtractUvArray(k, uvs.data() + position, d);
            position += static_cast<std::size_t>(d) * v;
        }
        m_UV.PackFloats(uvs.data(), static_cast<int>(uvs.size()), 1, 1, quality.uvBits, true);
    }

    dynamic_array<float> pairs(kMemTempAlloc);
    dynamic_array<std::uint32_t> signs(kMemTempAlloc);
    // Only x, y and the sign of z are kept. The decoder rebuilds z from 1 − x² − y², and the pairs
    // are packed as two floats per 8-byte chunk.
    if (data.GetChannel(kShaderChannelNormal).dimension != 0)
    {
        const float* normals = ChannelFloats(mesh, kShaderChannelNormal, 3, scratch, stride);
        pairs.resize_uninitialized(2 * static_cast<std::size_t>(v));
        signs.resize_uninitialized(v);
        for (std::uint32_t i = 0; i < v; ++i)
        {
            const float* n = Element(normals, stride, i);
            pairs[2 * i] = n[0];
            pairs[2 * i + 1] = n[1];
            signs[i] = n[2] > 0 ? 1 : 0;
        }
        m_Normals.PackFloats(pairs.data(), 2, 8, vertices, quality.normalBits, false);
        m_NormalSigns.PackInts(signs.data(), vertices);
    }
    if (data.GetChannel(kShaderChannelTangent).dimension != 0)
    {
        const float* tangents = ChannelFloats(mesh, kShaderChannelTangent, 4, scratch, stride);
        pairs.resize_uninitialized(2 * static_cast<std::size_t>(v));
        // Two sign bits a vertex, interleaved as z0 w0 z1 w1: the sign of z and the sign of w.
        signs.resize_uninitialized(2 * static_cast<std::size_t>(v));
        for (std::uint32_t i = 0; i < v; ++i)
        {
            const float* t = Element(tangents, stride, i);
            pairs[2 * i] = t[0];
            pairs[2 * i + 1] = t[1];
            signs[2 * i] = t[2] > 0 ? 1 : 0;
            signs[2 * i + 1] = t[3] > 0 ? 1 : 0;
        }
        m_Tangents.PackFloats(pairs.data(), 2, 8, vertices, quality.normalBits, false);
        m_TangentSigns.PackInts(signs.data(), 2 * vertices);
    }
    if (data.GetChannel(kShaderChannelColor).dimension != 0)
    {
        // Extracted as four floats whatever the stored format. The decoder picks byte or float
        // colours from the packed range.
        dynamic_array<ColorRGBAf> colors(v, kMemTempAlloc);
        mesh.ExtractColorArray(colors.data());
        m_FloatColors.PackFloats(reinterpret_cast<const float*>(colors.data()), 4, 16, vertices, quality.colorBits,
                                 false);
    }

    const dynamic_array<BoneWeights4>& skin = mesh.GetMeshData().m_Skinning.m_Skin;
    if (!skin.empty())
    {
        dynamic_array<std::uint32_t> weights(kMemTempAlloc);
        dynamic_array<std::uint32_t> bones(kMemTempAlloc);
        // At most three weights and four bones a vertex, as QuantizeWeights emits them.
        weights.reserve(skin.size() * 3);
        bones.reserve(skin.size() * 4);
        for (const BoneWeights4& vertex : skin)
            QuantizeWeights(vertex, weights, bones);
        m_Weights.PackInts(weights.data(), static_cast<int>(weights.size()));
        m_BoneIndices.PackInts(bones.data(), static_cast<int>(bones.size()));
    }
}

// ---- Decompress ---------------------------------------------------------------------------

bool CompressedMesh::Validate() const
{
    const std::uint32_t n = m_Vertices.m_NumItems;
    if (n % 3 != 0)
        return false;
    // 64-bit, so 2 × v and 4 × v cannot wrap when compared with the 32-bit counts.
    const std::uint64_t v = n / 3;
    if (m_Normals.m_NumItems != 0 && (m_Normals.m_NumItems != 2 * v || m_NormalSigns.m_NumItems != v))
        return false;
    if (m_Tangents.m_NumItems != 0 && (m_Tangents.m_NumItems != 2 * v || m_TangentSigns.m_NumItems != 2 * v))
        return false;
    return m_FloatColors.m_NumItems == 0 || m_FloatColors.m_NumItems == 4 * v;
}

bool CompressedMesh::CheckReadable(std::uint32_t v, std::uint32_t& uvChannels, std::uint32_t* uvDimensions) const
{
    // Decompress indexes whatever passes here without further checks, so every bound it relies on
    // must be proved in this method.
    if (!Validate())
        return false;
    const PackedFloatVector* floats[] = {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_FloatColors};
    for (const PackedFloatVector* vector : floats)
        if (!vector->IsConsistent())
            return false;
    const PackedIntVector* ints[] = {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles};
    for (const PackedIntVector* vector : ints)
        if (!vector->IsConsistent())
            return false;

    uvChannels = 0;
    std::uint64_t uvItems = 0;
    for (int k = 0; k < 4; ++k)
    {
        uvDimensions[k] = 0;
        if (m_UVInfo != 0 && (m_UVInfo & (4u << (4 * k))) != 0)
            uvDimensions[k] = ((m_UVInfo >> (4 * k)) & 3u) + 1;
    }
    // A record with texture coordinates but no m_UVInfo is read as 2D channel 0, plus 2D channel 1
    // when it holds exactly 4 × v items.
    if (m_UVInfo == 0 && m_UV.m_NumItems != 0)
    {
        uvDimensions[0] = 2;
        if (m_UV.m_NumItems == 4ull * v)
            uvDimensions[1] = 2;
    }
    for (int k = 0; k < 4; ++k)
    {
        uvItems += static_cast<std::uint64_t>(uvDimensions[k]) * v;
        uvChannels |= uvDimensions[k] != 0 ? 1u << (kShaderChannelTexCoord0 + k) : 0u;
    }
    // Extra items are tolerated. Fewer than the channels need would make unpacking read past the
    // data.
    if (uvItems > m_UV.m_NumItems)
        return false;

    // What the decoded geometry takes, bounded as stored vertex blocks are.
    std::uint64_t vertexSize = 12 + (m_Normals.m_NumItems != 0 ? 12 : 0) + (m_Tangents.m_NumItems != 0 ? 16 : 0) +
                               (m_FloatColors.m_NumItems != 0 ? 16 : 0) + 16 * 4;
    // A mesh with normals and colours takes 12 + 12 + 16 + 64 = 104 bytes a vertex. Indices count
    // 2 bytes each because they decode as 16-bit.
    if (static_cast<std::uint64_t>(v) * vertexSize > kMaxDecompressedBytes ||
        2ull * m_Triangles.m_NumItems > kMaxDecompressedBytes)
        return false;

    if (m_Weights.m_NumItems != 0)
    {
        dynamic_array<std::uint32_t> weights(m_Weights.m_NumItems, kMemTempAlloc);
        // Unpacked in full here, so the walk checks exactly the values the decode loop will read.
        m_Weights.UnpackInts(weights.data(), 0, m_Weights.m_NumItems);
        if (!WeightsFitVertices(weights, m_BoneIndices.m_NumItems, v))
            return false;
    }
    return true;
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    const std::uint32_t n = m_Vertices.m_NumItems;
    // A count not divisible by three is rejected by Validate inside CheckReadable before anything
    // is written.
    const std::uint32_t v = n / 3;
    std::uint32_t uvChannels = 0;
    std::uint32_t uvDimensions[4];
    if (!CheckReadable(v, uvChannels, uvDimensions))
    {
        ErrorString("Corrupt compressed mesh");
        return false;
    }

    // The mesh is first changed here, after every check has passed.
    SharedMeshData& data = mesh.GetWritableMeshData();
    data.m_IndexBuffer.resize_uninitialized(2 * static_cast<std::size_t>(m_Triangles.m_NumItems));
    m_Triangles.UnpackInts(reinterpret_cast<std::uint16_t*>(data.m_IndexBuffer.data()), 0, m_Triangles.m_NumItems);
    // The indices written are 16-bit whatever the mesh had before.
    if (m_Triangles.m_NumItems != 0)
        data.m_IndexFormat = kIndexFormat16;

    // Starts from the default layout; only texture-coordinate dimensions and the colour format are
    // overridden.
    VertexChannelsLayout layout = VertexLayouts::kVertexChannelsDefault;
    ShaderChannelMask channels = uvChannels;
    if (n != 0)
        channels |= kShaderChannelMaskVertex;
    if (m_Normals.m_NumItems != 0)
        channels |= kShaderChannelMaskNormal;
    if (m_Tangents.m_NumItems != 0)
        channels |= kShaderChannelMaskTangent;
    for (int k = 0; k < 4; ++k)
        if (uvDimensions[k] != 0)
            layout.channels[kShaderChannelTexCoord0 + k].dimension = static_cast<std::uint8_t>(uvDimensions[k]);
    bool byteColors = true;
    if (m_FloatColors.m_NumItems != 0)
    {
        channels |= kShaderChannelMaskColor;
        // Byte colours are used only when the packed range lies within 0..1: start 0 and range 1
        // gives bytes, start −0.1 gives floats.
        byteColors = !(m_FloatColors.m_Start < 0 || m_FloatColors.m_Start + m_FloatColors.m_Range > 1);
        layout.channels[kShaderChannelColor] =
            VertexFormatAndDimension{byteColors ? kVertexFormatColor : kVertexFormatFloat, 4};
    }
    if (m_Weights.m_NumItems != 0)
        data.m_Skinning.m_Skin.resize_initialized(v);
    mesh.ResizeVertices(v, channels, channels, layout, mesh.CalculateStreamsLayout());

    VertexData& vertices = mesh.GetWritableMeshData().m_VertexData;
    std::uint32_t stride = 0;
    if (n != 0)
    {
        std::uint8_t* out = ChannelPointer(vertices, kShaderChannelVertex, stride);
        m_Vertices.UnpackFloats(reinterpret_cast<float*>(out), 3, static_cast<int>(stride), 0, static_cast<int>(v));
    }
    // A running float offset into m_UV that advances by dimension × v per channel, in the order
    // Compress stored them.
    std::uint32_t first = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (uvDimensions[k] == 0)
            continue;
        std::uint8_t* out = ChannelPointer(vertices, static_cast<ShaderChannel>(kShaderChannelTexCoord0 + k), stride);
        m_UV.UnpackFloats(reinterpret_cast<float*>(out), static_cast<int>(uvDimensions[k]), static_cast<int>(stride),
                          static_cast<int>(first), static_cast<int>(v));
        first += uvDimensions[k] * v;
    }

    dynamic_array<float> pairs(kMemTempAlloc);
    dynamic_array<std::uint32_t> signs(kMemTempAlloc);
    // Shared by normals and tangents. With one sign a vertex it writes xyz (12 bytes); with two it
    // writes xyzw, w being ±1 from the second sign bit (16 bytes).
    auto decodeDirection = [&](const PackedFloatVector& xy, const PackedIntVector& signBits, ShaderChannel channel,
                               int signsPerVertex) {
        pairs.resize_uninitialized(2 * static_cast<std::size_t>(v));
        signs.resize_uninitialized(static_cast<std::size_t>(signsPerVertex) * v);
        xy.UnpackFloats(pairs.data(), 2, 8, 0, static_cast<int>(v));
        signBits.UnpackInts(signs.data(), 0, signsPerVertex * v);
        std::uint8_t* out = ChannelPointer(vertices, channel, stride);
        for (std::uint32_t i = 0; i < v && n >= 3; ++i, out += stride)
        {
            float x = pairs[2 * i];
            float y = pairs[2 * i + 1];
            const float t = 1.0f - x * x - y * y;
            float z = 0.0f;
            if (t >= 0)
                z = std::sqrt(t);
            else
            {
                // A pair longer than 1 through quantisation error is scaled to unit length with z
                // 0: (0.8, 0.7) becomes about (0.75, 0.66).
                const float length = std::sqrt(x * x + y * y);
                x /= length;
                y /= length;
            }
            // Sign bit 0 means z was not positive when compressed. A z of 0 is unaffected by the
            // negation.
            if (signs[static_cast<std::size_t>(signsPerVertex) * i] == 0)
                z = -z;
            float xyzw[4] = {x, y, z, 1.0f};
            if (signsPerVertex == 2)
                xyzw[3] = signs[2 * static_cast<std::size_t>(i) + 1] != 0 ? 1.0f : -1.0f;
            std::memcpy(out, xyzw, signsPerVertex == 2 ? 16 : 12);
        }
    };
    if (m_Normals.m_NumItems != 0)
        decodeDirection(m_Normals, m_NormalSigns, kShaderChannelNormal, 1);
    if (m_Tangents.m_NumItems != 0)
        decodeDirection(m_Tangents, m_TangentSigns, kShaderChannelTangent, 2);

    if (m_FloatColors.m_NumItems != 0)
    {
        dynamic_array<float> colors(4 * static_cast<std::size_t>(v), kMemTempAlloc);
        m_FloatColors.UnpackFloats(colors.data(), 4, 16, 0, static_cast<int>(v));
        std::uint8_t* out = ChannelPointer(vertices, kShaderChannelColor, stride);
        for (std::uint32_t i = 0; i < v; ++i, out += stride)
        {
            const float* c = colors.data() + 4 * static_cast<std::size_t>(i);
            if (byteColors)
                for (int j = 0; j < 4; ++j)
                    out[j] = static_cast<std::uint8_t>((c[j] > 0 ? (c[j] < 1 ? c[j] : 1.0f) : 0.0f) * 255.0f + 0.5f);
            else
                std::memcpy(out, c, 16);
        }
    }

    if (m_Weights.m_NumItems != 0)
    {
        dynamic_array<std::uint32_t> weights(m_Weights.m_NumItems, kMemTempAlloc);
        dynamic_array<std::uint32_t> bones(m_BoneIndices.m_NumItems, kMemTempAlloc);
        m_Weights.UnpackInts(weights.data(), 0, m_Weights.m_NumItems);
        m_BoneIndices.UnpackInts(bones.data(), 0, m_BoneIndices.m_NumItems);
        dynamic_array<BoneWeights4>& skin = mesh.GetWritableMeshData().m_Skinning.m_Skin;
        // The same walk as WeightsFitVertices, which has already proved that skin[vertex] and
        // bones[bone] stay in range.
        std::uint32_t vertex = 0, bone = 0;
        std::uint64_t sum = 0;
        int slot = 0;
        for (std::uint32_t w : weights)
        {
            BoneWeights4& target = skin[vertex];
            // Back to a fraction of 31: 18 gives about 0.58.
            target.weight[slot] = static_cast<float>(w / 31.0);
            target.boneIndex[slot] = static_cast<std::int32_t>(bones[bone++]);
            ++slot;
            sum += w;
            if (sum >= 31)
            {
                // A vertex that reached 31 early has its unused slots zeroed.
                for (int j = slot; j < 4; ++j)
                {
                    target.weight[j] = 0;
                    target.boneIndex[j] = 0;
                }
            }
            else if (slot == 3)
            {
                // The remainder of 31 becomes the fourth weight: 18 + 6 + 4 = 28 gives 3/31, read
                // together with the extra bone stored for it.
                target.weight[3] = static_cast<float>((31 - sum) / 31.0);
                target.boneIndex[3] = static_cast<std::int32_t>(bones[bone++]);
            }
            else
                continue;
            // Reached only by the two branches that end a vertex; the continue keeps filling the
            // same vertex.
            ++vertex;
            slot = 0;
            sum = 0;
        }
    }
    return true;
}
