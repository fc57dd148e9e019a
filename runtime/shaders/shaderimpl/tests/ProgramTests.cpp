/*
 * Tests how a Program chooses, compiles and caches shader variants. RecordingProgramDevice
 * replaces the graphics device: it counts GPU programs created and destroyed, and refuses programs
 * by the first byte of their blob. It can also hold a creation open, so matches can run while a
 * compile is in progress. ProgramTest builds a Program whose variants carry one-byte blobs and
 * matches keyword sets through GetMatchingSubProgram. On teardown it checks that every created
 * program was destroyed. The expected answers follow the scoring of
 * FindBestMatchingShaderKeywordSet, which is tested on its own first.
 */
#include "runtime/shaders/shaderimpl/Program.h"

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/NullGpuProgram.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Quellform::Program;
using Quellform::ShaderSnippetResult;
using Quellform::SubProgram;

// Enables each listed keyword index in a fresh set; a repeated index enables the same keyword
// again.
ShaderKeywordSet Keys(std::initializer_list<int> keywords)
{
    ShaderKeywordSet set;
    for (int k : keywords)
        set.Enable(k);
    return set;
}
// Keyword indices named A to D in the cases; the traced scores below use these letters.
constexpr int A = 40, B = 41, C = 42, D = 43;

// A null device that records the programs it makes and refuses those whose blob's first byte
// is listed; it can pose as a real back end, which (unlike the null device) refuses variants.
// Blobs starting with kGate wait in creation until `gateOpen`; blobs starting with kPair wait
// until two creations of them are inside at once.
class RecordingProgramDevice : public GfxDeviceNull
{
public:
    static constexpr std::uint8_t kGate = 200, kPair = 201;

    // Setting the OpenGL core renderer makes Program treat the device as a real back end, where
    // refused variants are reported and dropped. Under the null renderer, refused programs are
    // still used.
    explicit RecordingProgramDevice(bool poseAsRealBackEnd) : GfxDeviceNull(kMemGfxDevice)
    {
        if (poseAsRealBackEnd)
            SetRenderer(kGfxRendererOpenGLCore);
    }
    GpuProgram* CreateGpuProgram(ShaderGpuProgramType, const dynamic_array<std::uint8_t>& source,
                                 CreateGpuProgramOutput& output) override
    {
        // An empty blob reads as tag 0, the same as variant 0's default tag. The gate and pair
        // waits come before created is counted, so a thread held there has not yet produced a
        // program.
        const std::uint8_t tag = source.empty() ? 0 : source[0];
        if (tag == kGate)
        {
            gateEntered = true;
            while (!gateOpen.load())
                std::this_thread::yield();
        }
        if (tag == kPair)
        {
            // Each arrival adds one and then waits until the count reaches 2. Two creations of the
            // kPair blob are therefore inside the device at once, and a test using kPair has to
            // start two of them.
            pairArrivals.fetch_add(1);
            while (pairArrivals.load() < 2)
                std::this_thread::yield();
        }
        created.fetch_add(1);
        // Every program gets channel mask 0x5. Support depends only on the tag, so a refused tag
        // still yields a program that has to be destroyed.
        output.channelMask = 0x5;
        NullGpuProgram* program = PLX_NEW(NullGpuProgram, kMemGfxDevice)();
        program->SetSupported(refused.count(tag) == 0);
        return program;
    }
    void DestroyGpuProgram(const GpuProgram* program) override
    {
        // Each destruction is counted before being passed on, so teardown can compare destroyed
        // with created.
        destroyed.fetch_add(1);
        GfxDeviceNull::DestroyGpuProgram(program);
    }

    std::set<std::uint8_t> refused;
    std::atomic<int> created{0}, destroyed{0}, pairArrivals{0};
    std::atomic<bool> gateEntered{false}, gateOpen{false};
};

