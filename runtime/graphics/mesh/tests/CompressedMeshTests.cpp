// Bit-packed vectors and compressed meshes: the packing rules on their edge cases, the bit
// streams against numpy's packbits, weight and texture-coordinate packing, decompression of
// every channel, and records that name more than they hold.
#include "runtime/graphics/mesh/CompressedMesh.h"

#include "runtime/graphics/mesh/tests/MeshTestFixture.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <random>

namespace meshtest
{
namespace
{
// Fixture helpers for building a mesh with every channel filled, poking and reading raw vertex
// bytes, and producing an empty mesh to decompress into; each mesh they return must be passed to
// Destroy by the caller.
class CompressedMeshTest : public MeshTest
{
protected:
    // A mesh of positions, normals, tangents, colours, two texture coordinate sets and a skin.
    Mesh* MakeFullMesh(std::uint32_t count, std::uint32_t seed)
    {
        // A seeded generator makes each seed give the same mesh, so failures repeat from run to
        // run.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1, 1);
        std::vector<Vector3f> positions(count);
        for (Vector3f& p : positions)
            p = Vector3f(unit(random) * 3, unit(random), unit(random) * 0.5f);
        std::vector<std::uint32_t> indices;
        // Overlapping triangles (0,1,2), (1,2,3) and so on: a count of 40 gives 38 triangles and
        // 114 indices, and a count below three gives no indices.
        for (std::uint32_t i = 0; i + 2 < count; ++i)
            indices.insert(indices.end(), {i, i + 1, i + 2});
        Mesh* mesh = MakeMesh(positions, indices);
        const ShaderChannelMask channels = kShaderChannelMaskVertex | kShaderChannelMaskNormal |
                                           kShaderChannelMaskTangent | kShaderChannelMaskColor |
                                           (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1);
        VertexChannelsLayout layout = VertexLayouts::kVertexChannelsDefault;
        // TexCoord1 gets three dimensions instead of the default, so the two texture sets differ
        // in width and the UV layout record has to describe both.
        layout.channels[kShaderChannelTexCoord1].dimension = 3;
        mesh->ResizeVertices(count, channels, 0, layout);
        VertexData& vertices = mesh->GetWritableMeshData().m_VertexData;
        for (std::uint32_t v = 0; v < count; ++v)
        {
            const Vector3f n = Normalize(Vector3f(unit(random), unit(random), unit(random)));
            // The tangent (n.y, -n.x, 0) has zero dot product with the normal. Its w alternates
            // between +1 and -1 by vertex parity, so both handedness signs go through compression.
            const float t[4] = {n.y, -n.x, 0, v % 2 ? 1.0f : -1.0f};
            // The 1e-12 keeps the division finite when the normal points straight along z and both
            // x and y are zero.
            const float tangent[4] = {t[0] / std::sqrt(t[0] * t[0] + t[1] * t[1] + 1e-12f),
                                      t[1] / std::sqrt(t[0] * t[0] + t[1] * t[1] + 1e-12f), 0, t[3]};
            // Red follows the vertex index while the other bytes sit at 128, 255 and 0, so both
            // ends of the byte range are present.
            const std::uint8_t color[4] = {static_cast<std::uint8_t>(v), 128, 255, 0};
            const float uv0[2] = {unit(random), unit(random) * 4};
            // A near-zero first component, a constant 0.5 and a full-range third give texture
            // coordinates very different ranges within one vertex.
            const float uv1[3] = {unit(random) * 0.01f, 0.5f, unit(random)};
            Write(vertices, kShaderChannelNormal, v, &n, 12);
            Write(vertices, kShaderChannelTangent, v, tangent, 16);
            Write(vertices, kShaderChannelColor, v, color, 4);
            Write(vertices, kShaderChannelTexCoord0, v, uv0, 8);
            Write(vertices, kShaderChannelTexCoord1, v, uv1, 12);
        }
        return mesh;
    }
    // Copies raw bytes to stream offset + vertex * stride + channel offset; size must match the
    // channel's format width, and nothing checks it.
    static void Write(VertexData& vertices, int channel, std::uint32_t vertex, const void* value, std::size_t size)
    {
        const ChannelInfo& info = vertices.GetChannel(channel);
        const StreamInfo& stream = vertices.GetStream(info.stream);
        std::memcpy(vertices.GetDataPtr() + stream.offset + vertex * stream.stride + info.offset, value, size);
    }
    // Reads dimension floats of four bytes each, so it only suits float channels; colours go
    // through ExtractColorArray instead.
    static std::vector<float> Read(const Mesh& mesh, int channel, std::uint32_t vertex)
    {
        const VertexData& vertices = mesh.GetVertexData();
        const ChannelInfo& info = vertices.GetChannel(channel);
        const StreamInfo& stream = vertices.GetStream(info.stream);
        std::vector<float> values(info.dimension);
        std::memcpy(values.data(), vertices.GetDataPtr() + stream.offset + vertex * stream.stride + info.offset,
                    4 * values.size());
        return values;
    }
    // Produces a fresh, empty Mesh to use as a decompression target; the caller must Destroy it.
    Mesh* NewMesh()
    {
        return static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                  kProduceOnMainThread));
    }
};

