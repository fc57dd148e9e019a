// The binding cache: skipped calls once the cache is valid, the GL state Invalidate leaves,
// and names of another context never reaching GL as names of the current one.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"

#include <gtest/gtest.h>

using gltest::GLCallCounter;

using ApiGLESCache = GLTest;

// Before the first Invalidate the cache is not trusted, so each repeated enable and bind reaches
// GL; after it, only changes do.
TEST_F(ApiGLESCache, CallsReachGLUntilTheFirstInvalidate)
{
    ApiGLES api;
    GfxDeviceLevelGL level = kGfxLevelCore45;
    api.Init(m_Context, level);
    {
        GLCallCounter counter(api);
        api.Enable(gl::kBlend);
        api.Enable(gl::kBlend);
        api.BindArrayBuffer(0);
        api.BindArrayBuffer(0);
        EXPECT_EQ(counter.Count("glEnable"), 2);
        EXPECT_EQ(counter.Count("glBindBuffer"), 2);
    }
    // Invalidate is what makes the cache valid, describing the state it has just set.
    api.Invalidate(m_Context);
    EXPECT_TRUE(api.IsCacheValid());
    GLCallCounter counter(api);
    api.Enable(gl::kBlend);
    api.Enable(gl::kBlend);
    // After enable, enable, disable, disable, only the first of each pair reaches GL.
    api.Disable(gl::kBlend);
    api.Disable(gl::kBlend);
    EXPECT_EQ(counter.Count("glEnable"), 1);
    EXPECT_EQ(counter.Count("glDisable"), 1);
    // The buffer slots are unknown after Invalidate, though it bound 0 itself.
    api.BindArrayBuffer(0);
    // The first bind reaches GL and records 0; the repeat is then skipped, giving one call.
    api.BindArrayBuffer(0);
    EXPECT_EQ(counter.Count("glBindBuffer"), 1);
    api.Disable(gl::kBlend);
}

