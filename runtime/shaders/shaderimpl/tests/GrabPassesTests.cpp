/*
 * Tests the grab passes through fake services: render textures and cameras are FakeTexture and
 * FakeCamera records cast to the runtime's opaque pointer types. Each service reads or writes
 * s_World, which SetUp resets, so tests see every buffer taken, named, created, filtered and
 * released. The recording device keeps each grab's surface and rectangle. The tests cover named
 * grabs shared across passes, unnamed grabs redone at every application, immediate grabs from the
 * active texture and reset per frame, and anti-aliased targets filled through their resolve
 * surface.
 */
#include "runtime/shaders/shaderimpl/GrabPasses.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
using namespace shadertest;
using Quellform::GrabPasses;
using Quellform::GrabTextureDesc;
using Name = Quellform::FastPropertyName;

// Render textures and cameras as the grab passes see them: opaque pointers the services
// below answer for.
struct FakeTexture
{
    // The description the buffer was asked for, returned by getRenderTextureDesc and used by
    // fitGivenRect.
    GrabTextureDesc desc;
    std::string name;
    bool created = false, released = false;
    int filterMode = -1;
    // Only their addresses matter: tests compare the grabbed surface with them to tell color from
    // resolve.
    RenderSurfaceBase color, resolve;
};
struct FakeCamera
{
    RectInt pixelRect;
    RectInt renderRect;
};

struct FakeWorld
{
    // A deque keeps earlier elements in place when appending at the end, so pointers already
    // handed out stay valid as more buffers are taken.
    std::deque<FakeTexture> textures;
    FakeTexture* active = nullptr;
    FakeCamera* camera = nullptr;
    // Counts calls to the installed getTempBuffer; the replacement in the anti-aliasing test does
    // not count.
    int taken = 0;
} s_World;

// Opaque hands a fake out as a RenderTexture pointer and Fake casts it back, so each service
// recovers the record it created.
FakeTexture* Fake(const RenderTexture* texture)
{
    return reinterpret_cast<FakeTexture*>(const_cast<RenderTexture*>(texture));
}
RenderTexture* Opaque(FakeTexture* texture)
{
    return reinterpret_cast<RenderTexture*>(texture);
}
const FakeCamera* Fake(const Camera* camera)
{
    return reinterpret_cast<const FakeCamera*>(camera);
}

void InstallServices()
{
    Quellform::GrabPassServices& services = Quellform::GetGrabPassServices();
    // Null unless a test sets s_World.camera, which is how the last checks see a grab with no
    // camera.
    services.getCurrentCamera = [] { return reinterpret_cast<const Camera*>(s_World.camera); };
    services.getCameraPixelRect = [](const Camera* camera) { return Fake(camera)->pixelRect; };
    services.getCameraRenderRect = [](const Camera* camera) { return Fake(camera)->renderRect; };
    // 9 for HDR and 7 otherwise, so an expected 7 shows a non-HDR request.
    services.getRenderTextureColorFormat = [](bool hdr, bool, bool) { return hdr ? 9 : 7; };
    services.getActiveRenderTexture = [] { return s_World.active != nullptr ? Opaque(s_World.active) : nullptr; };
    services.getRenderTextureDesc = [](const RenderTexture* texture) { return Fake(texture)->desc; };
    services.getTempBuffer = [](const GrabTextureDesc& desc) {
        ++s_World.taken;
        s_World.textures.emplace_back();
        s_World.textures.back().desc = desc;
        return Opaque(&s_World.textures.back());
    };
    services.releaseTempBuffer = [](RenderTexture* texture) { Fake(texture)->released = true; };
    services.setName = [](RenderTexture* texture, const char* name) { Fake(texture)->name = name; };
    // The assignment's value, true, is what create reports.
    services.create = [](RenderTexture* texture) { return Fake(texture)->created = true; };
    services.setFilterMode = [](RenderTexture* texture, int mode) { Fake(texture)->filterMode = mode; };
    services.getAntiAliasing = [](const RenderTexture* texture) { return Fake(texture)->desc.antiAliasing; };
    services.getColorSurface = [](const RenderTexture* texture) { return RenderSurfaceHandle(&Fake(texture)->color); };
    services.getResolveSurface = [](const RenderTexture* texture) { return RenderSurfaceHandle(&Fake(texture)->resolve); };
    // Clamps the size to the texture: a 300 by 200 rectangle on a 64 by 64 texture gives 64 by 64
    // at the same origin.
    services.fitGivenRect = [](const RenderTexture* texture, const RectInt& rect) {
        const GrabTextureDesc& desc = Fake(texture)->desc;
        return RectInt(rect.x, rect.y, std::min(rect.width, desc.width), std::min(rect.height, desc.height));
    };
    // Stands in for binding the texture: a float under the grab's name, so tests check the name
    // with HasProperty.
    services.setGlobalProperty = [](RenderTexture*, const Name& name, ShaderPassContext& context) {
        context.m_Properties.SetFloat(name, 1.0f);
    };
}

class GrabPassesTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        ResetGraphicsCaps();
        SetGfxDevice(&m_Device);
        // The world is reset before the services that use it are installed.
        s_World = FakeWorld();
        InstallServices();
        m_Camera.pixelRect = RectInt(10, 20, 300, 200);
        m_Camera.renderRect = RectInt(10, 20, 300, 200);
    }
    void TearDown() override
    {
        // Frame textures are released while the fake services are still in place; only then are
        // the services emptied so no later test reaches this s_World.
        Quellform::ClearGrabPassFrameState();
        Quellform::GetGrabPassServices() = Quellform::GrabPassServices();
        ShaderPassContextCleanup();
        SetGfxDevice(nullptr);
        plenxtest::RuntimeTest::TearDown();
    }
    // A grab-type pass, named only when `name` is given; the caller releases it.
    static Quellform::Pass* GrabPass(const char* name)
    {
        Quellform::Pass* pass = PLX_NEW(Quellform::Pass, kMemShader)(Quellform::Pass::kPassGrab);
        if (name != nullptr)
            pass->SetTextureName(Name(name));
        return pass;
    }

    RecordingStateDevice m_Device;
    FakeCamera m_Camera;
    ShaderPassContext m_Context;
};

TEST_F(GrabPassesTest, ANamedGrabIsOneTextureAndOneCopyForEveryPassOfThatName)
{
    // Two passes with the same texture name: one entry and one buffer, sized from the camera's 300
    // by 200 rectangle.
    Quellform::Pass* first = GrabPass("_Behind");
    Quellform::Pass* second = GrabPass("_Behind");
    GrabPasses set(kMemShader);
    const Camera* camera = reinterpret_cast<const Camera*>(&m_Camera);
    EXPECT_TRUE(set.Add(first, camera));
    EXPECT_TRUE(set.Add(second, camera));
    EXPECT_EQ(set.GetEntryCount(), 1u);
    EXPECT_EQ(s_World.taken, 1);
    const FakeTexture& texture = s_World.textures[0];
    EXPECT_EQ(texture.name, "GrabPass Temp");
    EXPECT_TRUE(texture.created);
    EXPECT_EQ(texture.filterMode, 1);
    EXPECT_EQ(texture.desc.width, 300);
    EXPECT_EQ(texture.desc.height, 200);
    EXPECT_EQ(texture.desc.depthFormat, 0) << "no depth buffer";
    EXPECT_EQ(texture.desc.colorFormat, 7);
    EXPECT_EQ(texture.desc.flags, 0x86u);
    EXPECT_TRUE(m_Device.grabs.empty()) << "preparing copies nothing";
    // Add already publishes the name in the default pass context, before any pass is applied.
    EXPECT_TRUE(GetDefaultPassContext().m_Properties.HasProperty(Name("_Behind"))) << "later draws see the texture";

    EXPECT_EQ(first->ApplyPass(0, nullptr, m_Context, nullptr, 0, &set, nullptr, nullptr), 0xFFFFFFFFu);
    (void)second->ApplyPass(0, nullptr, m_Context, nullptr, 0, &set, nullptr, nullptr);
    // The second application of the same name finds the frame's copy done.
    ASSERT_EQ(m_Device.grabs.size(), 1u) << "one copy per frame";
    EXPECT_EQ(m_Device.grabs[0].surface, &texture.color);
    EXPECT_EQ(m_Device.grabs[0].rect.width, 300);
    EXPECT_TRUE(m_Context.m_Properties.HasProperty(Name("_Behind")));
    first->Release();
    second->Release();
}

