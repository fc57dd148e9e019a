/*
 * Tests for GPU instancing: caps selection per renderer, half-float conversion, batcher layout
 * built from shader parameters, per-instance constant fills, draw splitting, and the bytes laid
 * into constant buffers. RenderNodeQueue and ReadFakeNode supply nodes through the instancing
 * hooks, and RecordingDevice captures each constant buffer's bytes, each draw range and each
 * binding adjustment. FillMode chooses inline fills or fills on a job queue. With deferUnmap set,
 * the device holds the mapped memory until CompleteDeferred, so job fills finish only after the
 * render call has returned. The largest test runs a Python script on the same nodes and compares
 * its buffers and draws with the recorded ones.
 */
#include "runtime/gfxdevice/Instancing.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// The render loops' node queue, as far as instancing reads it.
class RenderNodeQueue
{
public:
    // Holds just the fields ReadFakeNode copies into an InstancingNodeView. meshID starts at 1 and
    // there is no sheet by default.
    struct Node
    {
        Matrix4x4f world;
        std::int32_t meshID = 1;
        float lodFade = 0.0f;
        const ShaderPropertySheet* sheet = nullptr;
    };
    // Indexed by the first field of BatchInstanceData, since the tests push one instance per node
    // index.
    std::vector<Node> nodes;
};

namespace
{
using gfxtest::GfxDeviceTest;
using Quellform::FastPropertyName;

// Installed as the readNode hook. It copies the node's fields into the view and points
// rendererData at the node itself.
void ReadFakeNode(const RenderNodeQueue& queue, std::uint32_t index, InstancingNodeView& out)
{
    // An index past the queue (a fill reading an array its caller has overwritten) reads a
    // node whose values no correct fill writes.
    static const RenderNodeQueue::Node s_Poison = [] {
        RenderNodeQueue::Node n;
        for (int i = 0; i < 16; ++i)
            n.world.GetPtr()[i] = -7.0f;
        return n;
    }();
    const RenderNodeQueue::Node& n = index < queue.nodes.size() ? queue.nodes[index] : s_Poison;
    // Reset first, so fields the node does not supply keep the view's defaults.
    out = InstancingNodeView();
    out.worldMatrix = &n.world;
    out.meshID = n.meshID;
    out.lodFade = n.lodFade;
    out.customProperties = n.sheet;
    // A node without a sheet reports hash 0.
    out.customPropertiesHash = n.sheet != nullptr ? n.sheet->GetHash() : 0;
    out.rendererData = &n;
}

// Extract callback that gives every draw 36 indices, always succeeds, and leaves its other outputs
// as they were passed in.
bool ExtractFake(const void*, ShaderChannelMask, int, InstancingDrawBuffers&, DrawBuffersRange& range, int&, int&)
{
    range.indexCount = 36;
    return true;
}

// Records what reaches the device: the bytes of each unmapped buffer and each draw. With
// deferUnmap it keeps the unmapped buffers and their fences, as a render thread does, until
// CompleteDeferred: fill jobs then run after the draw call has returned.
class RecordingDevice : public GfxDeviceNull
{
public:
    // Becomes the active device for its lifetime. The destructor drains any deferred buffers
    // before unregistering it.
    RecordingDevice() : GfxDeviceNull(kMemGfxDevice) { SetGfxDevice(this); }
    ~RecordingDevice() override
    {
        CompleteDeferred();
        SetGfxDevice(nullptr);
    }
    using GfxDevice::SetRenderer;
    // Each buffer gets 16-byte-aligned temporary memory of the requested size, freed in
    // CompleteDeferred once its bytes are recorded.
    void MapConstantBuffers(void** data, const CbKey*, std::size_t* sizes, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizes[i], 16);
    }
    // Each buffer is queued with a copy of the fence, and then the caller's fence is cleared
    // without waiting. With deferUnmap off, the queue is drained at once, which still waits on any
    // job fence.
    void UnmapConstantBuffers(JobFence& fence, void** data, const CbKey* k, std::size_t* sizes,
                              std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            deferred.push_back({fence, data[i], k[i], sizes[i]});
        ClearFenceWithoutSync(fence);
        if (!deferUnmap)
            CompleteDeferred();
    }
    // Waits on each non-empty fence and counts it as a job fill, then records the bytes and frees
    // them. An empty fence means the fill ran inline.
    void CompleteDeferred()
    {
        for (Deferred& d : deferred)
        {
            if (!d.fence.IsEmpty())
            {
                CompleteFenceInternal(d.fence);
                ++jobFills;
            }
            UpdateConstantBuffer(d.key, d.data, d.size);
            PLX_FREE(kMemTempJobAlloc, d.data);
        }
        deferred.clear();
    }
    // Copies the bytes, so later frees or overwrites of the source memory cannot change what the
    // tests check.
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        buffers.emplace_back(p, p + size);
        keys.push_back(key);
    }
    // Only the first range of each draw is kept.
    void DrawBuffers(GfxBuffer*, int, const VertexStreamSource*, int, const DrawBuffersRange* ranges, int,
                     VertexDeclaration*, ShaderChannelMask) override
    {
        draws.push_back(ranges[0]);
    }
    // Logs the instance count of each binding adjustment and, when any buffers are replaced, the
    // first replacement's size.
    void AdjustInstancingConstantBufferBindings(const CbKey*, const CbKey* replacement, std::size_t count,
                                                std::uint32_t instances) override
    {
        boundCounts.push_back(instances);
        if (count > 0)
            boundSizes.push_back(replacement[0].GetSize());
    }
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<CbKey> keys;
    std::vector<DrawBuffersRange> draws;
    std::vector<std::uint32_t> boundCounts;
    std::vector<std::uint32_t> boundSizes;
    struct Deferred
    {
        JobFence fence;
        void* data;
        CbKey key;
        std::size_t size;
    };
    // Entries stay in unmap order, so the recorded buffers appear in that same order.
    std::vector<Deferred> deferred;
    bool deferUnmap = false;
    // Counts deferred entries whose fence was set, which are fills that ran in a job.
    int jobFills = 0;
};

