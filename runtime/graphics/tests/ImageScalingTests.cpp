/*
 * Checks the image scaling path: the allocation hooks handed to the resize library,
 * ResampleFloatImage against the library's own float resize, the shifted Mitchell kernel,
 * BlitScaleStbImageImpl against a direct library call, and how a filtered-scale blit picks a work
 * format. Reference results come from stbir_resize with premultiplied alpha and clamped edges, so
 * a change to those settings in the code under test shows up as a mismatch. Random inputs are
 * seeded per case so results repeat from run to run.
 */
#include "runtime/graphics/ImageScaling.h"

#include "runtime/allocator/StbAllocHooks.h"
#include "runtime/graphics/FloatImageResampler.h"
#include "runtime/graphics/Image.h"

#include <stb/stb_image_resize.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

TEST(StbAllocHooks, CallTheContextsCallbacksWithItsUserPointer)
{
    struct Seen
    {
        std::size_t size = 0;
        void* freed = nullptr;
    } seen;
    // The context bundles the alloc and free callbacks with a user pointer; stbAllocImpl and
    // stbFreeImpl forward to them and pass that pointer through.
    StbAllocContext context{[](std::size_t size, void* user) -> void* {
                                static_cast<Seen*>(user)->size = size;
                                return StbAlloc(size, nullptr);
                            },
                            [](void* ptr, void* user) {
                                static_cast<Seen*>(user)->freed = ptr;
                                StbFree(ptr, nullptr);
                            },
                            &seen};
    void* ptr = stbAllocImpl(300, &context);
    EXPECT_EQ(seen.size, 300u);
    // Allocations come back 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % 16, 0u);
    stbFreeImpl(ptr, &context);
    EXPECT_EQ(seen.freed, ptr);
}

namespace
{
// Returns uniform floats in [0, 1) from a fixed seed, so each case gets the same input on every
// run.
std::vector<float> RandomFloats(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> v(count);
    for (float& f : v)
        f = dist(rng);
    return v;
}
} // namespace