class ProgramTest : public plenxtest::RuntimeTest
{
protected:
    void UseDevice(bool poseAsRealBackEnd)
    {
        // The fixture owns the device and installs it globally; DropProgramAndDevice deletes it.
        m_Device = new RecordingProgramDevice(poseAsRealBackEnd);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DropProgramAndDevice();
        plenxtest::RuntimeTest::TearDown();
    }
    void DropProgramAndDevice()
    {
        // The program is deleted before the device is uninstalled, so its variants return their
        // GPU programs through this device. Only after that are created and destroyed equal.
        delete m_Program;
        m_Program = nullptr;
        if (m_Device != nullptr)
        {
            EXPECT_EQ(m_Device->created.load(), m_Device->destroyed.load()) << "every GPU program given back";
            SetGfxDevice(nullptr);
            delete m_Device;
            m_Device = nullptr;
        }
    }
    // A program holding one variant per keyword set, its blob tagged with the variant's
    // position (or the given tag).
    Program& MakeProgram(std::initializer_list<ShaderKeywordSet> variants, std::vector<std::uint8_t> tags = {})
    {
        // The Program is sized by the variant count and given GPU program ID 7. Each blob is one
        // byte: the given tag at that position, or else the position itself. So refused = {0, 1}
        // refuses variants 0 and 1.
        m_Program = new Program(kMemShader, static_cast<int>(variants.size()), kShaderFragment);
        m_Program->SetGpuProgramID(7);
        std::uint8_t position = 0;
        for (const ShaderKeywordSet& keywords : variants)
        {
            dynamic_array<std::uint8_t> blob;
            blob.push_back(position < tags.size() ? tags[position] : position);
            m_Program->AddSubProgram(new SubProgram("Test/Shader", ShaderGpuProgramType(0), blob, &m_Names, keywords));
            ++position;
        }
        return *m_Program;
    }
    SubProgram* Match(const ShaderKeywordSet& wanted, ShaderSnippetResult& result, ShaderKeywordSet* out = nullptr)
    {
        // Passes two nulls and 0 for the remaining inputs. When out is given, it receives the
        // keywords of the variant that was tried.
        return m_Program->GetMatchingSubProgram(nullptr, nullptr, wanted, 0, out, result);
    }
    SubProgram* Variant(int i) { return m_Program->GetSubPrograms()[static_cast<std::size_t>(i)]; }

    RecordingProgramDevice* m_Device = nullptr;
    Program* m_Program = nullptr;
    PropertyNamesSet m_Names;
};

// Each shared keyword adds 1, and each keyword the candidate has but the wanted set lacks
// subtracts 16. The highest score wins, the earlier one on ties; excluded sets are skipped, and -1
// means no candidate. For example, wanting {A, B, C}: {D} scores -16 and {} scores 0, so the
// answer is index 1.
TEST(FindBestMatchingShaderKeywordSet, ScoresSharedKeywordsAgainstExtraOnesAndKeepsTheEarlierOnTies)
{
    struct Case
    {
        const char* what;
        ShaderKeywordSet wanted;
        std::vector<ShaderKeywordSet> candidates, excluded;
        int expected;
    } cases[] = {
        {"an extra keyword costs 16: {} scores 0, {A,B} -15", Keys({A}), {Keys({}), Keys({A, B})}, {}, 0},
        {"both score 1: the earlier wins", Keys({A, B}), {Keys({A}), Keys({B})}, {}, 0},
        {"more shared keywords win", Keys({A, B}), {Keys({A}), Keys({A, B})}, {}, 1},
        {"a missing keyword costs nothing", Keys({A, B, C}), {Keys({D}), Keys({})}, {}, 1},
        {"the first counts even when it scores badly", Keys({}), {Keys({A, B, C})}, {}, 0},
        {"keywords past the first word count", Keys({200}), {Keys({}), Keys({200})}, {}, 1},
        {"excluded candidates are skipped", Keys({A, B}), {Keys({A}), Keys({B})}, {Keys({A})}, 1},
        {"all excluded", Keys({A}), {Keys({A})}, {Keys({A})}, -1},
        {"no candidates", Keys({A}), {}, {}, -1},
    };
    for (const Case& c : cases)
    {
        dynamic_array<ShaderKeywordSet> candidates(c.candidates.begin(), c.candidates.end());
        dynamic_array<ShaderKeywordSet> excluded(c.excluded.begin(), c.excluded.end());
        EXPECT_EQ(Quellform::FindBestMatchingShaderKeywordSet(c.wanted, candidates, &excluded), c.expected) << c.what;
    }
}

