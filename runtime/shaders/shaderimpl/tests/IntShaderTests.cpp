/*
 * Tests how a shader picks its active sub-shader and a sub-shader for each render path, how queue
 * strings are parsed, and how sub-shaders summarise and prune their passes. The fixture resets
 * graphics caps, installs a recording device and fake shader assets, and starts the runtime before
 * each test. It tears these down after freeing the shader that Make built. Sub builds a sub-shader
 * from passes made by MakePass plus tags and a LOD, and Make hands the sub-shaders to one
 * IntShader that the fixture owns. Selection is read only after PostLoad, since that is where the
 * choice is made.
 */
#include "runtime/shaders/shaderimpl/IntShader.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

namespace
{
using namespace shadertest;
using Quellform::IntShader;
using Quellform::Pass;
using Quellform::SubShader;

class IntShaderTest : public plenxtest::RuntimeTest
{
protected:
    // The caps are reset before npotSupport is raised, so each test starts from the same caps.
    // With npotSupport at 0 a grab pass is reported unsupported (see the unsupported-pass test),
    // so other tests need it raised. The runtime starts last, once the device and fake assets
    // exist.
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        ResetGraphicsCaps();
        GetGraphicsCaps().npotSupport = 2;
        SetGfxDevice(&m_Device);
        FakeShaderAsset::Install();
        Quellform::InitQuellform();
    }
    void TearDown() override
    {
        // The shader is freed first, while the fake assets and runtime it was built against still
        // exist. The pipeline name is cleared so a name set by one test does not steer selection
        // in the next.
        PLX_DELETE(m_Shader, kMemShader);
        FakeShaderAsset::Uninstall();
        Quellform::GlobalRenderPipeline().clear();
        Quellform::CleanupQuellform();
        SetGfxDevice(nullptr);
        ResetGraphicsCaps();
        plenxtest::RuntimeTest::TearDown();
    }

    // A sub-shader of the passes (taken over), with its tags and LOD; passes get their light
    // modes set up as loading does.
    static SubShader* Sub(std::initializer_list<Pass*> passes, std::initializer_list<std::pair<const char*, const char*>> tags = {},
                          int lod = 0)
    {
        // SetupPassOptions runs before AddPass, so light modes and pass flags are parsed before
        // the sub-shader reads them. Tag names and values are stored as shadertag IDs, the same
        // form that GetTag returns.
        SubShader* subShader = PLX_NEW(SubShader, kMemShader)();
        for (Pass* pass : passes)
        {
            pass->SetupPassOptions();
            subShader->AddPass(pass);
        }
        for (const auto& tag : tags)
            subShader->GetTags()[shadertag::GetShaderTagID(tag.first)] = shadertag::GetShaderTagID(tag.second);
        subShader->SetLOD(lod);
        return subShader;
    }
    IntShader& Make(std::initializer_list<SubShader*> subShaders)
    {
        // The shader is kept in m_Shader so TearDown frees it. A test that needs a second shader
        // frees the first with PLX_DELETE before calling Make again.
        m_Shader = PLX_NEW(IntShader, kMemShader)();
        for (SubShader* subShader : subShaders)
            m_Shader->AddSubShader(subShader);
        return *m_Shader;
    }

    RecordingStateDevice m_Device;
    IntShader* m_Shader = nullptr;
};

// The cases give the base values: Background 1000, Geometry 2000, AlphaTest 2450, Transparent 3000
// and Overlay 4000, matched without case. "geometry-10" gives 1990, "Geometry+1abc" ignores the
// text after the number and gives 2001, and "Background 5" gives 1005. When parsing fails, queue
// keeps its starting 77.
TEST(ParseQueueAndOffset, QueueNamesWithoutCaseAndAnOffsetRightAfterThem)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int queue;
    } cases[] = {
        {"Transparent+1", true, 3001}, {"geometry-10", true, 1990}, {"Overlay", true, 4000},
        {"AlphaTest", true, 2450},     {"Geometry+1abc", true, 2001}, {"Background foo", false, 77},
        {"Queue", false, 77},          {"", false, 77},             {"Background 5", true, 1005},
    };
    for (const Case& c : cases)
    {
        int queue = 77;
        EXPECT_EQ(Quellform::ParseQueueAndOffset(core::string(c.text), queue), c.parsed) << c.text;
        EXPECT_EQ(queue, c.queue) << c.text;
    }
}