TEST_F(GrabPassesTest, UnnamedGrabsCopyAtEveryApplicationAndReplaceTheirTexture)
{
    s_World.camera = &m_Camera;
    Quellform::Pass* unnamed = GrabPass(nullptr);
    Quellform::SubPrograms cleared;
    // Any non-null pointer will do; it shows the grab pass clearing the slot.
    cleared.programs[kShaderVertex] = reinterpret_cast<Quellform::SubProgram*>(&m_Camera);
    EXPECT_EQ(unnamed->ApplyPass(0, nullptr, m_Context, nullptr, 0, nullptr, &cleared, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(cleared.programs[kShaderVertex], nullptr) << "passes that draw nothing clear the sub-programs";
    (void)unnamed->ApplyPass(0, nullptr, m_Context, nullptr, 0, nullptr, nullptr, nullptr);
    // Each application of an unnamed grab takes a fresh buffer.
    ASSERT_EQ(s_World.taken, 2);
    EXPECT_TRUE(s_World.textures[0].released) << "the first texture goes when the second is taken";
    EXPECT_FALSE(s_World.textures[1].released);
    ASSERT_EQ(m_Device.grabs.size(), 2u);
    EXPECT_EQ(m_Device.grabs[1].rect.x, 10);
    EXPECT_EQ(m_Device.grabs[1].rect.y, 20) << "the camera's pixel rectangle on the back buffer";
    EXPECT_TRUE(m_Context.m_Properties.HasProperty(Quellform::kSLPropGrabTexture));

    // Ending the frame releases the last unnamed buffer and forgets it.
    Quellform::ClearGrabPassFrameState();
    EXPECT_TRUE(s_World.textures[1].released);
    EXPECT_EQ(Quellform::GetCurrentUnnamedGrabTexture(), nullptr);
    unnamed->Release();
}

TEST_F(GrabPassesTest, ImmediateGrabsTakeTheActiveTextureAndANewFrameGrabsAgain)
{
    s_World.camera = &m_Camera;
    FakeTexture active;
    active.desc.width = 512;
    active.desc.height = 256;
    active.desc.colorFormat = 2;
    active.desc.flags = 0x400;
    s_World.active = &active;
    // With dynamic resolution the grabbed texture's flags follow the active texture's.
    GetGraphicsCaps().hasDynamicResolution = true;
    GrabPasses::ApplyGrabPassMainThread(Name("_Named"), m_Context);
    GrabPasses::ApplyGrabPassMainThread(Name("_Named"), m_Context);
    ASSERT_EQ(s_World.taken, 1) << "a named texture is reused within the frame";
    const FakeTexture& grabbed = s_World.textures[0];
    EXPECT_EQ(grabbed.desc.width, 512);
    EXPECT_EQ(grabbed.desc.height, 256);
    EXPECT_EQ(grabbed.desc.colorFormat, 2);
    EXPECT_EQ(grabbed.desc.depthFormat, 0);
    EXPECT_EQ(grabbed.desc.flags, 0x486u) << "dynamic scaling follows the active texture";
    ASSERT_EQ(m_Device.grabs.size(), 1u);
    // The copy covers the whole active texture from its origin, not the camera rectangle.
    EXPECT_EQ(m_Device.grabs[0].rect.x, 0);
    EXPECT_EQ(m_Device.grabs[0].rect.width, 512);
    EXPECT_EQ(m_Device.grabs[0].rect.height, 256);

    Quellform::ClearGrabPassFrameState();
    EXPECT_TRUE(s_World.textures[0].released);
    EXPECT_EQ(Quellform::GetNamedGrabTextureCount(), 0u);
    GrabPasses::ApplyGrabPassMainThread(Name("_Named"), m_Context);
    EXPECT_EQ(s_World.taken, 2) << "the next frame takes and grabs again";
    EXPECT_EQ(m_Device.grabs.size(), 2u);

    // Without a camera nothing is grabbed.
    s_World.camera = nullptr;
    GrabPasses::ApplyGrabPassMainThread(Name("_Other"), m_Context);
    EXPECT_EQ(s_World.taken, 2);
}

TEST_F(GrabPassesTest, AnAntiAliasedGrabTextureIsFilledThroughItsResolveSurface)
{
    FakeTexture active;
    active.desc.width = 64;
    active.desc.height = 64;
    s_World.active = &active;
    s_World.camera = &m_Camera;
    // Every buffer this returns reports 4 samples through getAntiAliasing, so the copy must target
    // the resolve surface.
    Quellform::GetGrabPassServices().getTempBuffer = [](const GrabTextureDesc& desc) {
        s_World.textures.emplace_back();
        s_World.textures.back().desc = desc;
        s_World.textures.back().desc.antiAliasing = 4;
        return Opaque(&s_World.textures.back());
    };
    GrabPasses::ApplyGrabPassMainThread(Name("_AA"), m_Context);
    ASSERT_EQ(m_Device.grabs.size(), 1u);
    EXPECT_EQ(m_Device.grabs[0].surface, &s_World.textures[0].resolve);

    // No texture to be had: nothing is prepared.
    Quellform::GetGrabPassServices().getTempBuffer = [](const GrabTextureDesc&) -> RenderTexture* { return nullptr; };
    Quellform::Pass* pass = GrabPass("_None");
    GrabPasses set(kMemShader);
    EXPECT_FALSE(set.Add(pass, reinterpret_cast<const Camera*>(&m_Camera)));
    EXPECT_EQ(set.GetEntryCount(), 0u);
    pass->Release();
}
} // namespace
