// Moving pixels out of the current framebuffer: grabs into render textures (drawn through
// the blit quad, copied, blitted, or through the CPU as the last resort), resolves of
// multisampled surfaces, reads into images and depth copies. Multisampled sources that
// cannot be read directly are resolved once into a temporary surface living only for the
// call.
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Dereferences without a check: it assumes the current device is the GLES device.
GfxDeviceGLES& Device()
{
    return *GetGfxDeviceGLES();
}

bool BothIntegerOrNot(GraphicsFormat a, GraphicsFormat b)
{
    return IsIntegerFormat(a) == IsIntegerFormat(b);
}

// Colour components of a format as the copy rules count them: none for depth and stencil.
std::uint32_t ColorChannels(GraphicsFormat format)
{
    // Depth and stencil formats count zero channels, so the copy rule in GrabIntoRenderTexture
    // rejects them.
    return IsDepthFormat(format) || IsStencilFormat(format) ? 0 : GetColorComponentCount(format);
}

std::uint32_t AlphaChannels(GraphicsFormat format)
{
    return IsDepthFormat(format) || IsStencilFormat(format) ? 0 : GetAlphaComponentCount(format);
}
} // namespace

// Null gives kFormatNone, and an off-screen surface gives its own format. The back buffer's format
// comes from the default render texture format in the caps: sRGB when the surface's flag is set,
// falling back to linear when that format has no sRGB variant.
GraphicsFormat GfxFramebufferGLES::GetEffectiveFormat(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return kFormatNone;
    if (!surface->backBuffer)
        return surface->format;
    const RenderTextureFormat format =
        static_cast<RenderTextureFormat>(GetGraphicsCaps().gles.defaultRenderTextureFormat);
    const bool srgb = (surface->flags & kSurfaceGLESSRGB) != 0;
    const GraphicsFormat chosen = GetGraphicsFormat(format, srgb ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    return chosen != kFormatNone ? chosen : GetGraphicsFormat(format, kTexColorSpaceLinear);
}

// Never needed without multisampling, when multisampled render-to-texture resolves implicitly, or
// for a null source. With blit support, a source and destination that differ in being IEEE-754
// force a resolve even for a single-sample source. Otherwise the back buffer is checked by
// GL_SAMPLES and an off-screen surface by samples > 1.
bool GfxFramebufferGLES::NeedsResolveFirst(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination) const
{
    const GraphicsCaps& caps = m_Api->GetCaps();
    if (!caps.hasMultiSample || caps.gles.hasMultisampleRenderToTexture || source == nullptr)
        return false;
    if (destination != nullptr && caps.gles.hasBlitFramebuffer &&
        IsIEEE754Format(GetEffectiveFormat(source)) != IsIEEE754Format(GetEffectiveFormat(destination)))
        return true;
    return source->backBuffer ? m_Api->Get(GL_SAMPLES) > 0 : source->samples > 1;
}

// Returns null when no resolve is needed. Otherwise it returns a single-sample 2D surface of the
// source's size, in the destination's effective format (RGBA8 when that is none). The source is
// resolved into it and it is left bound as the read framebuffer. The caller must free it with
// ReleaseTemporarySurface.
RenderSurfaceGLES* GfxFramebufferGLES::PrepareReadbackResolveMSAA(RenderSurfaceGLES* source,
                                                                  RenderSurfaceGLES* destination)
{
    if (!NeedsResolveFirst(source, destination))
        return nullptr;
    GfxDeviceGLES& device = Device();
    const GraphicsFormat format = GetEffectiveFormat(destination);
    RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(device.AllocRenderSurface(true));
    surface->textureID = device.CreateTextureID();
    surface->width = source->width;
    surface->height = source->height;
    surface->flags = 0;
    surface->dim = kTexDim2D;
    surface->depth = 1;
    surface->samples = 1;
    surface->backBuffer = false;
    gles::CreateColorRenderSurface(m_Api, surface, format != kFormatNone ? format : kFormatRGBA8_UNorm);
    ReadbackResolveMSAA(surface, source);
    m_Api->BindFramebuffer(gl::kReadFramebuffer, GetFramebufferNameFromColorAttachment(surface));
    return surface;
}

void GfxFramebufferGLES::ReleaseTemporarySurface(RenderSurfaceGLES* surface)
{
    ReleaseFramebuffer(surface, nullptr);
    Device().DeallocRenderSurface(surface);
}

// Returns without work unless multisampling needs an explicit resolve or the MSAA-disabled quirk
// is set. Otherwise it blits the source's colour slot into the destination's framebuffer at the
// destination's full size.
void GfxFramebufferGLES::ReadbackResolveMSAA(RenderSurfaceGLES* destination, RenderSurfaceGLES* source)
{
    const GraphicsCaps& caps = m_Api->GetCaps();
    if (!((caps.hasMultiSample && !caps.gles.hasMultisampleRenderToTexture) || caps.gles.msaaDisabledQuirk))
        return;
    // A depth target marked don't-care is invalidated here once, and is then marked Store.
    if (RenderSurfaceBase* depth = m_Current.setup.depth; depth != nullptr && depth->storeAction == kGfxRTStoreActionDontCare)
    {
        const bool none[kMaxSupportedRenderTargets] = {};
        InvalidateAttachments(none, true, false);
        depth->storeAction = kGfxRTStoreActionStore;
    }
    gl::FramebufferHandle read = m_Api->GetFramebufferBinding(gl::kDrawFramebuffer);
    // Clamping keeps the slot index inside the setup's colour array.
    const int count = std::clamp(m_Current.setup.colorCount, 0, kMaxSupportedRenderTargets);
    int index = count;
    // The loop stops at the first matching slot, because it runs only while index is still count.
    for (int i = 0; i < count && index == count; ++i)
    {
        const RenderSurfaceGLES* color = static_cast<const RenderSurfaceGLES*>(m_Current.setup.color[i]);
        if (color == nullptr)
            continue;
        // Renderbuffer names are compared when the bound colour has one, otherwise texture IDs. A
        // colour with neither (the back buffer) matches only a source that also has neither.
        const bool match = color->renderbuffer != 0 ? color->renderbuffer == source->renderbuffer
                           : color->textureID.IsValid() ? color->textureID == source->textureID
                                                        : source->renderbuffer == 0 && !source->textureID.IsValid();
        if (match)
            index = i;
    }
    // A source that is not bound now is read through a framebuffer of its own.
    if (index == count)
    {
        read = GetFramebufferNameFromColorAttachment(source);
        index = 0;
    }
    // The slot index picks the colour attachment to read from.
    m_Api->BlitFramebuffer(read, static_cast<gl::FramebufferRead>(gl::kFramebufferReadColor0 + index),
                           GetFramebufferNameFromColorAttachment(destination), destination->width,
                           destination->height, gl::kFramebufferTypeColor);
    InvalidateAttachments();
}

// Copies the rectangle (x, y, width, height) of colour target 0 to (0, 0) of the destination
// texture. It tries, in order: a direct resolve, drawing through the blit quad,
// glCopyTexSubImage2D, a framebuffer blit, and finally a CPU round-trip.
void GfxFramebufferGLES::GrabIntoRenderTexture(RenderSurfaceGLES* destination, int x, int y, int width, int height)
{
    ApiGLES& api = *m_Api;
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    GfxDeviceGLES& device = Device();
    GLESTexture* record = TextureIdMapGLES_Find(destination->textureID);
    if (record == nullptr || record->texture == 0)
    {
        ErrorString("GrabIntoRenderTexture: the destination has no texture to grab into");
        return;
    }
    RenderSurfaceGLES* source = static_cast<RenderSurfaceGLES*>(m_Current.setup.color[0]);
    if (source == nullptr)
        return;
    const gl::FramebufferHandle draw = api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle read = api.GetFramebufferBinding(gl::kReadFramebuffer);
    // Reads come from the framebuffer currently drawn to. Both bindings are saved so they can be
    // restored at the end.
    api.BindFramebuffer(gl::kReadFramebuffer, draw);

    RenderSurfaceGLES* temporary = nullptr;
    if (NeedsResolveFirst(source, destination))
    {
        gles::MemoryBarrierImmediate(device.GetState(), kBarrierFramebuffer, record->writeTime);
        // A full-surface grab with matching formats resolves straight into the destination. No
        // temporary surface is needed, and both bindings are restored.
        if (x == 0 && y == 0 && width == source->width && height == source->height &&
            GetEffectiveFormat(source) == GetEffectiveFormat(destination))
        {
            ReadbackResolveMSAA(destination, source);
            api.BindFramebuffer(gl::kDrawFramebuffer, draw);
            api.BindFramebuffer(gl::kReadFramebuffer, read);
            return;
        }
        temporary = PrepareReadbackResolveMSAA(source, destination);
        if (temporary != nullptr)
            source = temporary;
    }

    // Binds the destination texture to unit 0, which is the texture glCopyTexSubImage2D writes
    // into.
    GfxTextureParam param;
    param.textureIndex = 0;
    param.samplerIndex = 0;
    param.texture = destination->textureID;
    device.SetTextures(kShaderFragment, 1, &param);
    gles::MemoryBarrierImmediate(device.GetState(), kBarrierTextureUpdate, record->writeTime);

    const GraphicsFormat sourceFormat = GetEffectiveFormat(source);
    const GraphicsFormat destinationFormat = GetEffectiveFormat(destination);
    const bool desktop = gl::IsLevelDesktop(api.GetLevel());
    const gl::FramebufferHandle sourceFBO =
        temporary != nullptr ? GetFramebufferNameFromColorAttachment(temporary) : draw;
    // A source texture known to the texture map and not in an integer format is drawn into the
    // destination's framebuffer through the blit quad.
    if (source->textureID.IsValid() && TextureIdMapGLES_Find(source->textureID) != nullptr &&
        !IsIntegerFormat(sourceFormat))
    {
        const gl::FramebufferHandle target = GetFramebufferNameFromColorAttachment(destination);
        api.BindFramebuffer(gl::kDrawFramebuffer, target);
        api.BindFramebuffer(gl::kReadFramebuffer, target);
        gles::BlitFramebuffer(BlitQuad(), device, source->width, source->height, source->textureID, x, y, width,
                              height, 0, 0, width, height);
        api.BindFramebuffer(gl::kDrawFramebuffer, draw);
    }
    else if (sourceFormat == destinationFormat ||
             (BothIntegerOrNot(sourceFormat, destinationFormat) &&
              (desktop || (!IsIEEE754Format(sourceFormat) && ColorChannels(sourceFormat) > 0 &&
                           ColorChannels(destinationFormat) > 0 &&
                           ColorChannels(destinationFormat) <= ColorChannels(sourceFormat) &&
                           AlphaChannels(destinationFormat) <= AlphaChannels(sourceFormat)))))
    {
        // This branch runs when the formats are equal, or when both are integer or both are not
        // and either GL is desktop or, on ES, the source is not IEEE-754 and the destination has
        // no more colour or alpha channels than the source. For example, RGBA8 to RGB8 on ES
        // passes (3 ≤ 4 colour, 0 ≤ 1 alpha).
        api.BindFramebuffer(gl::kReadFramebuffer, sourceFBO);
        api.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    }
    else if (gles.hasBlitFramebuffer && BothIntegerOrNot(sourceFormat, destinationFormat))
        api.BlitFramebuffer(sourceFBO, gl::kFramebufferReadColor0, GetFramebufferNameFromColorAttachment(destination),
                            gl::FramebufferHandle(), x, y, width, height, 0, 0, width, height,
                            gl::kFramebufferTypeColor);
    else
    {
        // The last resort, reached when neither the copy nor the blit applies; the blit needs
        // hasBlitFramebuffer and the same integer-ness. The pixels go through the CPU as RGBA8.
        gles::MemoryBarrierImmediate(device.GetState(), kBarrierPixelBuffer, record->writeTime);
        // Four values per pixel: for example, 16×8 gives 512 bytes. The same count sizes the int32
        // array read for integer sources.
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        dynamic_array<std::uint8_t> block(kMemTempAlloc);
        block.resize_uninitialized(count);
        api.BindFramebuffer(gl::kReadFramebuffer, sourceFBO);
        if (IsIntegerFormat(sourceFormat))
        {
            // GL reads an integer buffer only as integers: they are clamped to 8 bits here.
            const bool signedValues = IsSignedFormat(sourceFormat);
            dynamic_array<std::int32_t> values(kMemTempAlloc);
            values.resize_uninitialized(count);
            api.glReadPixels(x, y, width, height, GL_RGBA_INTEGER, signedValues ? GL_INT : GL_UNSIGNED_INT,
                             values.data());
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::int64_t value = signedValues ? static_cast<std::int64_t>(values[i])
                                                        : static_cast<std::int64_t>(static_cast<std::uint32_t>(values[i]));
                // For example, a signed -5 becomes 0 and an unsigned 300 becomes 255. An unsigned
                // 0xFFFFFFFF is widened through uint32 to 4294967295 and then clamped to 255.
                block[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
            }
        }
        else
            api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        // Written to level 0 as RGBA8 at the rectangle's size.
        api.TextureImage(record->texture, record->target, 0, kFormatRGBA8_UNorm, 0, width, height, 1, 0, block.data());
    }
    api.BindFramebuffer(gl::kReadFramebuffer, read);
    if (temporary != nullptr)
    {
        api.BindFramebuffer(gl::kDrawFramebuffer, draw);
        ReleaseTemporarySurface(temporary);
    }
}

// Reads the rectangle of colour target 0 into the image at (destinationX, destinationY). It always
// returns true.
bool GfxFramebufferGLES::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destinationX,
                                       int destinationY)
{
    ApiGLES& api = *m_Api;
    const gl::FramebufferHandle draw = api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle read = api.GetFramebufferBinding(gl::kReadFramebuffer);
    api.BindFramebuffer(gl::kReadFramebuffer, draw);

    RenderSurfaceGLES* source = static_cast<RenderSurfaceGLES*>(m_Current.setup.color[0]);
    // A format of none is replaced by RGBA8 on the surface itself, and the change persists.
    if (source->format == kFormatNone)
        source->format = kFormatRGBA8_UNorm;
    const GraphicsFormat sourceFormat = source->backBuffer ? GetEffectiveFormat(source) : source->format;
    // The source is passed as its own destination, so the temporary surface keeps the source's
    // effective format. When one is made, it is left bound as the read framebuffer.
    RenderSurfaceGLES* temporary = PrepareReadbackResolveMSAA(source, source);

    const GraphicsFormat destinationFormat = GetGraphicsFormat(image.GetFormat(), kTexColorSpaceLinear);
    const std::int64_t pixelBytes = GetBlockSize(destinationFormat);
    const std::int64_t rowBytes = image.GetRowBytes();
    // Points at the first destination pixel. With negative rowBytes (a bottom-up view) the row
    // offset moves backwards.
    std::uint8_t* pointer = image.GetImageData() + rowBytes * destinationY + destinationX * pixelBytes;
    const TranslateGLES::FormatDesc& sourceDesc = api.translate->GetFormatDesc(sourceFormat);

    const bool floatFromHalf = IsFloatFormat(destinationFormat) && IsHalfFormat(sourceFormat);
    // GL writes straight into the image only when the destination has four components, matches the
    // source (or is float read from half), and has positive rows that are a whole multiple of the
    // pixel size.
    const bool direct = GetComponentCount(destinationFormat) == 4 && (destinationFormat == sourceFormat || floatFromHalf) &&
                        rowBytes > 0 && rowBytes % pixelBytes == 0;
    if (direct)
    {
        // Rows of the image may be longer than the rectangle's: GL packs them image-wide.
        const GLint rowLength = static_cast<GLint>(rowBytes / pixelBytes);
        // For example, an RGBA8 image with 1024-byte rows has a row length of 256. A 100-wide
        // rectangle therefore sets GL_PACK_ROW_LENGTH to 256 and resets it to 0 afterwards.
        if (rowLength != width)
            api.glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        api.glReadPixels(x, y, width, height, sourceDesc.externalFormat,
                         floatFromHalf ? GLenum(GL_FLOAT) : sourceDesc.type, pointer);
        if (rowLength != width)
            api.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    else
    {
        // IEEE-754 sources are staged as RGBA32 float and all others as RGBA8. ConvertMipmap then
        // turns the staging block into the destination format.
        const GraphicsFormat temporaryFormat = IsIEEE754Format(sourceFormat) ? kFormatRGBA32_SFloat : kFormatRGBA8_UNorm;
        const TranslateGLES::FormatDesc& readDesc = api.translate->GetFormatDesc(temporaryFormat);
        dynamic_array<std::uint8_t> block(kMemTempAlloc);
        block.resize_uninitialized(static_cast<std::size_t>(ComputeMipmapSize(width, height, temporaryFormat)));
        api.glReadPixels(x, y, width, height, readDesc.externalFormat, readDesc.type, block.data());
        // In this path, the result of the conversion is ignored.
        if (rowBytes > 0)
            (void)ConvertMipmap(temporaryFormat, block.data(), destinationFormat, pointer, rowBytes, width, height, 1);
        else
        {
            // A view taken bottom-up: converted packed, then placed row by row.
            dynamic_array<std::uint8_t> packed(kMemTempAlloc);
            // One packed row is pixelBytes × width: for example, 3 bytes × 10 pixels gives 30
            // bytes. Rows are copied only when the conversion succeeds.
            const std::int64_t packedRow = pixelBytes * width;
            packed.resize_uninitialized(static_cast<std::size_t>(packedRow * height));
            if (ConvertMipmap(temporaryFormat, block.data(), destinationFormat, packed.data(), packedRow, width, height, 1))
                for (int row = 0; row < height; ++row)
                    std::memcpy(image.GetRowPtr(destinationY + row) + destinationX * pixelBytes,
                                packed.data() + packedRow * row, static_cast<std::size_t>(packedRow));
        }
    }
    if (temporary != nullptr)
    {
        api.BindFramebuffer(gl::kDrawFramebuffer, draw);
        ReleaseTemporarySurface(temporary);
    }
    // The read binding is restored last, after any temporary surface has been released.
    api.BindFramebuffer(gl::kReadFramebuffer, read);
    return true;
}

void GfxFramebufferGLES::ReadbackDepthIntoRenderTexture(RenderSurfaceGLES* destination)
{
    // Needs framebuffer blit support; without it, or with a null destination, nothing is copied.
    if (!m_Api->GetCaps().gles.hasBlitFramebuffer || destination == nullptr)
        return;
    // Prepare runs before m_Current.fbo is read. The current framebuffer's depth is then blitted
    // into the destination's depth framebuffer at the destination's size, and
    // MakeCurrentFramebuffer rebinds the current framebuffer afterwards.
    Prepare();
    m_Api->BlitFramebuffer(m_Current.fbo, gl::kFramebufferReadColor0, GetFramebufferNameFromDepthAttachment(destination),
                           destination->width, destination->height, gl::kFramebufferTypeDepth);
    MakeCurrentFramebuffer(kCurrent);
}