TEST_F(IntShaderTest, TheActiveSubShaderFollowsTheLevelOfDetailAndTheRenderPipeline)
{
    // Sub-shader 0 is tagged for pipeline "Pipe" at LOD 100, and sub-shader 1 is untagged at LOD
    // 300. The first eligible sub-shader in list order becomes active, so index 0 wins whenever
    // its pipeline tag matches.
    IntShader& shader = Make({Sub({MakePass({})}, {{"RenderPipeline", "Pipe"}}, 100), Sub({MakePass({})}, {}, 300)});
    shader.PostLoad(nullptr);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 1) << "an empty pipeline name rejects tagged sub-shaders";
    Quellform::GlobalRenderPipeline() = "Pipe";
    shader.PostLoad(nullptr);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 0);
    Quellform::GlobalRenderPipeline() = "pipe";
    shader.PostLoad(nullptr);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 1) << "pipeline names compare with case";

    // A maximum of 200 excludes sub-shader 1 (LOD 300), and the "pipe" name still rejects
    // sub-shader 0. Nothing qualifies, so every render path is left at -1.
    shader.SetMaximumShaderLOD(nullptr, 200);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 0) << "nothing eligible: index 0";
    for (int path = 0; path < Quellform::kRenderPathCount; ++path)
        EXPECT_EQ(shader.GetRenderPathSubShaderIndex(path), -1) << path;

    // The stored maximum is compared first: the same value does not choose again.
    Quellform::g_GlobalMaximumShaderLOD = 50;
    Quellform::GlobalRenderPipeline() = "Pipe";
    shader.SetMaximumShaderLOD(nullptr, 200);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 0);
    // A maximum of -1 defers to g_GlobalMaximumShaderLOD.
    shader.SetMaximumShaderLOD(nullptr, -1);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 0) << "-1: the global maximum, 50, admits neither";
    // The global maximum is put back to its default because it is process-wide and later tests
    // read it.
    Quellform::g_GlobalMaximumShaderLOD = 2147483647;
}

TEST_F(IntShaderTest, ALaterRenderPathKeepsItsSubShaderOnlyWhenNoEarlierPathIsServedEarlier)
{
    // Forward is the earlier render path here. In forwardFirst, forward is served by index 0, so
    // the deferred sub-shader at index 1 is dropped. In deferredFirst, deferred is served by index
    // 0 before forward is served at index 1, so both keep their sub-shaders.
    IntShader& forwardFirst = Make({Sub({MakePass({{"LightMode", "ForwardBase"}})}),
                                    Sub({MakePass({{"LightMode", "Deferred"}})})});
    forwardFirst.PostLoad(nullptr);
    EXPECT_EQ(forwardFirst.GetRenderPathSubShaderIndex(Quellform::kRenderPathForward), 0);
    EXPECT_EQ(forwardFirst.GetRenderPathSubShaderIndex(Quellform::kRenderPathDeferred), -1);
    // The first shader is freed here because Make overwrites m_Shader and TearDown frees only the
    // last one.
    PLX_DELETE(m_Shader, kMemShader);

    IntShader& deferredFirst = Make({Sub({MakePass({{"LightMode", "Deferred"}})}),
                                     Sub({MakePass({{"LightMode", "ForwardBase"}})})});
    deferredFirst.PostLoad(nullptr);
    EXPECT_EQ(deferredFirst.GetRenderPathSubShaderIndex(Quellform::kRenderPathForward), 1);
    EXPECT_EQ(deferredFirst.GetRenderPathSubShaderIndex(Quellform::kRenderPathDeferred), 0);
}

