#pragma once
// Stand-in for the device's per-context record, which is not built yet: what ApiGLES asks
// of a context when it invalidates its cache (the default framebuffer and vertex array of
// the context current then). Replaced by the context record; callers keep these names.

#include "runtime/gfxdevice/opengles/ApiGLES.h"

class GfxContextGLES
{
public:
    GfxContextGLES() = default;
    GfxContextGLES(gl::FramebufferHandle defaultFBO, gl::VertexArrayHandle defaultVertexArray)
        : m_DefaultFBO(defaultFBO), m_DefaultVertexArray(defaultVertexArray)
    {
    }
    gl::FramebufferHandle GetDefaultFBO() const { return m_DefaultFBO; }
    gl::VertexArrayHandle GetDefaultVertexArray() const { return m_DefaultVertexArray; }

private:
    gl::FramebufferHandle m_DefaultFBO;
    gl::VertexArrayHandle m_DefaultVertexArray;
};
