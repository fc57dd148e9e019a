#include "platformdependent/osx/RenderingSurface.h"

#include "platformdependent/osx/tests/MetalDeviceTestFixture.h"

#include "platform/metal/MTLDevice.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/misc/PlayerSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct RenderingSurfaceTest : plenxtest::MetalDeviceTest
{
    // Makes a texture of the given size on the Metal device object. The descriptor's other fields
    // are left at their defaults.
    MTLRef<MTLTexture> NewTexture(std::uint32_t width, std::uint32_t height)
    {
        MTLTextureDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        return PlenxGetMetalDeviceObject()->NewTexture(descriptor);
    }
    static RenderSurfaceDesc Desc(std::uint32_t width, std::uint32_t height)
    {
        RenderSurfaceDesc desc;
        desc.width = width;
        desc.height = height;
        // Each surface made by these tests is marked as a back buffer.
        desc.backBuffer = 1;
        return desc;
    }
    // Assumes the surface came from the Metal functions, so the static_cast to the Metal type is
    // valid.
    static RenderSurfaceMetal& Native(RenderSurfaceBase* surface) { return *static_cast<RenderSurfaceMetal*>(surface); }
};
} // namespace

// An external surface holds its textures strongly and gives them back when it is destroyed;
// a dummy made over a textured surface deletes that texture first and keeps only the size.
TEST_F(RenderingSurfaceTest, ExternalSurfacesHoldTheirTexturesAndDummiesHoldNone)
{
    MTLRef<MTLTexture> color = NewTexture(64, 32);
    MTLRef<MTLTexture> resolve = NewTexture(64, 32);
    const RenderSurfaceDesc desc = Desc(64, 32);
    // A null first argument asks for a new surface. Passing an existing surface instead updates it
    // in place, as below.
    RenderSurfaceBase* surface = PlenxCreateExternalColorSurfaceMTL(nullptr, color.Get(), resolve.Get(), &desc, nullptr);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->colorSurface);
    EXPECT_EQ(surface->width, 64);
    EXPECT_EQ(surface->dim, kTexDim2D);
    EXPECT_EQ(surface->flags, 0u);
    ASSERT_TRUE(surface->textureID.IsValid());
    EXPECT_EQ(metal::GetNativeTexture(surface->textureID), color.Get()) << "recorded under its ID";
    EXPECT_EQ(Native(surface).texture, color.Get());
    EXPECT_EQ(Native(surface).secondTexture, resolve.Get());
    EXPECT_EQ(color->GetRetainCount(), 3) << "ours, the surface's and the texture map's";

    // Updating in place keeps the ID and swaps the texture.
    const TextureID id = surface->textureID;
    MTLRef<MTLTexture> next = NewTexture(64, 32);
    EXPECT_EQ(PlenxCreateExternalSurfaceMTL(surface, 1, next.Get(), &desc), surface);
    EXPECT_EQ(surface->textureID, id);
    EXPECT_EQ(metal::GetNativeTexture(id), next.Get());
    // The count of the first colour texture falls from 3 to 1, so both the surface and the texture
    // map let go of it when it was replaced.
    EXPECT_EQ(color->GetRetainCount(), 1);

    MTLCallLog::Clear();
    const RenderSurfaceDesc small = Desc(100, 50);
    EXPECT_EQ(PlenxCreateDummySurface(surface, 1, &small), surface);
    const dynamic_array<core::string> deleted = MTLCallLog::GetCallsStartingWith("DeleteTexture");
    ASSERT_EQ(deleted.size(), 1u);
    // The logged deletion names the ID the surface held before it became a dummy.
    EXPECT_EQ(deleted[0], core::string("DeleteTexture ") + core::string(std::to_string(id.m_ID).c_str()));
    EXPECT_FALSE(surface->textureID.IsValid());
    EXPECT_EQ(surface->width, 100);
    EXPECT_EQ(surface->height, 50);
    EXPECT_EQ(surface->samples, 1);
    EXPECT_EQ(surface->flags, kSurfaceCreateNeverBacked);
    EXPECT_TRUE(surface->backBuffer);
    EXPECT_EQ(Native(surface).texture, nullptr);
    EXPECT_EQ(Native(surface).secondTexture, nullptr);
    EXPECT_EQ(next->GetRetainCount(), 1);
    EXPECT_EQ(resolve->GetRetainCount(), 1);
    PlenxDestroyExternalSurface(surface);
    // A null surface is accepted and does nothing.
    PlenxDestroyExternalSurface(nullptr);

    // The same texture serves as both depth and stencil. After the surface is destroyed its count
    // is back to 1, so both holds were given back.
    RenderSurfaceBase* depth = PlenxCreateExternalDepthSurfaceMTL(nullptr, color.Get(), color.Get(), &desc);
    ASSERT_NE(depth, nullptr);
    EXPECT_FALSE(depth->colorSurface);
    EXPECT_EQ(Native(depth).secondTexture, color.Get()) << "the stencil texture";
    PlenxDestroyExternalSurface(depth);
    EXPECT_EQ(color->GetRetainCount(), 1);
}