TEST_F(IntShaderTest, QueuesProjectorAndBatchingComeFromTheActiveSubShaderAndBadQueuesAreReported)
{
    // The shader-wide queue, projector and batching values come from sub-shader 0 because it is
    // the active one. Sub-shader 1's unknown queue is still parsed and logged during PostLoad. No
    // name is set on this shader, so the message shows "Unknown".
    IntShader& shader =
        Make({Sub({MakePass({})}, {{"Queue", "Transparent+5"}, {"IgnoreProjector", "True"}, {"DisableBatching", "LodFading"}}),
              Sub({MakePass({})}, {{"Queue", "Sometime"}})});
    EXPECT_LOG(kLogTypeError, "Shader Unknown uses undefined Queue: 'Sometime'");
    shader.PostLoad(nullptr);
    EXPECT_EQ(shader.GetRenderQueue(), 3005);
    EXPECT_TRUE(shader.GetIgnoreProjector()) << "tag values ignore case";
    // The DisableBatching value "LodFading" gives batching mode 2.
    EXPECT_EQ(shader.GetBatchingMode(), 2);
    EXPECT_EQ(shader.GetRenderQueue(0), 3005) << "the sub-shader's own queue";
    EXPECT_EQ(shader.GetRenderQueue(1), 3005) << "a sub-shader without one uses the shader's";
    EXPECT_EQ(shader.GetTag(shadertag::GetShaderTagID("Queue"), false), shadertag::GetShaderTagID("Transparent+5"));
}

TEST_F(IntShaderTest, AnUnsupportedPassTakesItsRenderPathsAndLightModesAlongOrTheWholeSubShader)
{
    // ConsoleCapture gathers the warnings printed by IsSubShaderSupported, and the checks below
    // search that text by substring.
    ConsoleCapture console;
    // No fragment program: the FORWARDADD pass is unsupported.
    SubShader* forward = Sub({MakePass({{"LightMode", "ForwardBase"}}, {0}, {0}, "Base"),
                              MakePass({{"LightMode", "ForwardAdd"}}, {0}, {}, "Add"),
                              MakePass({{"LightMode", "ShadowCaster"}}, {0}, {0}, "Caster"),
                              MakePass({{"LightMode", "Meta"}}, {0}, {0}, "Meta")});
    EXPECT_TRUE(forward->IsSubShaderSupported(core::string("Test/Shader")));
    // Dropping the unsupported ForwardAdd pass also drops ForwardBase, the other forward pass.
    // ShadowCaster and Meta remain, and the sub-shader as a whole stays supported.
    ASSERT_EQ(forward->GetPassCount(), 2) << "the forward path loses all its passes";
    EXPECT_EQ(forward->GetPass(0)->GetName(), "Caster");
    EXPECT_NE(console.Text().find("WARNING: Shader Unsupported: 'Test/Shader' - Pass 'Add' has no fragment shader"),
              std::string::npos);
    PLX_DELETE(forward, kMemShader);

    // A vertex-lit pass without a vertex program makes the whole sub-shader unsupported, instead
    // of removing just that pass as the forward case did.
    SubShader* vertexLit = Sub({MakePass({{"LightMode", "vertex"}}, {}, {0}, "Lit"), MakePass({})});
    EXPECT_FALSE(vertexLit->IsSubShaderSupported(core::string("Test/Shader"))) << "vertex in lower case is Vertex";
    EXPECT_NE(console.Text().find("Pass 'Lit' has no vertex shader"), std::string::npos);
    PLX_DELETE(vertexLit, kMemShader);

    // The forward pass lacks a vertex program and is removed, and the grab pass goes too. The
    // sub-shader ends with no passes and is reported unsupported.
    SubShader* grabLeft = Sub({MakePass({{"LightMode", "ForwardBase"}}, {}, {0}),
                               PLX_NEW(Pass, kMemShader)(Pass::kPassGrab)});
    EXPECT_FALSE(grabLeft->IsSubShaderSupported(core::string("Grabby")));
    EXPECT_EQ(grabLeft->GetPassCount(), 0);
    EXPECT_NE(console.Text().find("Unsupported: 'Grabby' - All passes removed"), std::string::npos);
    PLX_DELETE(grabLeft, kMemShader);

    GetGraphicsCaps().npotSupport = 0;
    Pass grab(Pass::kPassGrab);
    EXPECT_FALSE(grab.IsPassSupported(core::string("Test/Shader"))) << "grabs need non-power-of-two targets";
}