TEST_F(ProgramTest, OnTheNullDeviceTheBestVariantIsCompiledCachedAndNeverRefused)
{
    // Both variants carry refused tags, yet on the null device they are matched with result Found.
    // Wanted {A} scores {} at 0 and {A, B} at -15, so variant 0 is chosen.
    UseDevice(false);
    m_Device->refused = {0, 1};
    Program& program = MakeProgram({Keys({}), Keys({A, B})});
    EXPECT_NE(Quellform::g_DeleteSubProgram, nullptr) << "the device can free sub-programs";
    EXPECT_TRUE(program.IsSupported(nullptr));

    ShaderSnippetResult result = Quellform::kShaderSnippetResultFailed;
    EXPECT_EQ(Match(Keys({A}), result), Variant(0));
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFound) << "a refused program is still used on the null device";
    EXPECT_EQ(Match(Keys({A}), result), Variant(0));
    EXPECT_EQ(m_Device->created.load(), 1) << "the second match is a cache hit";
    // After compiling, the variant's blob is released. The global hooks g_GetSubProgramGpuProgram
    // and g_GetSubProgramParameters map a SubProgram to its GPU program and its parameters.
    EXPECT_EQ(Variant(0)->GetBlobSize(), 0u) << "the blob is freed once the program exists";
    ASSERT_NE(Quellform::g_GetSubProgramGpuProgram, nullptr);
    ASSERT_NE(Quellform::g_GetSubProgramParameters, nullptr);
    EXPECT_EQ(Quellform::g_GetSubProgramGpuProgram(Variant(0)), Variant(0)->GetGpuProgram())
        << "the device finds the compiled program";
    EXPECT_EQ(Quellform::g_GetSubProgramParameters(Variant(0)), &Variant(0)->GetParameters());
    EXPECT_EQ(Variant(0)->GetChannelMask(), 0x5u) << "the device's channel mask is taken";
    EXPECT_EQ(Match(Keys({A, B}), result), Variant(1));
    // In these tests every read of the unsupported list sits between BeginReadUnsupportedVariants
    // and EndReadUnsupportedVariants.
    const dynamic_array<ShaderKeywordSet>& unsupported = program.BeginReadUnsupportedVariants();
    EXPECT_TRUE(unsupported.empty());
    program.EndReadUnsupportedVariants();
}

TEST_F(ProgramTest, ARefusedVariantIsReportedOnceThenTheNextBestIsChosenAndCached)
{
    // On a real back end, a refused variant is first returned with result Failed, and out carries
    // its keywords. Its set is then listed as unsupported, so the next match skips it and falls to
    // the next best.
    UseDevice(true);
    m_Device->refused = {1};
    MakeProgram({Keys({}), Keys({A}), Keys({A, B})});

    // {A, C}: {} scores 0, {A} 1, {A, B} -15.
    ShaderSnippetResult result = Quellform::kShaderSnippetResultFound;
    ShaderKeywordSet chosen;
    EXPECT_EQ(Match(Keys({A, C}), result, &chosen), Variant(1));
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFailed);
    EXPECT_EQ(chosen, Keys({A})) << "the failed variant's own keywords are handed back";
    // With {A} excluded, {A, C} scores {} at 0 and {A, B} at -15. Variant 0 is therefore compiled
    // and cached as the answer for {A, C}.
    EXPECT_EQ(Match(Keys({A, C}), result, &chosen), Variant(0));
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFound);
    const int created = m_Device->created.load();
    EXPECT_EQ(Match(Keys({A, C}), result), Variant(0));
    // Wanted {A} also lands on variant 0, because {A} itself is now on the unsupported list.
    // FindBestMatchingSubProgram gives the same answer.
    EXPECT_EQ(Match(Keys({A}), result), Variant(0)) << "the refused variant's own set is listed too";
    EXPECT_EQ(m_Device->created.load(), created) << "neither answer compiles again";
    EXPECT_EQ(m_Program->FindBestMatchingSubProgram(Keys({A})), Variant(0));
}