// Copies into a std::vector so EXPECT_EQ can compare the bytes and print them on failure.
std::vector<std::uint8_t> Bytes(const dynamic_array<std::uint8_t>& data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}
} // namespace

TEST_F(CompressedMeshTest, FloatPackingEdgeCases)
{
    PackedFloatVector thirds;
    const float values[3] = {0, 0.5f, 1};
    // Three items in one chunk at 8 bits with a range of 1: 0.5 * 255 + 0.5 = 128 gives the middle
    // byte 0x80, and 1.0 gives 0xFF.
    thirds.PackFloats(values, 3, 12, 1, 8, false);
    EXPECT_EQ(thirds.m_Start, 0.0f);
    EXPECT_EQ(thirds.m_Range, 1.0f);
    EXPECT_EQ(thirds.m_BitSize, 8);
    EXPECT_EQ(Bytes(thirds.m_Data), (std::vector<std::uint8_t>{0x00, 0x80, 0xFF}));
    float back[3];
    thirds.UnpackFloats(back, 3, 12);
    EXPECT_EQ(back[0], 0.0f);
    // Unpacking gives start + q * range / 255, so the middle value comes back as 128/255 instead
    // of 0.5.
    EXPECT_EQ(back[1], 128.0f / 255.0f);
    EXPECT_EQ(back[2], 1.0f);
    // The streamed form is item count, range, start, data length and bytes. The three data bytes
    // are padded to four, then the bit size takes one byte followed by three bytes of alignment.
    std::vector<std::uint8_t> stream = serializetest::WriteStreamed(thirds);
    std::vector<std::uint8_t> expected;
    serializetest::Append32(expected, 3);
    serializetest::Append32(expected, 0x3F800000); // range 1.0
    serializetest::Append32(expected, 0);          // start 0.0
    serializetest::Append32(expected, 3);
    expected.insert(expected.end(), {0x00, 0x80, 0xFF, 0, 8, 0, 0, 0});
    EXPECT_EQ(stream, expected);

    PackedFloatVector equal;
    const float same[4] = {2.5f, 2.5f, 2.5f, 2.5f};
    // With every value equal the range is zero, so no bits are stored and unpacking returns the
    // start for all four items.
    equal.PackFloats(same, 2, 8, 2, 10, true);
    EXPECT_EQ(equal.m_BitSize, 0);
    EXPECT_TRUE(equal.m_Data.empty());
    float four[4];
    equal.UnpackFloats(four, 2, 8);
    EXPECT_EQ(four[3], 2.5f);

    PackedFloatVector none;
    // With zero chunks the minimum and maximum keep their initial infinities. The requested 30
    // bits are cut to 24 even though adjustment is off.
    none.PackFloats(nullptr, 3, 12, 0, 30, false);
    EXPECT_EQ(none.m_NumItems, 0u);
    EXPECT_TRUE(none.m_Data.empty());
    EXPECT_EQ(none.m_Start, std::numeric_limits<float>::infinity());
    EXPECT_EQ(none.m_Range, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(none.m_BitSize, 24);

    struct Adjusted
    {
        float range;
        int requested;
        int stored;
    };
    // The table expects the stored width to be the requested width plus ceil(log2(range)): range 2
    // gives 16 + 1 = 17, 0.5 gives 15, 3 gives 18 and 0.7 gives 16. The result is clamped to
    // between 1 and 24 bits.
    const Adjusted adjusted[] = {{2, 16, 17}, {0.5f, 16, 15}, {3, 16, 18}, {0.7f, 16, 16}, {1, 30, 24},
                                 // a range far below one unit would ask for no bits: one is kept
                                 {std::ldexp(1.0f, -20), 16, 1}};
    for (const Adjusted& a : adjusted)
    {
        PackedFloatVector vector;
        const float pair[2] = {1, 1 + a.range};
        vector.PackFloats(pair, 2, 8, 1, a.requested, true);
        EXPECT_EQ(vector.m_BitSize, a.stored) << a.range;
        float unpacked[2];
        vector.UnpackFloats(unpacked, 2, 8);
        // The maximum quantises to all ones, which unpacks to start + range exactly, whatever the
        // width.
        EXPECT_EQ(unpacked[1], pair[1]) << "the maximum comes back exactly";
    }
}

TEST_F(CompressedMeshTest, IntegerAndRotationPackingEdgeCases)
{
    PackedIntVector small;
    const std::uint32_t three[3] = {1, 2, 3};
    // The width follows the largest value, 3, which needs two bits. Items fill each byte from the
    // low bit: 1 | 2 << 2 | 3 << 4 = 0x39.
    small.PackInts(three, 3);
    EXPECT_EQ(small.m_BitSize, 2);
    EXPECT_EQ(Bytes(small.m_Data), std::vector<std::uint8_t>{0x39});
    PackedIntVector zeros;
    const std::uint16_t nothing[4] = {0, 0, 0, 0};
    // All-zero values need no bits, so nothing is stored.
    zeros.PackInts(nothing, 4);
    EXPECT_EQ(zeros.m_BitSize, 0);
    EXPECT_TRUE(zeros.m_Data.empty());
    PackedIntVector large;
    const std::uint32_t top = 0x80000000u;
    large.PackInts(&top, 1);
    EXPECT_EQ(large.m_BitSize, 32);
    std::uint32_t back = 0;
    // The arguments are destination, first item and count; the top bit only survives if all 32
    // bits are kept.
    large.UnpackInts(&back, 0, 1);
    EXPECT_EQ(back, top);

    PackedQuatVector rotations;
    const Quaternionf quats[3] = {Quaternionf(0, 0, 0, 1), Quaternionf(0.1f, -0.9f, 0.3f, 0.3f),
                                  Quaternionf(0.5f, 0.5f, 0.5f, 0.5f)};
    // Each quaternion takes 32 bits. The low 3 bits hold the index of the largest-magnitude
    // component, plus 4 when it is negative. The component after it in x, y, z, w order takes 9
    // bits and the other two take 10 each, with 3 + 9 + 10 + 10 = 32.
    rotations.PackQuats(quats, 3);
    ASSERT_EQ(rotations.m_Data.size(), 12u);
    std::uint32_t identity;
    std::memcpy(&identity, rotations.m_Data.data(), 4);
    EXPECT_EQ(identity & 7u, 3u) << "w is the largest";
    // Each stored component is (q + 1) / 2 scaled by 2^bits - 1 and truncated: zero gives 0.5 *
    // 511 = 255.5, stored as 255, and 0.5 * 1023 gives 511.
    EXPECT_EQ((identity >> 3) & 511u, 255u) << "x, after w, in 9 bits";
    EXPECT_EQ((identity >> 12) & 1023u, 511u);
    EXPECT_EQ((identity >> 22) & 1023u, 511u);
    Quaternionf unpacked[3];
    rotations.UnpackQuats(unpacked);
    // Dropping the fraction shifts zero down: x comes back as 255 / 511 * 2 - 1 ≈ -0.00196 and y
    // as 511 / 1023 * 2 - 1 ≈ -0.00098. w is rebuilt from the unit length, ≈ 0.999997.
    EXPECT_NEAR(unpacked[0].x, -0.00196f, 1e-5f);
    EXPECT_NEAR(unpacked[0].y, -0.00098f, 1e-5f);
    EXPECT_NEAR(unpacked[0].w, 0.999997f, 1e-6f);
    std::uint32_t negative;
    std::memcpy(&negative, rotations.m_Data.data() + 4, 4);
    // |-0.9| is the largest magnitude, so the index is 1 and the sign flag adds 4, giving 5.
    EXPECT_EQ(negative & 7u, 5u) << "y largest and negative";
    EXPECT_LT(unpacked[1].y, -0.89f);
    std::uint32_t tie;
    std::memcpy(&tie, rotations.m_Data.data() + 8, 4);
    // All four magnitudes are 0.5, and only a strictly larger one replaces the current choice, so
    // index 0 stays.
    EXPECT_EQ(tie & 7u, 0u) << "a tie keeps the first component";
}

// The bit streams of packed vectors against numpy: the items quantised with the same
// single-precision steps and packed with packbits(bitorder='little'), and the floats that
// unpacking yields.
TEST_F(CompressedMeshTest, BitStreamsMatchNumpyPackbits)
{
    // The comparison needs a Python with numpy; without one the test is skipped instead of
    // failing.
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    peertest::TempFolder folder;
    std::ofstream cases(folder.File("cases.txt"));
    std::mt19937 random(111);
    int index = 0;
    // Writes raw bytes to a file in the temporary folder and returns its path, which becomes a
    // field of the case line.
    auto save = [&](const std::string& name, const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        peertest::WriteWholeFile(folder.File(name), std::vector<std::uint8_t>(bytes, bytes + size));
        return folder.File(name);
    };
    // The widths cross byte boundaries at many offsets and cover the 1- and 32-bit extremes.
    for (int bits : {1, 3, 7, 8, 9, 13, 16, 20, 24, 31, 32})
    {
        // Between 1 and 97 items per case, so the final partial byte falls at varying positions.
        std::vector<std::uint32_t> values(1 + random() % 97);
        for (std::uint32_t& v : values)
            v = static_cast<std::uint32_t>(random()) & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1));
        // PackInts sizes itself by the largest value, so the first item is set to all ones to
        // force exactly `bits` bits.
        values[0] = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        PackedIntVector vector;
        vector.PackInts(values.data(), static_cast<int>(values.size()));
        const std::string id = std::to_string(index++);
        cases << "int " << int(vector.m_BitSize) << " " << save(id + ".values", values.data(), 4 * values.size()) << " "
              << save(id + ".data", vector.m_Data.data(), vector.m_Data.size()) << "\n";
    }
    // Seven widths with and without adjustment make 14 float cases; with the 11 integer cases and
    // one quaternion case that gives the 26 the final check expects.
    for (int bits : {2, 5, 8, 11, 16, 19, 24})
        for (bool adjust : {false, true})
        {
            // Whole vertices of three floats, between 1 and 50 of them.
            std::vector<float> values(3 * (1 + random() % 50));
            std::uniform_real_distribution<float> spread(-7, 300);
            for (float& v : values)
                v = spread(random);
            // In the script, (NaN - start) * inv fails x > 0 and becomes 0, so both sides must
            // agree on this.
            values[1] = std::numeric_limits<float>::quiet_NaN(); // quantised as the minimum
            PackedFloatVector vector;
            vector.PackFloats(values.data(), 3, 12, static_cast<int>(values.size() / 3), bits, adjust);
            std::vector<float> unpacked(values.size());
            vector.UnpackFloats(unpacked.data(), 3, 12);
            const std::string id = std::to_string(index++);
            char header[128];
            // %a writes start and range as hexadecimal floats, so Python's float.fromhex reads
            // back exactly the bits that were used.
            std::snprintf(header, sizeof(header), "float %d %a %a ", int(vector.m_BitSize), vector.m_Start,
                          vector.m_Range);
            cases << header << save(id + ".values", values.data(), 4 * values.size()) << " "
                  << save(id + ".data", vector.m_Data.data(), vector.m_Data.size()) << " "
                  << save(id + ".unpacked", unpacked.data(), 4 * unpacked.size()) << "\n";
        }
    {
        // Random components divided by their length give 64 unit quaternions in every sign
        // pattern.
        std::vector<Quaternionf> quats(64);
        std::uniform_real_distribution<float> unit(-1, 1);
        for (Quaternionf& q : quats)
        {
            q = Quaternionf(unit(random), unit(random), unit(random), unit(random));
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q /= length;
        }
        PackedQuatVector vector;
        vector.PackQuats(quats.data(), static_cast<int>(quats.size()));
        cases << "quat 32 " << save("q.values", quats.data(), 16 * quats.size()) << " "
              << save("q.data", vector.m_Data.data(), vector.m_Data.size()) << "\n";
    }
    cases.close();
    // The script repeats the packing in single precision, packs each item's bits low bit first
    // with packbits(bitorder='little'), and compares the bytes. Unpacked floats are computed in
    // double and rounded to float32, so the C++ unpacking must match that rounding bit for bit.
    const char* script = R"PY(