// Our float resampler with the library's own kernels gives the library's results.
TEST(FloatImageResampler, MatchesTheResizeLibraryWithItsKernels)
{
    // Each case gives the source and target sizes, the channel count, the alpha channel index (-1
    // for none) and whether sRGB applies; together the cases shrink, enlarge, mix directions and
    // keep the size.
    struct Case
    {
        int sw, sh, dw, dh, channels, alpha;
        bool srgb;
    } cases[] = {
        {64, 48, 32, 24, 4, 3, false}, {37, 29, 80, 61, 3, -1, false}, {64, 64, 32, 128, 4, 0, false},
        {50, 40, 21, 17, 4, 3, true},  {17, 9, 17, 9, 3, -1, false},   {5, 3, 40, 2, 4, 3, true},
    };
    for (const Case& c : cases)
    {
        // The seed mixes source width and target height so that the cases get different data.
        const std::vector<float> src = RandomFloats(std::size_t(c.sw) * c.sh * c.channels, c.sw * 31 + c.dh);
        // The two outputs start at different sentinels, so a pixel left unwritten on either side
        // fails the comparison.
        std::vector<float> ours(std::size_t(c.dw) * c.dh * c.channels, -1.0f);
        std::vector<float> theirs(ours.size(), -2.0f);
        // Mitchell is used on shrinking axes and cubic B-spline otherwise, and the same choice is
        // passed to both resizers.
        const ResampleKernel kx = c.dw < c.sw ? kResampleKernelMitchell : kResampleKernelCubicBSpline;
        const ResampleKernel ky = c.dh < c.sh ? kResampleKernelMitchell : kResampleKernelCubicBSpline;
        // Row strides are in bytes: width × channels × 4 bytes per float; the library is given 0,
        // meaning packed rows.
        const FloatResampleDesc desc{src.data(), c.sw, c.sh, std::int64_t(c.sw) * c.channels * 4, ours.data(), c.dw,
                                     c.dh, std::int64_t(c.dw) * c.channels * 4, c.channels, c.alpha, c.srgb, kx, ky};
        ASSERT_TRUE(ResampleFloatImage(desc));
        ASSERT_TRUE(stbir_resize(src.data(), c.sw, c.sh, 0, theirs.data(), c.dw, c.dh, 0, STBIR_TYPE_FLOAT, c.channels,
                                 c.alpha, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                 kx == kResampleKernelMitchell ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE,
                                 ky == kResampleKernelMitchell ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE,
                                 c.srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr));
        float worst = 0.0f;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
        // The 1e-5 tolerance allows for differences in float summation order.
        EXPECT_LT(worst, 1e-5f) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(FloatImageResampler, ShiftedMitchellKernelAndItsNormalisation)
{
    EXPECT_NEAR(EvaluateResampleKernel(kResampleKernelShiftedMitchell, 0.0f), (16.0f / 18 + 2.0f / 27) * 27 / 35,
                1e-6f);
    // At 2 the kernel returns exactly 0.
    EXPECT_EQ(EvaluateResampleKernel(kResampleKernelShiftedMitchell, 2.0f), 0.0f);
    // A constant image stays constant: the weights are normalised per output pixel.
    std::vector<float> src(64 * 64 * 4, 0.25f), dst(32 * 128 * 4, 0.0f);
    // Resizes 64×64 to 32×128, shrinking in x with the shifted Mitchell and enlarging in y with
    // B-spline, with alpha at index 0 and linear colour.
    const FloatResampleDesc desc{src.data(), 64, 64, 64 * 16, dst.data(), 32, 128, 32 * 16, 4, 0, false,
                                 kResampleKernelShiftedMitchell, kResampleKernelCubicBSpline};
    ASSERT_TRUE(ResampleFloatImage(desc));
    for (float f : dst)
        ASSERT_NEAR(f, 0.25f, 1e-6f);
}

TEST(BlitScaleStbImageImpl, EightBitFormatsCallTheLibraryDirectly)
{
    Image src(8, 8, kTextureFormatRGBA32), ours(3, 5, kTextureFormatRGBA32), theirs(3, 5, kTextureFormatRGBA32);
    for (int i = 0; i < 8 * 8 * 4; ++i)
        src.GetImageData()[i] = static_cast<std::uint8_t>(i * 37);
    // The sRGB colour space here matches STBIR_COLORSPACE_SRGB below, with alpha at channel 3 and
    // Mitchell on both axes.
    BlitScaleStbImageImpl(src, ours, ImageReference::kImageColorSpaceSRGB);
    ASSERT_TRUE(stbir_resize(src.GetImageData(), 8, 8, 32, theirs.GetImageData(), 3, 5, 12, STBIR_TYPE_UINT8, 4, 3,
                             STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                             STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_SRGB, nullptr));
    // All 3 × 5 × 4 = 60 bytes must match exactly.
    EXPECT_EQ(std::memcmp(ours.GetImageData(), theirs.GetImageData(), 60), 0);
    // A format outside the work formats is refused and leaves dest alone.
    Image a(4, 4, kTextureFormatRGB16), b(2, 2, kTextureFormatRGB16);
    std::memset(b.GetImageData(), 0x5A, 8);
    // RGB16 is not a work format, so b keeps its 0x5A fill.
    BlitScaleStbImageImpl(a, b, ImageReference::kImageColorSpaceLinear);
    EXPECT_EQ(b.GetImageData()[7], 0x5A);
}

TEST(BlitImageImpl, FilteredScaleChoosesAWorkFormat)
{
    // A half-float source into an RGB24 destination has no work format.
    EXPECT_EQ(GetFilteredScaleWorkFormat(kTextureFormatRGBAHalf, kTextureFormatRGB24), kTextureFormatNone);
    EXPECT_EQ(GetFilteredScaleWorkFormat(kTextureFormatRGB24, kTextureFormatRGBAHalf), kTextureFormatRGB24);
    // 16-bit packed formats scale through 8-bit ones: ARGB16 through ARGB32 and RGB16 through
    // RGB24.
    EXPECT_EQ(GetFilteredScaleWorkFormat(kTextureFormatARGB16, kTextureFormatRGB16), kTextureFormatARGB32);
    EXPECT_EQ(GetFilteredScaleWorkFormat(kTextureFormatRGB16, kTextureFormatRGB16), kTextureFormatRGB24);
    // An Alpha8 destination scales through Alpha8, even from BGRA32.
    EXPECT_EQ(GetFilteredScaleWorkFormat(kTextureFormatBGRA32, kTextureFormatAlpha8), kTextureFormatAlpha8);

    // No work format: dest unchanged; the same size only converts.
    Image half(4, 4, kTextureFormatRGBAHalf), rgb(2, 2, kTextureFormatRGB24), rgbSame(4, 4, kTextureFormatRGB24);
    std::memset(half.GetImageData(), 0, 4 * 4 * 8);
    std::memset(rgb.GetImageData(), 7, 12);
    // With no work format and differing sizes, the destination keeps its fill of 7.
    rgb.BlitImage(half, ImageReference::kBlitFilteredScale);
    EXPECT_EQ(rgb.GetImageData()[0], 7);
    std::memset(rgbSame.GetImageData(), 7, 48);
    // At the same size the blit converts instead of scaling, writing the zero halves as 0.
    rgbSame.BlitImage(half, ImageReference::kBlitFilteredScale);
    EXPECT_EQ(rgbSame.GetImageData()[0], 0);

    // A scaled RGB16 round trip through RGB24 keeps a flat colour; with flipY the result is flipped.
    Image flat(6, 6, kTextureFormatRGB16), small(3, 2, kTextureFormatRGB16);
    for (int i = 0; i < 36; ++i)
        reinterpret_cast<std::uint16_t*>(flat.GetImageData())[i] = i < 18 ? 0xF800 : 0x001F;
    small.BlitImageFlipY(flat, ImageReference::kBlitFilteredScale);
    // out[0] is row 0 and out[3] is row 1 of the 3-wide result, each comparing blue (the low five
    // bits) against red (the top five).
    const std::uint16_t* out = reinterpret_cast<const std::uint16_t*>(small.GetImageData());
    EXPECT_GT(out[0] & 0x1F, out[0] >> 11); // row 0 now holds the blue bottom half
    EXPECT_GT(out[3] >> 11, out[3] & 0x1F); // row 1 the red top half
}