// Counts calls to the addDependentJob hook. The large test expects one call per job fill.
int g_DependentJobs = 0;
void CountDependentJob(const RenderNodeQueue&, JobFence&)
{
    ++g_DependentJobs;
}

// How a test fills: inline as under legacy graphics jobs, or in jobs of a job queue.
class FillMode
{
public:
    // Job mode creates a two-worker queue and keeps the current threading mode, while inline mode
    // switches to legacy jobs. The destructor restores the saved mode in both cases.
    explicit FillMode(bool jobs) : m_Jobs(jobs), m_Saved(GetGfxThreadingMode())
    {
        if (jobs)
            CreateJobQueue("Plenx Job System", "Worker Thread", 2);
        else
            SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    }
    ~FillMode()
    {
        if (m_Jobs)
            DestroyJobQueue();
        SetGfxThreadingMode(m_Saved);
    }

private:
    bool m_Jobs;
    GfxThreadingMode m_Saved;
};

// Installs the node reader and the dependent-job counter as hooks, and saves the instancing caps
// and maximum buffer size because tests overwrite both directly.
class InstancingTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        GetInstancingHooks().readNode = &ReadFakeNode;
        GetInstancingHooks().addDependentJob = &CountDependentJob;
        g_DependentJobs = 0;
        savedCaps = Instancing::gCaps;
        savedMax = Instancing::gMaxCBSize;
    }
    void TearDown() override
    {
        GetInstancingHooks().readNode = nullptr;
        GetInstancingHooks().addDependentJob = nullptr;
        Instancing::gCaps = savedCaps;
        Instancing::gMaxCBSize = savedMax;
        GfxDeviceTest::TearDown();
    }
    std::uint32_t savedCaps = 0, savedMax = 0;
};