TEST_F(ProgramTest, WithEveryVariantRefusedTheNullAnswerIsCached)
{
    UseDevice(true);
    m_Device->refused = {0, 1};
    MakeProgram({Keys({}), Keys({A})});
    ShaderSnippetResult result;
    ShaderKeywordSet chosen;
    // Each refused variant is tried once with result Failed: {A} first, then {}. With both
    // excluded nothing is found, and that null answer comes back as Found and is cached. No later
    // match creates a program, so created stays at 2.
    EXPECT_EQ(Match(Keys({A}), result, &chosen), Variant(1));
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFailed);
    EXPECT_EQ(Match(Keys({A}), result, &chosen), Variant(0));
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFailed);
    EXPECT_EQ(Match(Keys({A}), result, &chosen), nullptr);
    EXPECT_EQ(result, Quellform::kShaderSnippetResultFound);
    // Marking a set that is already listed does not add it again, so the list still holds only {A}
    // and {}.
    m_Program->MarkVariantAsUnsupported(Keys({}));
    const dynamic_array<ShaderKeywordSet>& unsupported = m_Program->BeginReadUnsupportedVariants();
    EXPECT_EQ(unsupported.size(), 2u) << "a set is listed once";
    m_Program->EndReadUnsupportedVariants();
    EXPECT_EQ(Match(Keys({A}), result), nullptr);
    EXPECT_EQ(m_Device->created.load(), 2);
}

TEST_F(ProgramTest, AddingACompiledRefusedVariantDropsItExceptOnTheNullDevice)
{
    // The same refused, precompiled variant is added once for each device kind. The real back end
    // drops it in AddSubProgram, lists its keywords as unsupported and leaves the program
    // unsupported; the null device keeps it. DropProgramAndDevice between rounds checks that the
    // dropped variant's program was destroyed.
    for (bool real : {false, true})
    {
        UseDevice(real);
        m_Device->refused = {9};
        m_Program = new Program(kMemShader, 1, kShaderVertex);
        dynamic_array<std::uint8_t> blob;
        blob.push_back(9);
        SubProgram* sub = new SubProgram("S", ShaderGpuProgramType(0), blob, nullptr, Keys({A}));
        sub->Compile();
        m_Program->AddSubProgram(sub);
        EXPECT_EQ(m_Program->GetSubPrograms().size(), real ? 0u : 1u) << real;
        EXPECT_EQ(m_Program->IsSupported(nullptr), !real);
        const dynamic_array<ShaderKeywordSet>& unsupported = m_Program->BeginReadUnsupportedVariants();
        EXPECT_EQ(unsupported.size(), real ? 1u : 0u);
        m_Program->EndReadUnsupportedVariants();
        DropProgramAndDevice();
    }
    UseDevice(false);
    // A stage with nothing to offer answers null without looking.
    m_Program = new Program(kMemShader, 0, kShaderVertex);
    ShaderSnippetResult result;
    EXPECT_EQ(Match(Keys({}), result), nullptr);
    EXPECT_FALSE(m_Program->IsSupported(nullptr));
}