// The blit draws the source's resolve texture (else its texture) over a destination that
// carries no display surface, through the screen manager's blit texture sized to the source
// and flipped; without a destination texture it does nothing.
TEST_F(RenderingSurfaceTest, TheBlitDrawsTheSourceOverTheDestinationOrDoesNothingWithoutOne)
{
    MTLRef<MTLTexture> source = NewTexture(320, 240);
    // Marks the source with a value so the copy onto the screen texture can be seen at the check
    // below.
    source->SetContents(42);
    MTLRef<MTLTexture> screen = NewTexture(640, 480);
    const RenderSurfaceDesc sourceDesc = Desc(320, 240);
    const RenderSurfaceDesc screenDesc = Desc(640, 480);
    RenderSurfaceBase* from = PlenxCreateExternalSurfaceMTL(nullptr, 1, source.Get(), &sourceDesc);
    RenderSurfaceBase* to = PlenxCreateExternalSurfaceMTL(nullptr, 1, screen.Get(), &screenDesc);
    RenderSurfaceBase* toDepth = PlenxCreateDummySurface(nullptr, 0, &screenDesc);
    // A dummy surface has no texture, so it stands for a destination that a blit cannot draw into.
    RenderSurfaceBase* nowhere = PlenxCreateDummySurface(nullptr, 1, &screenDesc);

    MTLCallLog::Clear();
    PlenxBlitToBackbuffer(from, nowhere, toDepth);
    EXPECT_TRUE(MTLCallLog::GetCallsStartingWith("metal::BlitFramebuffer").empty());

    PlenxBlitToBackbuffer(from, to, toDepth);
    EXPECT_EQ(screen->GetContents(), 42u);
    EXPECT_EQ(MTLCallLog::GetCallsStartingWith("metal::BlitFramebuffer").size(), 1u);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0).object, to);
    EXPECT_EQ(device->GetActiveRenderDepthSurface().object, toDepth);
    const dynamic_array<core::string> bound = MTLCallLog::GetCallsStartingWith("SetRenderTargets");
    ASSERT_FALSE(bound.empty());
    // The last SetRenderTargets call must bind one colour target with the depth surface, at mip 0
    // with no cube face.
    EXPECT_EQ(bound.back(), core::string("SetRenderTargets colors 1 color load 2 depth 1 depth load 2 mip 0 face -1"));
    LowerResBlitTexture* blit = GetScreenManager().GetBlitTexture();
    ASSERT_NE(blit, nullptr);
    EXPECT_EQ(metal::GetNativeTexture(blit->GetTextureID()), source.Get()) << "the blit texture names the source";
    EXPECT_EQ(blit->GetDataWidth(), 320);
    EXPECT_EQ(blit->GetDataHeight(), 240);
    // The negative step of 1/240 flips the source vertically across its 240 rows.
    EXPECT_FLOAT_EQ(blit->GetTexelSizeY(), -1.0f / 240.0f);

    for (RenderSurfaceBase* surface : {from, to, toDepth, nowhere})
        PlenxDestroyExternalSurface(surface);
}

// With linear colour and the gamut list (P3, sRGB) on a screen that cannot show P3, sRGB is
// asked for and wide colour is not.
TEST_F(RenderingSurfaceTest, WideColourNeedsAScreenThatShowsIt)
{
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->usePlayerLog = false;
    settings->m_ActiveColorSpace = 1;
    settings->m_ColorGamuts.push_back(3);
    settings->m_ColorGamuts.push_back(0);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
    // P3 is listed first, but the screen cannot show it, so the active gamut falls to sRGB, the
    // second entry, and no wide colour is requested.
    EXPECT_EQ(PlenxGetSRGBRequested(), 1);
    EXPECT_EQ(GetActiveColorGamut(), 0);
    EXPECT_EQ(PlenxGetWideColorRequested(), 0);
    EXPECT_EQ(PlenxGetDesiredMSAASampleCount(), 0);
    EXPECT_FALSE(PlatformIsColorGamutSupported(2));
    // The settings are unregistered before they are destroyed, so the context never points at a
    // freed object.
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    DestroySingleObject(settings);
}
