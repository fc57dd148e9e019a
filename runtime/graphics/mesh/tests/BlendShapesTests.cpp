// Blend shapes: frames stored sparse with their flags, channels by name and hash, channel
// weights turned into frame weights at the edges of the rule, the weighted deltas applied to
// a vertex buffer (against numpy's sum of the dense deltas) and to four vertices at a time,
// and stored weights that would divide by zero refused.
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/graphics/mesh/BlendShapeAnimationBinding.h"
#include "runtime/graphics/mesh/BlendShapes.h"
#include "runtime/math/Rand.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <utility>

namespace meshtest
{
namespace
{
// Sixty-four vertices, of which every third (v % 3 == 0) gets no delta: 22 of them (0, 3, …, 63),
// which leaves 42 stored records per frame.
constexpr std::uint32_t kVertices = 64;
// Position, normal and tangent (x, y, z, w) of one vertex.
constexpr int kStride = 40;

// Each test set of blend shapes in two forms. data holds the sparse frames and channels that the
// code under test reads. dense keeps the full per-vertex arrays, indexed [kind][frame][vertex],
// which the tests compare against and write out for numpy.
struct Shapes
{
    BlendShapeData data;
    // Dense deltas per frame: position, normal, tangent.
    std::vector<std::vector<Vector3f>> dense[3];
};

// Channel "single": one frame of full weight 100; channel "pair": frames of 50 and 100. Every
// third vertex has no delta; frame 1 has normal deltas too small to count.
Shapes MakeShapes()
{
    Shapes shapes;
    // A fixed seed makes the deltas, and so every expected value, the same on each run.
    Rand rand(3);
    auto random = [&rand] { return Vector3f(rand.GetFloat() - 0.5f, rand.GetFloat() - 0.5f, rand.GetFloat() - 0.5f); };
    // Frame f takes full[f] as its full weight. "single" is frame 0 and "pair" is frames 1 and 2,
    // as the frame indices that ForEachWeightedFrame reports for each channel show.
    const float full[3] = {100, 50, 100};
    for (int f = 0; f < 3; ++f)
    {
        std::vector<Vector3f> p(kVertices), n(kVertices), t(kVertices);
        for (std::uint32_t v = 0; v < kVertices; ++v)
            if (v % 3 != 0)
            {
                p[v] = random();
                // Frame 1's normal deltas are far below the 0.00001 threshold checked at 280, so
                // its frame is stored without normals.
                n[v] = f == 1 ? Vector3f(0.000001f, 0, 0) : random();
                t[v] = random();
            }
        BlendShape frame;
        // Each frame's records are appended to the one shared vertices array; the frame itself
        // keeps only its own count and flags.
        SetBlendShapeVertices(p.data(), n.data(), t.data(), shapes.data.vertices, frame, kVertices);
        shapes.data.shapes.push_back(frame);
        shapes.data.fullWeights.push_back(full[f]);
        // The dense reference for frame 1 drops the tiny normals only after the sparse frame is
        // built, because a frame without normals reads back zero normals (290).
        if (f == 1)
            std::fill(n.begin(), n.end(), Vector3f(0, 0, 0));
        shapes.dense[0].push_back(p);
        shapes.dense[1].push_back(n);
        shapes.dense[2].push_back(t);
    }
    BlendShapeChannel single, pair;
    InitializeChannel("single", 0, 1, single);
    InitializeChannel("pair", 1, 2, pair);
    shapes.data.channels.push_back(single);
    shapes.data.channels.push_back(pair);
    return shapes;
}

// 64 vertices × 40 bytes / 4 gives 640 floats, ten per vertex. Since i % 17 does not line up with
// the ten-float stride, neighbouring vertices and channels get different values, 0 to 4 in steps
// of 0.25.
std::vector<float> BaseVertices()
{
    std::vector<float> vertices(kVertices * kStride / 4);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = static_cast<float>(i % 17) * 0.25f;
    return vertices;
}

TEST(BlendShapes, FramesAreSparseWithTheirFlagsAndChannelsAreFoundByNameAndHash)
{
    Shapes shapes = MakeShapes();
    const BlendShapeData& data = shapes.data;
    // 64 − (64 + 2) / 3 = 64 − 22 = 42 records: only the vertices that have a delta are stored.
    EXPECT_EQ(data.shapes[0].vertexCount, kVertices - (kVertices + 2) / 3);
    EXPECT_TRUE(data.shapes[0].hasNormals);
    EXPECT_FALSE(data.shapes[1].hasNormals) << "normal deltas below 0.00001 count as none";
    EXPECT_TRUE(data.shapes[1].hasTangents);
    // Recomputing the flags from the shared records must give what SetBlendShapeVertices set:
    // tangents but no normals.
    BlendShape copy = data.shapes[1];
    copy.UpdateFlags(data.vertices);
    EXPECT_FALSE(copy.hasNormals);
    EXPECT_TRUE(copy.hasTangents);

    std::vector<Vector3f> p(kVertices), n(kVertices);
    // The tangent output is nullptr, so only positions and normals are read back.
    GetBlendShapeVertices(p.data(), n.data(), nullptr, data.vertices, data.shapes[1], kVertices);
    EXPECT_EQ(p, shapes.dense[0][1]);
    EXPECT_EQ(n, std::vector<Vector3f>(kVertices, Vector3f(0, 0, 0))) << "a frame without normals reads none";

    const std::vector<Vector3f> zeros(kVertices, Vector3f(0, 0, 0));
    dynamic_array<BlendShapeVertex> none(kMemTempAlloc);
    BlendShape empty;
    // An all-zero frame stores no records and sets neither flag.
    SetBlendShapeVertices(zeros.data(), zeros.data(), zeros.data(), none, empty, kVertices);
    EXPECT_EQ(empty.vertexCount, 0u);
    EXPECT_FALSE(empty.hasNormals || empty.hasTangents);

    // Lookup by name is case-sensitive, lookup by hash finds the same channel, and an index out of
    // range in either direction gives the empty name.
    EXPECT_EQ(GetChannelIndex(data, "pair"), 1);
    EXPECT_EQ(GetChannelIndex(data, "Pair"), -1);
    EXPECT_EQ(GetChannelIndex(data, HashBlendShapeChannelName("single")), 0);
    EXPECT_STREQ(GetChannelName(data, 1), "pair");
    EXPECT_STREQ(GetChannelName(data, 2), "");
    EXPECT_STREQ(GetChannelName(data, -1), "");
}

// The frame weights each channel weight selects, by the rule's edge cases.
TEST(BlendShapes, ChannelWeightsSelectTheirFramesAtTheEdges)
{
    const Shapes shapes = MakeShapes();
    struct Case
    {
        int channel;
        float weight;
        std::map<int, float> frames;
    };
    // Worked cases of the rule. For "single" (full 100), a weight at or below 0.0001 or a negative
    // one selects nothing, and above that the frame weight is weight / 100, so 150 extrapolates to
    // 1.5. For "pair" (50, 100), 25 gives frame 1 25/50 = 0.5, and 75 splits 0.5/0.5. At 200,
    // frame 2 gets (200 − 50) / (100 − 50) = 3 and frame 1 gets 1 − 3 = −2.
    const Case cases[] = {
        {0, 0.0001f, {}},        {0, 0.00011f, {{0, 0.00011f / 100}}}, {0, 50, {{0, 0.5f}}},
        {0, 100, {{0, 1.0f}}},   {0, 150, {{0, 1.5f}}},                {0, -3, {}},
        {1, 25, {{1, 0.5f}}},    {1, 75, {{1, 0.5f}, {2, 0.5f}}},      {1, 100, {{1, 0.0f}, {2, 1.0f}}},
        {1, 200, {{1, -2.0f}, {2, 3.0f}}},
    };
    for (const Case& c : cases)
    {
        std::map<int, float> got;
        // The callback runs once per selected frame. The size check catches extra frames;
        // got[frame] would otherwise insert a 0 for a missing one.
        ForEachWeightedFrame(shapes.data, shapes.data.channels[c.channel], c.weight,
                             [&](int frame, float weight) { got[frame] = weight; });
        ASSERT_EQ(got.size(), c.frames.size()) << "channel " << c.channel << " weight " << c.weight;
        for (const auto& [frame, weight] : c.frames)
            EXPECT_NEAR(got[frame], weight, 1e-6f) << "channel " << c.channel << " weight " << c.weight;
    }
}

// numpy: the base vertices plus, for every applied frame, its dense deltas times the frame
// weight clamped to 1 (frames at or below 0.0001 skipped), normals only for frames with
// normals, tangents only with normals too.
const char* const kApplyPeer = R"PY(
import sys
import numpy as np
d = np.loadtxt(sys.argv[1])
nv, nf = int(d[0, 0]), int(d[0, 1])
base = d[1:1 + nv, 0:10]
deltas = d[1 + nv:1 + nv + nf * nv, 0:9].reshape(nf, nv, 9)
flags = d[1 + nv + nf * nv:1 + nv + nf * nv + nf, 0:2]
rows = d[1 + nv + nf * nv + nf:]
failed = 0
k = 0
while k < len(rows):
    count = int(rows[k, 0]); applied = rows[k + 1:k + 1 + count, 0:2]; got = rows[k + 1 + count:k + 1 + count + nv, 0:10]
    k += 1 + count + nv
    want = base.copy()
    for frame, weight in applied:
        if weight <= 0.0001:
            continue
        s = min(weight, 1.0)
        f = int(frame)
        want[:, 0:3] += deltas[f, :, 0:3] * s
        if flags[f, 0]:
            want[:, 3:6] += deltas[f, :, 3:6] * s
            if flags[f, 1]:
                want[:, 6:9] += deltas[f, :, 6:9] * s
    if np.abs(want - got).max() > 1e-5:
        failed += 1
print("cases", len(rows) and k, "failed", failed)
sys.exit(1 if failed else 0)
)PY";

TEST(BlendShapes, WeightedFramesAddToTheVerticesAsNumpySumsTheirDeltas)
{
    // The comparison runs through a Python process, so without numpy the test is skipped, not
    // failed.
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    const Shapes shapes = MakeShapes();
    const std::vector<float> base = BaseVertices();
    // Pairs of (single, pair) channel weights chosen at the rule's edges. In {100, 200}, frame 1's
    // −2 is skipped by the peer and frame 2's 3 is clamped to 1. In {150, −1}, frame 0's 1.5 is
    // clamped and "pair" adds nothing.
    const float weightSets[][2] = {{0.0001f, 25}, {0.00011f, 75}, {50, 100}, {100, 200}, {150, -1}, {-5, 60}};
    peertest::TempFolder folder;
    std::ofstream out(folder.File("shapes.txt"));
    // Nine significant digits make each float round-trip exactly through the text file.
    out << std::setprecision(9);
    // Every row gets exactly ten columns, zero-padded, so np.loadtxt reads one rectangular table
    // that the script slices by row ranges.
    auto row = [&out](const float* values, int n)
    {
        for (int i = 0; i < 10; ++i)
            out << (i < n ? values[i] : 0.0f) << " ";
        out << "\n";
    };
    // The file layout that the peer's slices expect: this header (vertex count, frame count 3), 64
    // base rows, 3 × 64 delta rows, 3 flag rows. Then, per weight set, a count row, that many
    // (frame, weight) rows and 64 result rows.
    const float header[2] = {static_cast<float>(kVertices), 3};
    row(header, 2);
    for (std::uint32_t v = 0; v < kVertices; ++v)
        row(&base[v * 10], 10);
    for (int f = 0; f < 3; ++f)
        for (std::uint32_t v = 0; v < kVertices; ++v)
        {
            const Vector3f& p = shapes.dense[0][f][v];
            const Vector3f& n = shapes.dense[1][f][v];
            const Vector3f& t = shapes.dense[2][f][v];
            const float values[9] = {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y, t.z};
            row(values, 9);
        }
    for (int f = 0; f < 3; ++f)
    {
        const float flags[2] = {shapes.data.shapes[f].hasNormals ? 1.0f : 0.0f,
                                shapes.data.shapes[f].hasTangents ? 1.0f : 0.0f};
        row(flags, 2);
    }
    for (const auto& weights : weightSets)
    {
        // The offsets are in bytes within the 40-byte vertex: position at 0, normal at 12, tangent
        // at 24. blendshapeCount is the number of channel weights, 2.
        SkinMeshInfo info;
        info.inVertices = base.data();
        info.inStride = kStride;
        info.vertexCount = kVertices;
        info.normalOffset = 12;
        info.tangentOffset = 24;
        info.skinNormals = true;
        info.skinTangents = true;
        float channelWeights[2] = {weights[0], weights[1]};
        info.blendshapeWeights = channelWeights;
        info.blendshapeCount = 2;
        info.blendshapes = &shapes.data;
        std::vector<float> result(base.size());
        ApplyBlendShapes(info, reinterpret_cast<std::uint8_t*>(result.data()));
        // These are the unclamped frame weights from the same rule. The peer applies the 0.0001
        // skip and the clamp to 1 itself, so the list includes frames that add nothing.
        std::vector<std::pair<int, float>> applied;
        for (int c = 0; c < 2; ++c)
            ForEachWeightedFrame(shapes.data, shapes.data.channels[c], channelWeights[c],
                                 [&](int frame, float weight) { applied.emplace_back(frame, weight); });
        // Written as a float because every row of the file is floats; the script reads it back
        // with int().
        const float count = static_cast<float>(applied.size());
        row(&count, 1);
        for (const auto& [frame, weight] : applied)
        {
            const float pair[2] = {static_cast<float>(frame), weight};
            row(pair, 2);
        }
        for (std::uint32_t v = 0; v < kVertices; ++v)
            row(&result[v * 10], 10);

        // Four vertices at a time agree with the buffer for positions and normals.
        const std::uint32_t lanes[4] = {1, 2, 3, kVertices - 1};
        // Structure-of-arrays layout, axis * 4 + lane: the x of all four lanes, then y, then z.
        float positions[12], normals[12];
        for (int lane = 0; lane < 4; ++lane)
            for (int axis = 0; axis < 3; ++axis)
            {
                positions[axis * 4 + lane] = base[lanes[lane] * 10 + axis];
                normals[axis * 4 + lane] = base[lanes[lane] * 10 + 3 + axis];
            }
        // Adds the weighted deltas into these arrays in place. The results must match the
        // whole-buffer pass for the same four vertices.
        ApplyBlendShapesToVertices(info, lanes, positions, normals);
        for (int lane = 0; lane < 4; ++lane)
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_NEAR(positions[axis * 4 + lane], result[lanes[lane] * 10 + axis], 1e-5f);
                EXPECT_NEAR(normals[axis * 4 + lane], result[lanes[lane] * 10 + 3 + axis], 1e-5f);
            }
    }
    out.close();
    std::ofstream script(folder.File("peer.py"));
    script << kApplyPeer;
    script.close();
    // Standard output and errors both go to result.txt, so a script failure shows its text in the
    // assertion message.
    const std::string command = std::string(peertest::kPeerPython) + " " + folder.File("peer.py") + " " +
                                folder.File("shapes.txt") + " > " + folder.File("result.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    const std::vector<std::uint8_t> result = peertest::ReadWholeFile(folder.File("result.txt"));
    const std::string output(result.begin(), result.end());
    // A clean exit alone is not enough; the script must also report "failed 0".
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("failed 0"), std::string::npos) << output;
}