import sys, numpy as np
f32 = np.float32
def packbits(items, widths):
    bits = [((int(v) >> np.arange(w)) & 1) for v, w in zip(items, widths)]
    return np.packbits(np.concatenate(bits).astype(np.uint8), bitorder='little') if bits else np.zeros(0, np.uint8)
failures = checked = 0
for line in open(sys.argv[1]):
    part = line.split()
    kind, bits = part[0], int(part[1])
    if kind == 'int':
        values = np.fromfile(part[2], np.uint32)
        expected = packbits(values, [bits] * len(values))
        data = np.fromfile(part[3], np.uint8)
    elif kind == 'float':
        start, rng = f32(float.fromhex(part[2])), f32(float.fromhex(part[3]))
        values = np.fromfile(part[4], np.float32)
        qmax = (1 << bits) - 1
        inv = f32(1) / rng if rng > 0 else f32(0)
        with np.errstate(invalid='ignore'):
            x = (values - start) * inv
            x = np.where(x > 0, np.minimum(x, f32(1)), f32(0)).astype(np.float32)
        q = np.minimum(np.floor(x * f32(qmax) + f32(0.5)).astype(np.uint64), qmax)
        expected = packbits(q, [bits] * len(q))
        data = np.fromfile(part[5], np.uint8)
        scale = np.float64(rng) / qmax
        unpacked = (np.float64(start) + q.astype(np.float64) * scale).astype(np.float32)
        if not np.array_equal(unpacked, np.fromfile(part[6], np.float32)):
            failures += 1; print('unpacked floats differ', line.strip())
    else:
        quats = np.fromfile(part[2], np.float32).reshape(-1, 4)
        items, widths = [], []
        for q in quats:
            largest = 0
            for c in range(1, 4):
                if abs(q[c]) > abs(q[largest]): largest = c
            items.append(largest + (4 if q[largest] < 0 else 0)); widths.append(3)
            for c in range(4):
                if c == largest: continue
                w = 9 if c == (largest + 1) % 4 else 10
                x = min(max((q[c] + f32(1)) * f32(0.5), f32(0)), f32(1))
                items.append(int(f32(x) * f32((1 << w) - 1))); widths.append(w)
        expected = packbits(items, widths)
        data = np.fromfile(part[3], np.uint8)
    checked += 1
    if not np.array_equal(expected, data):
        failures += 1; print('bits differ', line.strip())
