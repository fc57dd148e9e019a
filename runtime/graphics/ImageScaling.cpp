/*
 * Scales pixels between two views of the same format, choosing a filter for each axis separately:
 * a narrower or shorter destination on that axis uses the Mitchell kernel, an equal or larger one
 * uses the cubic B-spline. The three float formats go through ResampleFloatImage, and the six
 * 8-bit formats go through stbir_resize, whose temporary memory is drawn through StbAlloc and
 * StbFree. Missing data, formats that differ, or a format without scale parameters leave the
 * destination unchanged.
 */
#include "runtime/graphics/ImageScaling.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/StbAllocHooks.h"
#include "runtime/graphics/FloatImageResampler.h"

#include <stb/stb_image_resize.h>

// The stb user-data argument is ignored; allocations are 16-byte aligned temporary memory.
void* StbAlloc(std::size_t size, void*)
{
    return malloc_internal(size, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__);
}

void StbFree(void* ptr, void*)
{
    free_alloc_internal(ptr, kMemTempAlloc);
}

namespace
{
struct ScaleParameters
{
    bool isFloat;
    int channels;
    int alphaChannel; // -1: none
};

// The alpha channel is the index of alpha within a pixel, so Alpha8's single channel counts as
// alpha and ARGB formats use index 0.
bool GetScaleParameters(TextureFormat format, ScaleParameters& out)
{
    switch (format)
    {
    case kTextureFormatAlpha8: out = {false, 1, 0}; return true;
    case kTextureFormatRGB24:
    case kTextureFormatBGR24: out = {false, 3, -1}; return true;
    case kTextureFormatRGBA32:
    case kTextureFormatBGRA32: out = {false, 4, 3}; return true;
    case kTextureFormatARGB32: out = {false, 4, 0}; return true;
    case kTextureFormatARGBFloat: out = {true, 4, 0}; return true;
    case kTextureFormatRGBAFloat: out = {true, 4, 3}; return true;
    case kTextureFormatRGBFloat: out = {true, 3, -1}; return true;
    default: return false;
    }
}
} // namespace

void BlitScaleStbImageImpl(const ImageReference& source, const ImageReference& dest,
                           ImageReference::ColorSpace colorSpace)
{
    ScaleParameters p;
    if (source.GetImageData() == nullptr || dest.GetImageData() == nullptr ||
        source.GetFormat() != dest.GetFormat() || !GetScaleParameters(source.GetFormat(), p))
        return;
    // Any colour space other than linear is treated as sRGB.
    const bool srgb = colorSpace != ImageReference::kImageColorSpaceLinear;
    // Equal widths count as not shrinking and take the B-spline.
    const bool shrinkX = dest.GetWidth() < source.GetWidth();
    const bool shrinkY = dest.GetHeight() < source.GetHeight();
    if (p.isFloat)
    {
        // Every float work format is an HDR format: its shrinking filter is the shifted
        // Mitchell kernel.
        const FloatResampleDesc desc{reinterpret_cast<const float*>(source.GetImageData()),
                                     source.GetWidth(),
                                     source.GetHeight(),
                                     source.GetRowBytes(),
                                     reinterpret_cast<float*>(dest.GetImageData()),
                                     dest.GetWidth(),
                                     dest.GetHeight(),
                                     dest.GetRowBytes(),
                                     p.channels,
                                     p.alphaChannel,
                                     srgb,
                                     shrinkX ? kResampleKernelShiftedMitchell : kResampleKernelCubicBSpline,
                                     shrinkY ? kResampleKernelShiftedMitchell : kResampleKernelCubicBSpline};
        (void)ResampleFloatImage(desc);
        return;
    }
    // StbAlloc and StbFree are handed to stbir_resize through this context.
    StbAllocContext context{&StbAlloc, &StbFree, nullptr};
    // The premultiplied flag means stb does not weight colour by alpha itself. Edges clamp on both
    // axes, and the result of the call is not checked.
    stbir_resize(source.GetImageData(), source.GetWidth(), source.GetHeight(), source.GetRowBytes(),
                 dest.GetImageData(), dest.GetWidth(), dest.GetHeight(), dest.GetRowBytes(), STBIR_TYPE_UINT8,
                 p.channels, p.alphaChannel < 0 ? STBIR_ALPHA_CHANNEL_NONE : p.alphaChannel,
                 STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                 shrinkX ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE,
                 shrinkY ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE,
                 srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, &context);
}