TEST_F(MeshTest, StoredBlendShapesThatWouldDivideByZeroOrMoveMissingVerticesAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<float> full;
        std::uint32_t index;
        const char* message;
    };
    // Each record would break applying the shape. Equal full weights make the interpolation span
    // 50 − 50 = 0, a first full weight of 0 divides the weight by 0, and index 4 lies past the
    // quad's four vertices.
    const Case cases[] = {
        {"equal full weights", {50, 50}, 1, "has frames of full weights 50 and 50"},
        {"a first frame of 0", {0, 100}, 1, "has a first frame of full weight 0"},
        {"a vertex outside the mesh", {50, 100}, 4, "blend-shape vertex 0 moves vertex 4 of 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh* mesh = MakeQuadMesh();
        BlendShapeData data;
        BlendShapeVertex record;
        record.vertex = Vector3f(1, 0, 0);
        record.index = c.index;
        data.vertices.push_back(record);
        BlendShape frame;
        // One record in frame 0; the same struct, reused with a count of 0, makes frame 1 empty.
        frame.firstVertex = 0;
        frame.vertexCount = 1;
        data.shapes.push_back(frame);
        frame.vertexCount = 0;
        data.shapes.push_back(frame);
        data.fullWeights.assign(c.full.begin(), c.full.end());
        BlendShapeChannel channel;
        InitializeChannel("smile", 0, 2, channel);
        data.channels.push_back(channel);
        mesh->SwapBlendShapeData(data);
        // The expected error is registered before CheckGeometry logs it, and VerifyCapturedLogs
        // then confirms it was seen.
        EXPECT_LOG(kLogTypeError, c.message);
        EXPECT_FALSE(mesh->CheckGeometry());
        plenxtest::VerifyCapturedLogs();
        // Refusing the data clears the channels along with the frames.
        EXPECT_TRUE(mesh->GetBlendShapeData().channels.empty()) << "emptied with the rest";
        Destroy(mesh);
    }
}