// Invalidate must leave GL in the state its cache then describes. glIsEnabled is the raw entry
// point, so those checks read GL rather than the cache.
TEST_F(ApiGLESCache, InvalidateLeavesTheStateItDescribes)
{
    ApiGLES& api = *m_Api;
    auto isEnabled = [&](GLenum cap) { return api.glIsEnabled(cap) == GL_TRUE; };
    // Raw calls, outside the cache: blend must come back off after Invalidate, and line smooth is
    // turned off by hand at the end.
    api.glEnable(GL_LINE_SMOOTH);
    api.glEnable(GL_BLEND);
    api.Invalidate(m_Context);
    EXPECT_FALSE(api.IsEnabled(gl::kLineSmooth)) << "answered from the cache, whatever GL holds";
    EXPECT_TRUE(isEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(isEnabled(GL_BLEND));
    EXPECT_FALSE(isEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(isEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(isEnabled(GL_CULL_FACE));
    EXPECT_TRUE(isEnabled(GL_DITHER));
    EXPECT_TRUE(isEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    EXPECT_EQ(api.Get(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(api.Get(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(api.Get(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_EQ(api.Get(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(api.Get(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(api.Get(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(api.Get(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(api.Get(GL_PACK_ALIGNMENT), 1);
    // The vertex array Invalidate leaves bound is the context's default one, not 0.
    EXPECT_EQ(api.Get(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(m_Context.GetDefaultVertexArray().name));
    EXPECT_EQ(api.Get(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(api.GetActiveTextureUnit(), 0u);
    EXPECT_EQ(api.GetCullMode(), kCullBack);
    api.glDisable(GL_LINE_SMOOTH);
}

TEST_F(ApiGLESCache, RepeatedBindsAreSkipped)
{
    ApiGLES& api = *m_Api;
    GLuint buffers[2] = {};
    // Raw glGenBuffers names are unknown to the cache, so the first bind of each reaches GL.
    api.glGenBuffers(2, buffers);
    GLuint texture = api.GenTexture();
    GLCallCounter counter(api);
    api.BindArrayBuffer(buffers[0]);
    api.BindArrayBuffer(buffers[0]);
    api.BindElementArrayBuffer(buffers[1]);
    api.BindElementArrayBuffer(buffers[1]);
    // Two buffers, each bound twice: one call per distinct binding.
    EXPECT_EQ(counter.Count("glBindBuffer"), 2);
    api.BindTexture(3, texture, GL_TEXTURE_2D);
    api.BindTexture(3, texture, GL_TEXTURE_3D) /* the name alone decides */;
    EXPECT_EQ(counter.Count("glBindTexture"), 1);
    // Binding on unit 3 activates that unit once; the repeat needs no switch either.
    EXPECT_EQ(counter.Count("glActiveTexture"), 1);
    // Program 0, the default vertex array and sampler 0 match the cached state, so none of these
    // binds makes a call.
    api.BindProgram(0, false);
    EXPECT_EQ(counter.Count("glUseProgram"), 0);
    api.BindVertexArray(m_Context.GetDefaultVertexArray());
    EXPECT_EQ(counter.Count("glBindVertexArray"), 0);
    api.BindUniformBuffer(2, buffers[0]);
    api.BindUniformBuffer(2, buffers[0]);
    EXPECT_EQ(counter.Count("glBindBufferBase"), 1);
    api.BindSampler(1, 0);
    EXPECT_EQ(counter.Count("glBindSampler"), 0);
    // Deleting writes kInvalidValue back into the caller's variable.
    api.DeleteTexture(texture);
    EXPECT_EQ(texture, ApiGLES::kInvalidValue);
    api.DeleteBuffer(buffers[0]);
    api.DeleteBuffer(buffers[1]);
    EXPECT_EQ(buffers[0], ApiGLES::kInvalidValue);
    // Deleting the bound array buffer clears the cached binding to 0.
    EXPECT_EQ(api.GetBufferBinding(gl::kArrayBuffer), 0u);
    api.DeleteBuffer(buffers[0]) /* -1 again: nothing */;
}

// A framebuffer handle carries its context. A non-zero name from another context is sent as
// kInvalidValue, which GL rejects with an error the scope expects.
TEST_F(ApiGLESCache, NamesOfAnotherContextReachGLAsInvalid)
{
    ApiGLES& api = *m_Api;
    const gl::ContextHandle current = api.GetContext();
    const gl::ContextHandle other = current + 16;
    GLCallCounter counter(api);
    {
        gltest::ScopedExpectGLErrors errors;
        api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(5, other));
        EXPECT_GE(gltest::TakeExpectedErrorCount(), 1);
    }
    ASSERT_EQ(counter.Count("glBindFramebuffer"), 1);
    EXPECT_EQ(counter.Last("glBindFramebuffer")[1], ApiGLES::kInvalidValue);
    // Name 0 of any context is the default framebuffer, already bound: no call.
    api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(0, current));
    api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(0, other));
    // Only one of the two zero binds reaches GL: the rejected bind left something other than 0
    // bound, and name 0 of either context then matches.
    EXPECT_EQ(counter.Count("glBindFramebuffer"), 2);
    api.BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(0, other));
    // The repeat matches the record and is skipped.
    EXPECT_EQ(counter.Count("glBindFramebuffer"), 2);
}

// ActivateContext refuses kNoContext and keeps the current handle; any other handle is taken as
// given.
TEST_F(ApiGLESCache, ContextsAreActivatedAndSwitched)
{
    ApiGLES& api = *m_Api;
    const gl::ContextHandle drawing = api.GetContext();
    EXPECT_NE(drawing, gl::kNoContext);
    EXPECT_FALSE(api.ActivateContext(gl::kNoContext));
    EXPECT_EQ(api.GetContext(), drawing);
    EXPECT_TRUE(api.ActivateContext(drawing + 8));
    EXPECT_EQ(api.GetContext(), drawing + 8);

    // The master context has its own objects: after the switch, Invalidate records it.
    ASSERT_TRUE(gltest::MakeMasterCurrent());
    const gl::ContextHandle master = gl::GetCurrentContext();
    {
        // A GfxContextGLES made current on the master context binds its own default vertex array,
        // a non-zero name that GL then reports.
        GfxContextGLES masterRecords;
        masterRecords.MakeCurrent(api, master);
        EXPECT_EQ(api.GetContext(), master);
        EXPECT_NE(masterRecords.GetDefaultVertexArray().name, 0u);
        EXPECT_EQ(api.Get(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(masterRecords.GetDefaultVertexArray().name));
        // Released before returning to the drawing context, whose Invalidate puts the drawing
        // handle back into the ApiGLES.
        masterRecords.Release(master);
    }
    ASSERT_TRUE(gltest::MakeDrawingCurrent());
    api.Invalidate(m_Context);
    EXPECT_EQ(api.GetContext(), drawing);
}