print('checked', checked, 'failed', failures)
sys.exit(1 if failures else 0)
)PY";
    std::ofstream(folder.File("reference.py")) << script;
    // 2>&1 sends Python errors into the captured output, so a crash in the script shows in the
    // failure message.
    const std::string command = std::string(peertest::kPeerPython) + " " + folder.File("reference.py") + " " +
                                folder.File("cases.txt") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    // The script exits with 1 when any case differs; its printed lines explain which case.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("checked 26 failed 0"), std::string::npos) << output;
}

TEST_F(CompressedMeshTest, BoneWeightsPackInThirtyFirstsAndUnpackToFourSlots)
{
    struct Case
    {
        BoneWeights4 skin;
        std::vector<std::uint32_t> weights;
        std::vector<std::uint32_t> bones;
        float unpacked[4];
        std::int32_t unpackedBones[4];
    };
    // Builds a four-slot skin from listed weights and bone indices.
    auto skin = [](float w0, float w1, float w2, float w3, int b0, int b1, int b2, int b3) {
        BoneWeights4 s;
        const float w[4] = {w0, w1, w2, w3};
        const int b[4] = {b0, b1, b2, b3};
        for (int i = 0; i < 4; ++i)
        {
            s.weight[i] = w[i];
            s.boneIndex[i] = b[i];
        }
        return s;
    };
    // The table expects weights in 31sts, truncated, with the last stored weight taking the
    // remainder so they sum to 31. 0.6, 0.3, 0.1 gives 18, 9 and 31 - 27 = 4. With all four slots
    // used the fourth is left out: 7, 7, 7 with 10 restored on unpacking. An all-zero skin gives
    // its first bone the full 31.
    const Case cases[] = {
        {skin(0.5f, 0.5f, 0, 0, 7, 9, 0, 0), {15, 16}, {7, 9}, {15 / 31.0f, 16 / 31.0f, 0, 0}, {7, 9, 0, 0}},
        {skin(0.25f, 0.25f, 0.25f, 0.25f, 1, 2, 3, 4), {7, 7, 7}, {1, 2, 3, 4}, {7 / 31.0f, 7 / 31.0f, 7 / 31.0f, 10 / 31.0f},
         {1, 2, 3, 4}},
        {skin(1, 0, 0, 0, 5, 0, 0, 0), {31}, {5}, {1, 0, 0, 0}, {5, 0, 0, 0}},
        {skin(0.6f, 0.3f, 0.1f, 0, 1, 2, 3, 0), {18, 9, 4}, {1, 2, 3}, {18 / 31.0f, 9 / 31.0f, 4 / 31.0f, 0}, {1, 2, 3, 0}},
        {skin(0, 0, 0, 0, 6, 0, 0, 0), {31}, {6}, {1, 0, 0, 0}, {6, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Two vertices share the same skin, so every expected list appears twice.
        Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 1, 1}}, {});
        mesh->GetWritableMeshData().m_Skinning.m_Skin.assign({c.skin, c.skin});
        CompressedMesh packed;
        // Level 1 is chosen here; the integer streams checked below do not depend on the level.
        packed.Compress(*mesh, CompressedMesh::GetQuality(1));
        std::vector<std::uint32_t> weights(packed.m_Weights.m_NumItems), bones(packed.m_BoneIndices.m_NumItems);
        packed.m_Weights.UnpackInts(weights.data(), 0, packed.m_Weights.m_NumItems);
        packed.m_BoneIndices.UnpackInts(bones.data(), 0, packed.m_BoneIndices.m_NumItems);
        std::vector<std::uint32_t> twice = c.weights;
        twice.insert(twice.end(), c.weights.begin(), c.weights.end());
        EXPECT_EQ(weights, twice);
        twice = c.bones;
        twice.insert(twice.end(), c.bones.begin(), c.bones.end());
        EXPECT_EQ(bones, twice);

        Mesh* read = NewMesh();
        ASSERT_TRUE(packed.Decompress(*read));
        for (const BoneWeights4& unpacked : read->GetMeshData().m_Skinning.m_Skin)
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_FLOAT_EQ(unpacked.weight[i], c.unpacked[i]) << c.weights[0] << " slot " << i;
                EXPECT_EQ(unpacked.boneIndex[i], c.unpackedBones[i]);
            }
        // After decompression of a skinned mesh, stream 0 holds positions alone.
        EXPECT_EQ(read->GetVertexData().GetStream(0).channelMask, kShaderChannelMaskVertex)
            << "a skinned mesh splits hot and cold streams";
        Destroy(mesh);
        Destroy(read);
    }
}

