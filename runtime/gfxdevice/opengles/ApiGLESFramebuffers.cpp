// Framebuffer objects, renderbuffers, blits (with the two-step resolve drivers need when they
// cannot scale a multisampled source) and clears. The framebuffer bindings are read and
// written only here and by Invalidate.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

namespace gl
{
GLenum GetFramebufferRead(FramebufferRead read)
{
    if (read == kFramebufferReadNone)
        return GL_NONE;
    if (read == kFramebufferReadBack)
        return GL_BACK;
    // Colour reads 0 to 7 map to attachments 0 to 7; for example Color0 + 3 gives
    // GL_COLOR_ATTACHMENT3. Values beyond that give GL_NONE.
    if (read >= kFramebufferReadColor0 && read <= kFramebufferReadColor0 + 7)
        return GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(read - kFramebufferReadColor0);
    return GL_NONE;
}

GLbitfield GetFramebufferType(FramebufferType type)
{
    switch (type)
    {
    case kFramebufferTypeColor:
        return GL_COLOR_BUFFER_BIT;
    case kFramebufferTypeDepth:
        return GL_DEPTH_BUFFER_BIT;
    case kFramebufferTypeStencil:
        return GL_STENCIL_BUFFER_BIT;
    case kFramebufferTypeColorDepth:
        return GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    }
    // Types the switch does not list fall back to the colour bit.
    return GL_COLOR_BUFFER_BIT;
}
} // namespace gl

gl::FramebufferHandle ApiGLES::CreateFramebuffer()
{
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // The handle pairs the GL name with the current context, which BindFramebuffer later passes to
    // HandleName.
    return gl::FramebufferHandle(name, m_Context);
}

void ApiGLES::BindFramebuffer(gl::FramebufferTarget target, gl::FramebufferHandle fb)
{
    gl::FramebufferHandle& entry = m_FramebufferBinding[target];
    // Two default framebuffers (name 0) count as equal whatever their context, so switching from
    // one to the other issues no GL call.
    if ((fb.name == 0 && entry.name == 0) || fb == entry)
        return;
    const GLenum glTarget = translate->FramebufferTarget(target);
    // GL_FRAMEBUFFER binds both the draw and the read target, so both cache entries must follow or
    // they would go stale.
    if (glTarget == GL_FRAMEBUFFER)
        m_FramebufferBinding[gl::kDrawFramebuffer] = m_FramebufferBinding[gl::kReadFramebuffer] = fb;
    else
        entry = fb;
    glBindFramebuffer(glTarget, HandleName(fb.name, fb.context));
}

void ApiGLES::DeleteFramebuffer(gl::FramebufferHandle& fb, gl::FramebufferHandle replacement)
{
    if (fb.name == 0 || fb == gl::FramebufferHandle(kInvalidValue, gl::kNoContext))
        return;
    // Falling back to the default framebuffer when the replacement is the one being deleted keeps
    // both cached bindings off a deleted name.
    const gl::FramebufferHandle r = replacement == fb ? gl::FramebufferHandle() : replacement;
    if (m_FramebufferBinding[gl::kDrawFramebuffer] == fb)
        BindFramebuffer(gl::kDrawFramebuffer, r);
    if (m_FramebufferBinding[gl::kReadFramebuffer] == fb)
        BindFramebuffer(gl::kReadFramebuffer, r);
    const GLuint name = HandleName(fb.name, fb.context);
    glDeleteFramebuffers(1, &name);
    fb = gl::FramebufferHandle(kInvalidValue, gl::kNoContext);
}

void ApiGLES::BindFramebufferDrawBuffers(gl::FramebufferHandle, int count, const GLenum* buffers)
{
    if (count <= 0 || buffers == nullptr)
        return;
    // ES levels, and any request for more than one buffer, use glDrawBuffers; a single buffer on
    // other levels uses glDrawBuffer.
    if (count > 1 || gl::IsLevelES(GetLevel()))
        glDrawBuffers(count, buffers);
    else
        glDrawBuffer(buffers[0]);
}