TEST_F(IntShaderTest, SubShaderSummariesFollowTheirPassesLightModesAndTags)
{
    SubShader* always = Sub({MakePass({}), MakePass({{"LightMode", "Always"}})});
    always->PostLoad(nullptr);
    EXPECT_EQ(always->GetRenderPathMask(), 5u);
    EXPECT_FALSE(always->GetLitPathFlag()) << "the mask of light mode ALWAYS is not a lit path";
    PLX_DELETE(always, kMemShader);

    // PassFlags values match without case, so "onlydirectional" still sets the forward-base flag.
    // ShadowSupport with value "x" on ForwardAdd turns on forward-add shadows.
    // ForceNoShadowCasting "TRUE" forbids casting, and Overlay gives queue 4000. All of these are
    // read in PostLoad.
    SubShader* forward = Sub({MakePass({{"LightMode", "ForwardBase"}, {"PassFlags", "onlydirectional"}}),
                              MakePass({{"LightMode", "ShadowCaster"}, {"PassFlags", "OnlyDirectional"}}),
                              MakePass({{"LightMode", "ForwardAdd"}, {"ShadowSupport", "x"}})},
                             {{"ForceNoShadowCasting", "TRUE"}, {"Queue", "Overlay"}});
    forward->PostLoad(nullptr);
    EXPECT_TRUE(forward->GetForwardBaseOnlyDirectional());
    EXPECT_EQ(forward->GetPass(1)->GetOptions(), Pass::kPassOptionOnlyDirectional);
    EXPECT_TRUE(forward->HasForwardAddPass());
    EXPECT_TRUE(forward->GetForwardAddShadows());
    EXPECT_TRUE(forward->GetLitPathFlag());
    EXPECT_EQ(forward->GetShadowCasterPassIndex(), 1);
    EXPECT_FALSE(forward->GetShadowCastingAllowed());
    EXPECT_EQ(forward->GetRenderQueue(), 4000);

    dynamic_array<Pass*> found;
    // FindNamedPasses adds a reference to each pass it returns, so the caller Releases it. The
    // count of 2 is the sub-shader's reference plus the finder's.
    forward->GetPass(2)->SetName(core::string("Named"));
    forward->FindNamedPasses(core::string("Named"), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetRefCount(), 2) << "a found pass is retained";
    found[0]->Release();

    // CreateFromSubShader shares the pass pointers and adds references. Deleting the copy leaves
    // pass 0 with the original's single reference.
    SubShader* copy = SubShader::CreateFromSubShader(*forward);
    EXPECT_EQ(copy->GetPass(0), forward->GetPass(0)) << "copies share their passes";
    EXPECT_EQ(copy->GetRenderPathMask(), 0u) << "a copy's summaries wait for its PostLoad";
    PLX_DELETE(copy, kMemShader);
    EXPECT_EQ(forward->GetPass(0)->GetRefCount(), 1);
    PLX_DELETE(forward, kMemShader);
}

TEST_F(IntShaderTest, RemovingUnsupportedSubShadersChoosesTheActiveOneAgain)
{
    // The second sub-shader becomes unsupported once its only pass loses its vertex program.
    IntShader& shader = Make({Sub({MakePass({{"LightMode", "Vertex"}}, {}, {0})}), Sub({MakePass({})})});
    // Sub-shader 0's vertex-lit pass has no vertex program ({} as the second argument). Before
    // removal it is still active and serves vertex-lit first, which keeps forward at -1.
    shader.PostLoad(nullptr);
    ASSERT_EQ(shader.GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(shader.GetRenderPathSubShaderIndex(Quellform::kRenderPathForward), -1)
        << "vertex-lit is served earlier, by sub-shader 0";
    ConsoleCapture console;
    // Removal drops the sub-shader whose pass lacks a vertex program. The active and per-path
    // indices are then chosen again over the one that remains.
    shader.RemoveUnsupportedSubShaders();
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    EXPECT_EQ(shader.GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(shader.GetRenderPathSubShaderIndex(Quellform::kRenderPathForward), 0)
        << "the paths are chosen again in the shortened list";
}
} // namespace