// The animation module as the binding sees it: it records the registrations.
class RecordingAnimation : public IAnimation
{
public:
    // Keeps every registration so the test can check the type and the custom binding type number.
    void RegisterIAnimationBinding(const Plenx::Type* type, int customBindingType, IAnimationBinding* binding) override
    {
        registered.push_back({type, customBindingType});
        last = binding;
    }
    std::vector<std::pair<const Plenx::Type*, int>> registered;
    IAnimationBinding* last = nullptr;
};

// The access callbacks capture nothing, so the mesh and the weights they act on are kept here at
// namespace scope.
Mesh* g_RendererMesh = nullptr;
std::vector<float> g_Weights;

TEST_F(MeshTest, BlendShapeCurvesBindToTheRenderersChannelsByName)
{
    BlendShapeRendererAccess access;
    access.getMesh = [](Object&) { return g_RendererMesh; };
    access.getBlendShapeWeight = [](Object&, int index)
    { return index >= 0 && static_cast<std::size_t>(index) < g_Weights.size() ? g_Weights[index] : 0.0f; };
    access.setBlendShapeWeight = [](Object&, int index, float value)
    {
        if (index >= 0 && static_cast<std::size_t>(index) < g_Weights.size())
            g_Weights[index] = value;
    };
    InitializeBlendShapeAnimationBindingInterface(TypeOf<MeshUser>(), access);
    // Without an animation module, initialising registers nothing and leaves no binding.
    EXPECT_EQ(GetBlendShapeAnimationBinding(), nullptr) << "no animation module, no binding";
    RecordingAnimation animation;
    SetIAnimation(&animation);
    InitializeBlendShapeAnimationBindingInterface(TypeOf<MeshUser>(), access);
    IAnimationBinding* binding = GetBlendShapeAnimationBinding();
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(animation.registered.size(), 1u);
    EXPECT_EQ(animation.registered[0].first, TypeOf<MeshUser>());
    EXPECT_EQ(animation.registered[0].second, 20);

    Mesh* mesh = MakeQuadMesh();
    BlendShapeData data;
    // Channels at index 0, 1 and 2; the empty name at 0 is used later to bind the name hash 0.
    // None has frames.
    for (const char* name : {"", "smile", "frown"})
    {
        BlendShapeChannel channel;
        InitializeChannel(name, 0, 0, channel);
        data.channels.push_back(channel);
    }
    mesh->SwapBlendShapeData(data);
    MeshUser* renderer = MakeUser(*mesh);
    g_Weights.assign(3, 0.0f);

    PlenxEngine::Animation::GenericBinding generic;
    // Only "blendShape." paths bind, and a call with the flag argument true is refused even for a
    // known channel.
    EXPECT_FALSE(binding->GenerateBinding(core::string("m_LocalPosition.x"), false, generic));
    EXPECT_FALSE(binding->GenerateBinding(core::string("blendShape.smile"), true, generic));
    ASSERT_TRUE(binding->GenerateBinding(core::string("blendShape.frown"), false, generic));
    EXPECT_EQ(generic.attribute, HashBlendShapeChannelName("frown"));
    PlenxEngine::Animation::BoundCurve bound;
    // Binding needs the renderer's mesh. With one, the curve resolves to channel index 2 and its
    // float type.
    g_RendererMesh = nullptr;
    EXPECT_EQ(binding->BindValue(*renderer, generic, bound), nullptr) << "no mesh";
    g_RendererMesh = mesh;
    EXPECT_EQ(binding->BindValue(*renderer, generic, bound), TypeOf<float>());
    EXPECT_EQ(bound.attribute, 2u);
    // The weight passes through unchanged, above the 100 a channel might be full at.
    binding->SetFloatValue(bound, 150.0f);
    EXPECT_EQ(g_Weights[2], 150.0f) << "no clamping";
    EXPECT_EQ(binding->GetFloatValue(bound), 150.0f);
    EXPECT_EQ(binding->CurveAttributeToSerializedPath(bound), core::string("m_BlendShapeWeights.Array.data[2]"));
    ASSERT_TRUE(binding->GenerateBinding(core::string("blendShape."), false, generic));
    EXPECT_EQ(binding->BindValue(*renderer, generic, bound), TypeOf<float>()) << "the empty name hashes to 0";
    EXPECT_EQ(bound.attribute, 0u);
    // A name no channel has gives no binding.
    ASSERT_TRUE(binding->GenerateBinding(core::string("blendShape.wink"), false, generic));
    EXPECT_EQ(binding->BindValue(*renderer, generic, bound), nullptr);

    // Index 1 maps back to its name, and index 3 is out of range and gives nothing. −1 gives the
    // prefix plus the empty name, matching GetChannelName(−1) at 304.
    EXPECT_EQ(binding->SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[1]"),
              core::string("blendShape.smile"));
    EXPECT_EQ(binding->SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[3]"),
              core::string());
    EXPECT_EQ(binding->SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[-1]"),
              core::string("blendShape."));
    EXPECT_EQ(binding->SerializedPropertyPathToCurveAttribute(*mesh, "m_BlendShapeWeights.Array.data[1]"),
              core::string()) << "not a renderer of the type";

    // Cleanup clears the binding before the animation module and the mesh pointer are reset, so
    // later tests see none of this test's state.
    CleanupBlendShapeAnimationBindingInterface();
    EXPECT_EQ(GetBlendShapeAnimationBinding(), nullptr);
    SetIAnimation(nullptr);
    g_RendererMesh = nullptr;
    Destroy(renderer);
    Destroy(mesh);
}
} // namespace
} // namespace meshtest