TEST_F(InstancingTest, CapsFollowTheRendererAndWarmUpNeedsBits1And2)
{
    // Caps allow 1 MB, yet the maximum stays 65536 for every renderer. Of the four values only 7
    // has bit 2 set (11 is 8+2+1, 3 is 2+1), so only OpenGL core needs warm-up.
    RecordingDevice device;
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasInstancing = true;
    caps.maxConstantBufferSize = 1 << 20;
    const struct { GfxDeviceRenderer renderer; std::uint32_t bits; } cases[] = {
        {kGfxRendererOpenGLCore, 7}, {kGfxRendererMetal, 11}, {kGfxRendererNull, 1}, {kGfxRendererD3D11, 3}};
    for (const auto& c : cases)
    {
        device.SetRenderer(c.renderer);
        Instancing::OnGraphicsCapsChanged();
        EXPECT_EQ(Instancing::gCaps, c.bits) << c.renderer;
        EXPECT_EQ(Instancing::gMaxCBSize, 65536u);
        EXPECT_EQ(Instancing::NeedsShaderWarmup(), c.bits == 7);
    }
    // Without instancing support every bit is cleared.
    caps.hasInstancing = false;
    Instancing::OnGraphicsCapsChanged();
    EXPECT_EQ(Instancing::gCaps, 0u);
}

TEST(InstancingHalf, ConvertsWithRangeChecks)
{
    // Out-of-range values saturate to signed infinity (0x7C00 or 0xFC00), 1e-6 becomes a
    // subnormal, 1e-9 flushes to zero, and 65504 is the largest finite half.
    const struct { float in; std::uint16_t out; } cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0}, {-0.0f, 0x8000}, {70000.0f, 0x7C00}, {-70000.0f, 0xFC00},
        {1e-6f, 0x0010}, {1e-9f, 0}, {INFINITY, 0x7C00}, {-INFINITY, 0xFC00}, {65504.0f, 0x7BFF}};
    for (const auto& c : cases)
        EXPECT_EQ(Instancing::FloatToHalf(c.in), c.out) << c.in;
    // NaN keeps every exponent bit and a non-zero mantissa; the exact mantissa bits are not
    // checked.
    EXPECT_EQ(Instancing::FloatToHalf(NAN) & 0x7C00, 0x7C00);
    EXPECT_NE(Instancing::FloatToHalf(NAN) & 0x3FF, 0);
}

// One struct array per instance: object-to-world, world-to-object (right after it, or after
// a gap) and a colour.
GpuProgramParameters MakeProgram(ShaderParamType colorType, int arraySize, bool gap)
{
    GpuProgramParameters p;
    // With the gap, world-to-object starts at 80 rather than 64, so the two matrices are not
    // adjacent. The struct is then 80+64+16 = 160 bytes instead of 144.
    const int w2o = gap ? 80 : 64;
    const int structSize = w2o + 64 + 16;
    const int cb = p.AddConstantBuffer("PlenxInstancingProps", arraySize * structSize, 0);
    const int s = p.AddStructParam("instances", 0, arraySize, structSize, cb);
    p.AddMatrixParam("plenx_ObjectToWorldArray", 0, 0, kShaderParamFloat, 4, 4, cb, s, nullptr);
    p.AddMatrixParam("plenx_WorldToObjectArray", w2o, 0, kShaderParamFloat, 4, 4, cb, s, nullptr);
    p.AddVectorParam("_Color", w2o + 64, 0, colorType, 4, cb, s, nullptr);
    // _Tint is declared outside any buffer or struct, so it is not a per-instance value.
    p.AddVectorParam("_Tint", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    // Called after every parameter is added, so the sizes take all of them into account.
    p.UpdatePrepareValuesMaximumBufferSize();
    return p;
}

TEST_F(InstancingTest, LayoutCombinesAdjacentMatricesAndKeepsUniformKinds)
{
    for (bool gap : {false, true})
    {
        // 250 structs per buffer give a maximum of 250 instances. Passing the same program twice
        // still yields a single buffer.
        GpuProgramParameters p = MakeProgram(kShaderParamFloat, 250, gap);
        const GpuProgramParameters* list[] = {&p, &p};
        InstancingBatcher batcher;
        batcher.BuildFrom(list, 2, nullptr);
        EXPECT_EQ(batcher.GetMaxInstanceCount(), 250u);
        ASSERT_EQ(batcher.GetConstantBuffers().size(), 1u);
        // Without the gap, one constant carries the combined both-matrices builtin and the list
        // holds four entries. With the gap, none is combined and the list holds three.
        int combined = 0;
        for (const auto& c : batcher.GetProps().GetConstants())
            combined += c.GetBuiltin() == Instancing::kBuiltinObjectWorldBoth;
        EXPECT_EQ(combined, gap ? 0 : 1) << gap;
        EXPECT_EQ(batcher.GetProps().GetConstants().size(), gap ? 3u : 4u);

        ShaderPropertySheet sheet;
        // A sheet that sets only the per-instance _Color vector is instanceable. Adding _Tint, or
        // setting _Color as a float, makes it not instanceable.
        sheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));
        EXPECT_TRUE(batcher.IsInstanceable(sheet));
        sheet.SetVector(FastPropertyName("_Tint"), Vector4f(1, 0, 0, 1));
        EXPECT_FALSE(batcher.IsInstanceable(sheet));
        ShaderPropertySheet shape;
        shape.SetFloat(FastPropertyName("_Color"), 1.0f);
        EXPECT_FALSE(batcher.IsInstanceable(shape));
    }
}