TEST_F(CompressedMeshTest, EveryChannelComesBackWithinItsLevelsPrecision)
{
    Mesh* mesh = MakeFullMesh(40, 3);
    // Each quality level is checked against the same source mesh.
    for (int level = 1; level <= 3; ++level)
    {
        const CompressedMeshQuality& quality = CompressedMesh::GetQuality(level);
        CompressedMesh packed;
        packed.Compress(*mesh, quality);
        EXPECT_EQ(packed.m_UVInfo, 0x65u) << "uv0 of two and uv1 of three dimensions";
        // Two plus three texture floats per vertex: 5 * 40 = 200 items.
        EXPECT_EQ(packed.m_UV.m_NumItems, 5u * 40);
        Mesh* read = NewMesh();
        // The target starts with 32-bit indices, so the check below shows that decompression
        // replaces the format.
        read->GetWritableMeshData().m_IndexFormat = kIndexFormat32;
        ASSERT_TRUE(packed.Decompress(*read));
        EXPECT_EQ(read->GetIndexFormat(), kIndexFormat16) << "the indices written are 16-bit";
        EXPECT_EQ(Indices(*read), Indices(*mesh));
        ASSERT_EQ(read->GetVertexCount(), 40u);
        // One quantisation step is range / (2^bits - 1); a value may differ from its original by
        // up to one step.
        const float positionStep = packed.m_Vertices.m_Range / ((1 << quality.vertexBits) - 1);
        const float normalStep = packed.m_Normals.m_Range / ((1 << quality.normalBits) - 1);
        for (std::uint32_t v = 0; v < 40; ++v)
        {
            const std::vector<float> p = Read(*read, kShaderChannelVertex, v), q = Read(*mesh, kShaderChannelVertex, v);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], q[k], positionStep) << level;
            const std::vector<float> n = Read(*read, kShaderChannelNormal, v), m = Read(*mesh, kShaderChannelNormal, v);
            // Only x and y of the normal are packed; z is rebuilt from a sign and the unit length.
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(n[k], m[k], normalStep) << level;
            // Near z = 0, rounding of x and y can flip the rebuilt sign, so the sign is only
            // compared when |z| > 0.2.
            if (std::fabs(m[2]) > 0.2f)
            {
                EXPECT_EQ(n[2] > 0, m[2] > 0) << "the sign of z is kept";
            }
            // Tangent w is only ever +1 or -1 here, and it comes back exactly.
            EXPECT_EQ(Read(*read, kShaderChannelTangent, v)[3], Read(*mesh, kShaderChannelTangent, v)[3]);
            const std::vector<float> uv = Read(*read, kShaderChannelTexCoord1, v), uw = Read(*mesh, kShaderChannelTexCoord1, v);
            ASSERT_EQ(uv.size(), 3u);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(uv[k], uw[k], std::ldexp(2.0f, -quality.uvBits + 2)) << level;
        }
        std::vector<ColorRGBA32> colors(40), original(40);
        read->ExtractColorArray(colors.data());
        mesh->ExtractColorArray(original.data());
        EXPECT_EQ(read->GetVertexData().GetChannel(kShaderChannelColor).format, kVertexFormatColor);
        for (std::uint32_t v = 0; v < 40; ++v)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(colors[v][k], original[v][k], 256 >> quality.colorBits) << level;
        Destroy(read);
    }
    Destroy(mesh);
}