void ApiGLES::BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                              gl::FramebufferHandle intermediate, int srcX, int srcY, int srcWidth, int srcHeight,
                              int dstX, int dstY, int dstWidth, int dstHeight, gl::FramebufferType type)
{
    const bool scaled = srcWidth != dstWidth || srcHeight != dstHeight;
    const gl::FramebufferHandle oldDraw = m_FramebufferBinding[gl::kDrawFramebuffer];
    const gl::FramebufferHandle oldRead = m_FramebufferBinding[gl::kReadFramebuffer];

    // Binding src as the draw framebuffer first lets the GL_SAMPLE_BUFFERS query below report the
    // source's sample count.
    BindFramebuffer(gl::kDrawFramebuffer, src);
    const bool multisampled = Get(GL_SAMPLE_BUFFERS) != 0;
    // Filter choice: same size uses GL_NEAREST; scaled single-sample uses GL_LINEAR; scaled
    // multisample, for example 256x256 to 128x128, uses the scaled-resolve filter.
    const GLenum filter = scaled && multisampled ? GLenum(GL_SCALED_RESOLVE_FASTEST_EXT)
                          : scaled               ? GLenum(GL_LINEAR)
                                                 : GLenum(GL_NEAREST);
    // Without scaled-blit support, a scaled multisampled blit first resolves at the same size into
    // the intermediate and then scales from there with GL_LINEAR.
    const bool twoStep = scaled && multisampled && !m_Caps->gles.hasBlitScaled;

    bool restoreSRGB = false;
    // For types with the low bit set, sRGB conversion is switched off for the blit. The cached bit
    // is cleared too, so the Enable call at the end actually re-enables it.
    if (m_Caps->hasSRGBReadWrite && IsEnabled(gl::kFramebufferSRGB) && (type & 1) != 0)
    {
        m_EnabledCaps &= ~(1u << gl::kFramebufferSRGB);
        glDisable(GL_FRAMEBUFFER_SRGB);
        restoreSRGB = true;
    }

    // The read buffer is saved before src is bound for reading, so it can be restored afterwards.
    const GLint oldReadBuffer = Get(GL_READ_BUFFER);
    BindFramebuffer(gl::kReadFramebuffer, src);
    if (read != gl::kFramebufferReadDefault)
        glReadBuffer(src.name == 0 ? GLenum(GL_BACK) : gl::GetFramebufferRead(read));

    const GLbitfield mask = gl::GetFramebufferType(type);
    const int sx1 = srcX + srcWidth, sy1 = srcY + srcHeight;
    if (twoStep)
    {
        BindFramebuffer(gl::kDrawFramebuffer, intermediate);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, srcX, srcY, sx1, sy1, mask, GL_NEAREST);
        BindFramebuffer(gl::kReadFramebuffer, intermediate);
        BindFramebuffer(gl::kDrawFramebuffer, dst);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, dstX, dstY, dstX + dstWidth, dstY + dstHeight, mask, GL_LINEAR);
    }
    else
    {
        BindFramebuffer(gl::kDrawFramebuffer, dst);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, dstX, dstY, dstX + dstWidth, dstY + dstHeight, mask, filter);
    }

    // The old read framebuffer is rebound before its read buffer is restored, because the read
    // buffer is state of whichever framebuffer is bound for reading.
    BindFramebuffer(gl::kReadFramebuffer, oldRead);
    if (read != gl::kFramebufferReadDefault)
        glReadBuffer(static_cast<GLenum>(oldReadBuffer));
    BindFramebuffer(gl::kDrawFramebuffer, oldDraw);
    if (restoreSRGB)
        Enable(gl::kFramebufferSRGB);
}

void ApiGLES::BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst, int width,
                              int height, gl::FramebufferType type)
{
    if (!m_Caps->gles.hasBlitFramebuffer)
        return;
    // Source and destination sizes are equal, so this call is never two-step and needs no
    // intermediate framebuffer.
    BlitFramebuffer(src, read, dst, gl::FramebufferHandle(), 0, 0, width, height, 0, 0, width, height, type);
}

gl::FramebufferInfo ApiGLES::GetFramebufferInfo() const
{
    gl::FramebufferInfo info;
    // These queries describe the framebuffer currently bound for drawing.
    info.redBits = Get(GL_RED_BITS);
    info.greenBits = Get(GL_GREEN_BITS);
    info.blueBits = Get(GL_BLUE_BITS);
    info.alphaBits = Get(GL_ALPHA_BITS);
    info.depthBits = Get(GL_DEPTH_BITS);
    info.stencilBits = Get(GL_STENCIL_BITS);
    // Without the matching caps, the sample and coverage fields keep FramebufferInfo's defaults.
    if (m_Caps->hasMultiSample)
    {
        info.sampleBuffers = Get(GL_SAMPLE_BUFFERS);
        info.samples = Get(GL_SAMPLES);
    }
    if (m_Caps->gles.hasNVCoverageSample)
    {
        info.coverageBuffers = Get(GL_COVERAGE_BUFFERS_NV);
        info.coverageSamples = Get(GL_COVERAGE_SAMPLES_NV);
    }
    return info;
}

GLuint ApiGLES::CreateRenderbuffer(int samples, GraphicsFormat format, int width, int height)
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: renderbuffer format %d is outside the format table", static_cast<int>(format)));
        return 0;
    }
    // Returns 0 for a size outside 1 to the maximum; for example 4096x16 with a maximum of 2048
    // logs an error and creates nothing.
    if (width <= 0 || height <= 0 || width > m_Caps->maxRenderTextureSize || height > m_Caps->maxRenderTextureSize)
    {
        ErrorString(
            Format("OpenGL: renderbuffer size %dx%d is outside 1 to %d", width, height, m_Caps->maxRenderTextureSize));
        return 0;
    }
    const GLenum internal = translate->GetFormatDesc(format).internalFormat;
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // Multisample storage is requested only for more than one sample and only when the caps allow
    // it; otherwise the storage is single-sample.
    if (samples > 1 && m_Caps->hasMultiSample)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
    // Leaves renderbuffer binding 0 in place, the same binding DeleteRenderbuffer sets.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return rb;
}

void ApiGLES::DeleteRenderbuffer(GLuint& rb)
{
    if (rb == 0 || rb == kInvalidValue)
        return;
    // The binding is reset to 0 before deletion, and the handle becomes kInvalidValue so a
    // repeated delete returns early.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &rb);
    rb = kInvalidValue;
}

void ApiGLES::Clear(GLbitfield mask, const ColorRGBAf& color, bool alphaOnly, float depth, int stencil)
{
    if (mask == 0)
        return;
    // Alpha-only clears mask off RGB writes. Afterwards every channel is re-enabled rather than
    // the previous mask being restored.
    if (alphaOnly)
        glColorMask(0, 0, 0, 1);
    if ((mask & GL_COLOR_BUFFER_BIT) != 0)
        glClearColor(color.r, color.g, color.b, color.a);
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0)
    {
        // glClearDepth, which takes a double, is used when glClearDepthf is not available.
        if (m_Caps->gles.hasClearDepthf)
            glClearDepthf(depth);
        else
            glClearDepth(static_cast<double>(depth));
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0)
        glClearStencil(stencil);
    glClear(mask);
    if (alphaOnly)
        glColorMask(1, 1, 1, 1);
}