TEST_F(InstancingTest, NonArrayParameterIsIgnoredWithWarning)
{
    // The vector sits in the instancing buffer with no array size and no struct. It is dropped
    // with this warning, and the maximum count then reads 0xFFFFFFFF.
    EXPECT_LOG(kLogTypeWarning, "Instancing: Ignore non-array property '_Single' declared in cb 'PlenxInstancingProps'.");
    GpuProgramParameters p;
    const int cb = p.AddConstantBuffer("PlenxInstancingProps", 64, 0);
    p.AddVectorParam("_Single", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    const GpuProgramParameters* list[] = {&p};
    InstancingBatcher batcher;
    batcher.BuildFrom(list, 1, nullptr);
    EXPECT_EQ(batcher.GetMaxInstanceCount(), 0xFFFFFFFFu);
}

// Per-instance constants the fill cannot write: a 3x3 matrix (no copy of nine elements), the
// LOD fade declared as a vector (its slot takes one float) and a sprite colour on a renderer
// that is no sprite. Each is warned about on every fill and left out; the matrices around
// them are still written.
TEST_F(InstancingTest, ConstantsTheFillCannotWriteAreWarnedAboutAndLeftOut)
{
    FillMode mode(false);
    RecordingDevice device;
    // Caps value 1 only. The four slots of each array lie back to back: matrices at 0, the 3x3
    // basis at 256, LOD fade at 448 and sprite colour at 512.
    Instancing::gCaps = 1;
    constexpr int kSlots = 4;
    GpuProgramParameters p;
    // Per slot this is 64+48+16+16 = 144 bytes, so 576 bytes for four slots.
    const int cb = p.AddConstantBuffer("PlenxInstancingProps", kSlots * (64 + 48 + 16 + 16), 0);
    p.AddMatrixParam("plenx_ObjectToWorldArray", 0, kSlots, kShaderParamFloat, 4, 4, cb, -1, nullptr);
    p.AddMatrixParam("_Basis", kSlots * 64, kSlots, kShaderParamFloat, 3, 3, cb, -1, nullptr);
    p.AddVectorParam("plenx_LODFadeArray", kSlots * 112, kSlots, kShaderParamFloat, 4, cb, -1, nullptr);
    p.AddVectorParam("plenx_SpriteRendererColorArray", kSlots * 128, kSlots, kShaderParamFloat, 4, cb, -1, nullptr);
    p.UpdatePrepareValuesMaximumBufferSize();
    const GpuProgramParameters* list[] = {&p};
    InstancingBatcher batcher;
    batcher.BuildFrom(list, 1, nullptr);
    ASSERT_EQ(batcher.GetMaxInstanceCount(), static_cast<std::uint32_t>(kSlots));

    RenderNodeQueue queue;
    std::vector<BatchInstanceData> instances;
    for (int i = 0; i < 3; ++i)
    {
        RenderNodeQueue::Node n;
        n.world.SetIdentity();
        n.world.Get(0, 3) = static_cast<float>(i + 1);
        queue.nodes.push_back(n);
        // Instance i reads node i, whose translation x is i+1. Get(0,3) lands at m[12] in memory.
        instances.push_back({static_cast<std::uint32_t>(i), 0});
    }
    // Each fill warns again, so the three warnings are expected once for each of the two fills.
    for (int fill = 0; fill < 2; ++fill)
    {
        EXPECT_LOG(kLogTypeWarning,
                   "Instancing: Ignore property '_Basis' because the data type is not supported. Values are undefined.");
        EXPECT_LOG(kLogTypeWarning, "Instancing: Unhandled property 'plenx_LODFadeArray'. Values are undefined.");
        EXPECT_LOG(kLogTypeWarning,
                   "Instancing: Use SpriteColor or SpriteFlip for renderers that are not sprite renderers. Values are "
                   "undefined.");
    }
    // Three instances fit in four slots, so each fill makes one draw and one buffer.
    for (int fill = 0; fill < 2; ++fill)
        batcher.RenderInstances(queue, instances.data(), 3, kShaderChannelMaskAll, &ExtractFake);

    ASSERT_EQ(device.draws.size(), 2u);
    ASSERT_EQ(device.buffers.size(), 2u);
    for (const std::vector<std::uint8_t>& b : device.buffers)
    {
        ASSERT_GE(b.size(), 3u * 64);
        for (int i = 0; i < 3; ++i)
        {
            float m[16];
            std::memcpy(m, b.data() + i * 64, 64);
            EXPECT_EQ(m[12], static_cast<float>(i + 1)) << i;
        }
    }
    // Counting every captured instancing warning shows that nothing beyond the six expected ones
    // was logged.
    int warnings = 0;
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        warnings += log.message.rfind("Instancing: ", 0) == 0;
    EXPECT_EQ(warnings, 6);
}

// One comparison run: the type name passed to the script, the colour's parameter type, whether the
// struct-array buffer-size path is used, and whether fills run in jobs.
struct PeerCase
{
    const char* type;
    ShaderParamType paramType;
    bool bufferSize;
    bool jobs;
};

TEST_F(InstancingTest, ThousandNodesSplitAndPackLikeThePeer)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    // The job cases keep the buffers until after the call, with the caller's instance array
    // overwritten: the jobs must read their own copies.
    const PeerCase cases[] = {{"float", kShaderParamFloat, false, false}, {"half", kShaderParamHalf, false, false},
                              {"int", kShaderParamInt, false, false},     {"float", kShaderParamFloat, true, false},
                              {"half", kShaderParamHalf, false, true},    {"float", kShaderParamFloat, true, true}};
    for (const PeerCase& pc : cases)
    {
        // Every case builds a fresh queue, device, program and batcher, so no state carries
        // between runs.
        FillMode mode(pc.jobs);
        g_DependentJobs = 0;
        RecordingDevice device;
        device.deferUnmap = pc.jobs;
        GpuProgramParameters p;
        InstancingBatcher batcher;
        int colStride, colOffset, matStride;
        // Half colours take 8 bytes per element, and the others take 16.
        const int colWidth = pc.paramType == kShaderParamHalf ? 8 : 16;
        if (pc.bufferSize)
        {
            // Buffer-size path: caps value 7 with a 16384-byte maximum. Two 80-byte structs
            // interleave each instance's matrix and its colour at offset 64.
            Instancing::gCaps = 7;
            Instancing::gMaxCBSize = 16384;
            const int cb = p.AddConstantBuffer("PlenxInstancingProps", 160, 0);
            const int s = p.AddStructParam("instances", 0, 2, 80, cb);
            p.AddMatrixParam("plenx_ObjectToWorldArray", 0, 0, kShaderParamFloat, 4, 4, cb, s, nullptr);
            p.AddVectorParam("_Color", 64, 0, pc.paramType, 4, cb, s, nullptr);
            colStride = matStride = 80;
            colOffset = 64;
        }
        else
        {
            // Array path: 250 matrices followed by 250 colours, so the colours start at 250*64 =
            // 16000.
            Instancing::gCaps = 1;
            const int cb = p.AddConstantBuffer("PlenxInstancingProps", 250 * (64 + colWidth), 0);
            p.AddMatrixParam("plenx_ObjectToWorldArray", 0, 250, kShaderParamFloat, 4, 4, cb, -1, nullptr);
            p.AddVectorParam("_Color", 250 * 64, 250, pc.paramType, 4, cb, -1, nullptr);
            colStride = colWidth;
            colOffset = 250 * 64;
            matStride = 64;
        }
        p.UpdatePrepareValuesMaximumBufferSize();
        const GpuProgramParameters* list[] = {&p};
        batcher.BuildFrom(list, 1, nullptr);
        ASSERT_NE(batcher.GetMaxInstanceCount(), 0xFFFFFFFFu);

        RenderNodeQueue queue;
        std::vector<ShaderPropertySheet*> sheets;
        std::vector<BatchInstanceData> instances;
        // Script input: a header of layout figures, then one line per node with its mesh ID,
        // colour and index.
        std::ostringstream in;
        in << "max " << batcher.GetMaxInstanceCount() << "\ntype " << pc.type << "\ncolstride " << colStride
           << "\ncoloffset " << colOffset << "\nmatoffset 0\nmatstride " << matStride << "\n";
        for (int i = 0; i < 1000; ++i)
        {
            RenderNodeQueue::Node n;
            n.world.SetIdentity();
            n.world.Get(0, 3) = static_cast<float>(i);
            // Mesh IDs change at nodes 300 and 310, which gives three mesh runs in addition to the
            // limit set by the maximum count.
            n.meshID = i < 300 ? 1 : (i < 310 ? 2 : 3);
            const Vector4f c(static_cast<float>(i % 64) / 64.0f, static_cast<float>(i) * 0.5f, -1.5f, 1.0f);
            auto* sheet = new ShaderPropertySheet();
            sheet->SetVector(FastPropertyName("_Color"), c);
            // Hashed now, because ReadFakeNode passes the hash on as customPropertiesHash.
            sheet->ComputeHash();
            sheets.push_back(sheet);
            n.sheet = sheet;
            queue.nodes.push_back(n);
            instances.push_back({static_cast<std::uint32_t>(i), 0});
            in << n.meshID << " " << c.x << " " << c.y << " " << c.z << " " << c.w << " " << i << "\n";
        }
        batcher.RenderInstances(queue, instances.data(), 1000, kShaderChannelMaskAll, &ExtractFake);
        // Buffers already recorded plus those still deferred give every mapping made during the
        // call.
        const int mappings = static_cast<int>(device.deferred.size() + device.buffers.size());
        std::fill(instances.begin(), instances.end(), BatchInstanceData{0xFFFFFFFFu, -1});
        device.CompleteDeferred();
        // In job mode every mapping is filled by a job. Inline fills leave the fences empty, so
        // none are counted.
        EXPECT_EQ(device.jobFills, pc.jobs ? mappings : 0) << pc.type;
        EXPECT_EQ(g_DependentJobs, device.jobFills);

        peertest::TempFolder folder;
        const std::string text = in.str();
        ASSERT_TRUE(peertest::WriteWholeFile(folder.File("in.txt"), std::vector<std::uint8_t>(text.begin(), text.end())));
        std::string out;
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "instancing_peer.py").string();
        // The script writes the expected buffer bytes to out.bin and prints one "first count base"
        // line per draw, which goes to draws.txt.
        ASSERT_EQ(std::system((std::string(peertest::kPeerPython) + " '" + script + "' '" + folder.File("in.txt") + "' '" +
                               folder.File("out.bin") + "' > '" + folder.File("draws.txt") + "'").c_str()), 0);
        const std::vector<std::uint8_t> drawText = peertest::ReadWholeFile(folder.File("draws.txt"));
        out.assign(drawText.begin(), drawText.end());
        std::istringstream lines(out);
        std::size_t drawIndex = 0;
        std::uint32_t first = 0, count = 0, base = 0;
        // The first field is read but not compared. Only the instance count and base instance are
        // checked for each draw.
        while (lines >> first >> count >> base)
        {
            ASSERT_LT(drawIndex, device.draws.size());
            EXPECT_EQ(device.draws[drawIndex].instanceCount, count) << pc.type << " draw " << drawIndex;
            EXPECT_EQ(device.draws[drawIndex].baseInstance, base) << pc.type << " draw " << drawIndex;
            ++drawIndex;
        }
        EXPECT_EQ(drawIndex, device.draws.size());
        // All recorded buffers, joined in order, are compared with the script's bytes.
        std::vector<std::uint8_t> recorded;
        for (const auto& b : device.buffers)
            recorded.insert(recorded.end(), b.begin(), b.end());
        const std::vector<std::uint8_t> expected = peertest::ReadWholeFile(folder.File("out.bin"));
        EXPECT_EQ(recorded, expected) << pc.type << " " << pc.bufferSize << " " << pc.jobs;
        if (pc.bufferSize)
        {
            ASSERT_FALSE(device.boundCounts.empty());
            // Every binding count except the last is a multiple of 32 or the full maximum, and the
            // last one is 0.
            for (std::size_t i = 0; i + 1 < device.boundCounts.size(); ++i)
                EXPECT_TRUE(device.boundCounts[i] % 32 == 0 || device.boundCounts[i] == batcher.GetMaxInstanceCount());
            EXPECT_EQ(device.boundCounts.back(), 0u);
        }
        // The sheets are owned here and freed only after every fill has completed.
        for (ShaderPropertySheet* s : sheets)
            delete s;
    }
}
TEST_F(InstancingTest, ScriptArraysFillInAJobThatHoldsTheSheet)
{
    // Five matrices, three colours: the last two slots take the material's colour. The sheet
    // is released by its owner before the deferred job runs, so the job's reference keeps it.
    for (bool jobs : {false, true})
    {
        FillMode mode(jobs);
        RecordingDevice device;
        device.deferUnmap = jobs;
        Instancing::gCaps = 1;
        GpuProgramParameters p;
        // Eight slots of 80 bytes: matrices at 0 and colours at 8*64 = 512.
        const int cb = p.AddConstantBuffer("PlenxInstancingProps", 8 * 80, 0);
        p.AddMatrixParam("plenx_ObjectToWorldArray", 0, 8, kShaderParamFloat, 4, 4, cb, -1, nullptr);
        p.AddVectorParam("_Color", 8 * 64, 8, kShaderParamFloat, 4, cb, -1, nullptr);
        p.UpdatePrepareValuesMaximumBufferSize();
        const GpuProgramParameters* list[] = {&p};
        InstancingBatcher batcher;
        batcher.BuildFrom(list, 1, nullptr);
        ShaderPropertySheet material;
        material.SetVector(FastPropertyName("_Color"), Vector4f(9, 9, 9, 9));
        // The material sheet supplies values for slots that the sheet's own arrays do not cover.
        batcher.SetMaterialSheet(&material);

        Matrix4x4f matrices[5];
        Vector4f colors[3];
        for (int i = 0; i < 5; ++i)
        {
            matrices[i].SetIdentity();
            matrices[i].Get(1, 3) = static_cast<float>(i + 1);
        }
        for (int i = 0; i < 3; ++i)
            colors[i] = Vector4f(static_cast<float>(i), 0, 0, 1);
        // Allocated with PLX_NEW and reference counted, so the Release below does not free it
        // while a job still holds it.
        auto* sheet = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
        // Stores the five matrices on the sheet. Their count, five, becomes the draw's instance
        // count below.
        PrepareSourceInstanceData(*sheet, matrices, 5, nullptr);
        sheet->SetArrayProperty(FastPropertyName("_Color"), ShaderPropertySheet::kVector, colors, 3);
        // Renders straight from the sheet, with no node queue or readNode hook involved.
        batcher.RenderInstances(*sheet, InstancingDrawBuffers(), DrawBuffersRange(), kShaderChannelMaskAll);
        sheet->Release();
        device.CompleteDeferred();
        EXPECT_EQ(device.jobFills, jobs ? 1 : 0);

        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].instanceCount, 5u);
        ASSERT_EQ(device.buffers.size(), 1u);
        const std::vector<std::uint8_t>& b = device.buffers[0];
        // The buffer covers all eight matrices but only five colours: 8*64 + 5*16 = 592 bytes.
        ASSERT_EQ(b.size(), 8u * 64 + 5 * 16);
        for (int i = 0; i < 5; ++i)
        {
            float m[16], c[4];
            std::memcpy(m, b.data() + i * 64, 64);
            std::memcpy(c, b.data() + 8 * 64 + i * 16, 16);
            // Get(1,3) of each matrix lands at m[13] in memory.
            EXPECT_EQ(m[13], static_cast<float>(i + 1)) << jobs << " " << i;
            EXPECT_EQ(c[0], i < 3 ? static_cast<float>(i) : 9.0f) << jobs << " " << i;
        }
    }
}
} // namespace
