#pragma once
// The device's records of the GL contexts it has drawn into. Framebuffer objects and vertex
// arrays are not shared between GL contexts, so each context gets one record with its own
// framebuffer state and default vertex array, made the first time the device makes the
// context current and kept until the context is destroyed. The first context ever made
// current is the main record. Device thread only.

#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"

#include <map>
#include <memory>

class RenderSurfaceGLES;

class GfxContextGLES
{
public:
    class Instance
    {
    public:
        Instance(ApiGLES& api, gl::ContextHandle handle);
        // Frees the framebuffer's records (its GL objects die with the context) and deletes
        // the vertex array.
        ~Instance();
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        gl::ContextHandle GetHandle() const { return m_Handle; }
        GfxFramebufferGLES& GetFramebuffer() { return m_Framebuffer; }
        const GfxFramebufferGLES& GetFramebuffer() const { return m_Framebuffer; }
        // The context was lost or recreated: its GL objects are gone.
        void Invalidate();

    private:
        friend class GfxContextGLES;
        gl::ContextHandle m_Handle;
        ApiGLES* m_Api;
        GfxFramebufferGLES m_Framebuffer;
        mutable gl::VertexArrayHandle m_VertexArray;
    };

    GfxContextGLES() = default;
    ~GfxContextGLES();
    GfxContextGLES(const GfxContextGLES&) = delete;
    GfxContextGLES& operator=(const GfxContextGLES&) = delete;

    // The record of the context now current on this thread, made on first use; handle 1
    // asks for the main record. The API's cache is reset for the context either way.
    Instance* MakeCurrent(ApiGLES& api, gl::ContextHandle handle);
    // Forgets the record of a context that is being destroyed.
    void Release(gl::ContextHandle handle);
    // Every context was lost: their framebuffer records forget their objects.
    void Invalidate(ApiGLES& api);

    Instance* GetCurrent() const { return m_Current; }
    gl::ContextHandle GetCurrentHandle() const { return m_CurrentHandle; }
    Instance* GetMain() const { return m_Main; }
    std::size_t GetInstanceCount() const { return m_Instances.size(); }
    GfxFramebufferGLES& GetFramebuffer() const { return m_Current->GetFramebuffer(); }
    // The current record's vertex array, made again when GL no longer knows it.
    gl::VertexArrayHandle GetDefaultVertexArray() const;
    gl::FramebufferHandle GetDefaultFBO() const;
    // Every record but the current one drops its framebuffer objects that use the surface
    // when its context is next made current.
    void AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface);

private:
    std::map<gl::ContextHandle, std::unique_ptr<Instance>> m_Instances;
    gl::ContextHandle m_CurrentHandle = gl::kNoContext;
    Instance* m_Current = nullptr;
    gl::ContextHandle m_MainHandle = gl::kNoContext;
    Instance* m_Main = nullptr;
};