TEST_F(ProgramTest, ShadowKeywordsRemovalAndMatchingSets)
{
    UseDevice(false);
    // Variants 1 and 3 both carry keyword 6. ComputeSupportsShadows reports true while they are
    // present, and matching {6} finds the earlier copy, variant 1.
    Program& program = MakeProgram({Keys({}), Keys({6}), Keys({A}), Keys({6})});
    program.ComputeSupportsShadows();
    EXPECT_TRUE(program.GetSupportsShadows());
    ShaderSnippetResult result;
    EXPECT_EQ(Match(Keys({6}), result), Variant(1));
    dynamic_array<ShaderKeywordSet> shadow;
    shadow.push_back(Keys({6}));
    EXPECT_TRUE(program.HasMatchingVariants(shadow));
    // RemoveVariants deletes every variant equal to a listed set and keeps the order of the rest.
    // Wanted {6} then scores {} at 0 and {A} at -16, so variant 0 is chosen.
    program.RemoveVariants(shadow);
    ASSERT_EQ(program.GetSubPrograms().size(), 2u) << "both copies are removed";
    EXPECT_EQ(program.GetVariantKeywords()[0], Keys({}));
    EXPECT_EQ(program.GetVariantKeywords()[1], Keys({A}));
    EXPECT_FALSE(program.HasMatchingVariants(shadow));
    program.ComputeSupportsShadows();
    EXPECT_FALSE(program.GetSupportsShadows());
    EXPECT_EQ(Match(Keys({6}), result), Variant(0)) << "the cache was emptied";
}

// Eight threads match cached and new keyword sets while a ninth is held inside the device
// compiling its variant; two of the eight compile one variant at the same moment, and the
// copy that loses is given back.
TEST_F(ProgramTest, EightThreadsMatchWhileOneCompiles)
{
    UseDevice(true);
    const std::uint8_t gate = RecordingProgramDevice::kGate, pair = RecordingProgramDevice::kPair;
    // Variant 2 ({B}) carries the gate tag and variant 3 ({C}) the pair tag; the others keep their
    // positions as tags. Variants 0 and 1 are compiled up front, so the matchers' {} and {A}
    // lookups start as cache hits.
    MakeProgram({Keys({}), Keys({A}), Keys({B}), Keys({C}), Keys({A, D})}, {0, 1, gate, pair, 4});
    ShaderSnippetResult result;
    ASSERT_EQ(Match(Keys({}), result), Variant(0));
    ASSERT_EQ(Match(Keys({A}), result), Variant(1));

    SubProgram* held = nullptr;
    // This thread's {B} match compiles variant 2 and stays inside the device until gateOpen is
    // set. The main thread waits for gateEntered, so the matchers start only while that compile is
    // under way.
    std::thread compiler([&] {
        ShaderSnippetResult r;
        held = Match(Keys({B}), r);
    });
    while (!m_Device->gateEntered.load())
        std::this_thread::yield();

    constexpr int kThreads = 8, kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> matchers;
    for (int t = 0; t < kThreads; ++t)
        matchers.emplace_back([&, t] {
            ShaderSnippetResult r;
            // Threads 0 and 1 both match {C} first, and the pair tag holds each creation until
            // both are inside. Each thread wants {A, D, 100 + t}, a set unique to it, so each adds
            // its own cache entry: {A, D} scores 2, {A} 1, {} 0, and {B} and {C} -16, giving
            // variant 4.
            if (t < 2 && Match(Keys({C}), r) != Variant(3))
                wrong.fetch_add(1);
            for (int i = 0; i < kRounds; ++i)
            {
                if (Match(Keys({A}), r) != Variant(1) || Match(Keys({}), r) != Variant(0) ||
                    Match(Keys({A, D, 100 + t}), r) != Variant(4))
                    wrong.fetch_add(1);
            }
        });
    for (std::thread& matcher : matchers)
        matcher.join();
    // The gate opens only after every matcher has joined, so their finishing shows that none of
    // them waited on variant 2's compile.
    EXPECT_FALSE(m_Device->gateOpen.load()) << "nobody waited for the compiling thread";
    m_Device->gateOpen = true;
    compiler.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(held, Variant(2));
    EXPECT_NE(Variant(3)->GetGpuProgram(), nullptr);
    // Variants 0 to 4 each keep one program, five in all. created is one higher because of the
    // copy of variant 3 that was destroyed.
    const int live = m_Device->created.load() - m_Device->destroyed.load();
    EXPECT_EQ(live, 5) << "one program per compiled variant; the race's loser was destroyed";
}
} // namespace