TEST_F(CompressedMeshTest, OlderRecordsAndOddValuesDecompressAsTheirFormAsks)
{
    const std::uint32_t v = 3;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Three positions at 16 bits form the minimum record each case adds to.
    auto base = [&](CompressedMesh& packed) { packed.m_Vertices.PackFloats(positions, 3, 12, 3, 16, false); };
    {
        // No UV info: one set of two dimensions, or two when the items are four a vertex.
        for (std::uint32_t items : {2 * v, 4 * v})
        {
            CompressedMesh packed;
            base(packed);
            std::vector<float> uvs(items, 0.25f);
            // One value differs, so the range is nonzero and the data is not empty.
            uvs[0] = 1;
            packed.m_UV.PackFloats(uvs.data(), static_cast<int>(items), 1, 1, 8, false);
            Mesh* read = NewMesh();
            ASSERT_TRUE(packed.Decompress(*read));
            EXPECT_EQ(read->GetVertexData().GetChannel(kShaderChannelTexCoord0).dimension, 2);
            EXPECT_EQ(read->GetVertexData().HasChannel(kShaderChannelTexCoord1), items == 4 * v);
            Destroy(read);
        }
    }
    {
        // Colours outside [0, 1] keep floats; inside, bytes (0.5 becoming 128).
        for (float low : {-0.1f, 0.0f})
        {
            CompressedMesh packed;
            base(packed);
            // Four floats per vertex for three vertices. The first red is -0.1 or 0, which decides
            // whether bytes can hold the colours.
            const float colors[12] = {low, 0.5f, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
            packed.m_FloatColors.PackFloats(colors, 4, 16, 3, 16, false);
            Mesh* read = NewMesh();
            ASSERT_TRUE(packed.Decompress(*read));
            const ChannelInfo& channel = read->GetVertexData().GetChannel(kShaderChannelColor);
            EXPECT_EQ(channel.format, low < 0 ? kVertexFormatFloat : kVertexFormatColor);
            std::vector<ColorRGBA32> bytes(3);
            read->ExtractColorArray(bytes.data());
            if (low == 0.0f)
            {
                // 0.5 * 255 = 127.5 rounds to 128.
                EXPECT_EQ(bytes[1].r, 128);
            }
            Destroy(read);
        }
    }
    {
        // A normal whose x and y leave the unit circle is normalised flat; signs give z.
        CompressedMesh packed;
        base(packed);
        // (0.9, 0.9) has length over one and becomes (√0.5, √0.5, 0). (0, 0) with sign 0 gives z =
        // -1. (0.6, 0) with sign 1 gives z = √(1 - 0.36) = 0.8.
        const float pairs[6] = {0.9f, 0.9f, 0, 0, 0.6f, 0};
        packed.m_Normals.PackFloats(pairs, 2, 8, 3, 16, false);
        const std::uint32_t signs[3] = {1, 0, 1};
        packed.m_NormalSigns.PackInts(signs, 3);
        Mesh* read = NewMesh();
        ASSERT_TRUE(packed.Decompress(*read));
        std::vector<Vector3f> normals(3);
        read->ExtractNormalArray(normals.data());
        EXPECT_NEAR(normals[0].x, std::sqrt(0.5f), 1e-4f);
        EXPECT_EQ(normals[0].z, 0.0f);
        EXPECT_EQ(normals[1], Vector3f(0, 0, -1));
        EXPECT_NEAR(normals[2].z, 0.8f, 1e-4f);
        Destroy(read);
    }
}

TEST_F(CompressedMeshTest, RecordsThatNameMoreThanTheyHoldAreRefusedAndTheMeshKept)
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Case
    {
        const char* what;
        void (*damage)(CompressedMesh&);
    };
    const Case cases[] = {
        {"positions not three a vertex", [](CompressedMesh& p) { p.m_Vertices.m_NumItems = 7; }},
        {"one normal sign too many",
         [](CompressedMesh& p) {
             const float pairs[6] = {0, 0, 0, 0, 0, 0};
             // Three normals, with one sign packed for each of four.
             p.m_Normals.PackFloats(pairs, 2, 8, 3, 8, false);
             const std::uint32_t signs[4] = {1, 1, 1, 1};
             p.m_NormalSigns.PackInts(signs, 4);
         }},
        {"data shorter than count times bits", [](CompressedMesh& p) { p.m_Vertices.m_Data.resize_initialized(3); }},
        {"a bit count past 32", [](CompressedMesh& p) { p.m_Triangles.m_BitSize = 40; }},
        {"texture coordinates for fewer vertices",
         [](CompressedMesh& p) {
             const float uv[4] = {0, 1, 0, 1};
             p.m_UV.PackFloats(uv, 4, 16, 1, 8, false);
             p.m_UVInfo = 0x5; // one set of two dimensions: six items needed
         }},
        {"weights for more vertices than there are",
         [](CompressedMesh& p) {
             // One full weight per vertex names four vertices, while the positions make three.
             const std::uint32_t w[4] = {31, 31, 31, 31};
             p.m_Weights.PackInts(w, 4);
             p.m_BoneIndices.PackInts(w, 4);
         }},
        {"weights for fewer vertices",
         [](CompressedMesh& p) {
             const std::uint32_t w[2] = {31, 31};
             p.m_Weights.PackInts(w, 2);
             p.m_BoneIndices.PackInts(w, 2);
         }},
        {"bone indices that run out",
         [](CompressedMesh& p) {
             // Three weights of 31 need three bone indices, but only two are packed.
             const std::uint32_t w[3] = {31, 31, 31};
             p.m_Weights.PackInts(w, 3);
             p.m_BoneIndices.PackInts(w, 2);
         }},
    };
    for (const Case& c : cases)
    {
        CompressedMesh packed;
        packed.m_Vertices.PackFloats(positions, 3, 12, 3, 16, false);
        c.damage(packed);
        // The quad serves as the target, so a refused record must leave its four vertices and two
        // triangles in place.
        Mesh* mesh = MakeQuadMesh();
        // Each refusal is expected to log this error once.
        EXPECT_LOG(kLogTypeError, "Corrupt compressed mesh");
        EXPECT_FALSE(packed.Decompress(*mesh)) << c.what;
        // Vertex count, indices and positions are all compared, so even a partial write before the
        // refusal would show.
        EXPECT_EQ(mesh->GetVertexCount(), 4u) << c.what;
        EXPECT_EQ(Indices(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3})) << c.what;
        EXPECT_EQ(Positions(*mesh)[2], Vector3f(1, 1, 0)) << c.what;
        Destroy(mesh);
    }
}
} // namespace meshtest
