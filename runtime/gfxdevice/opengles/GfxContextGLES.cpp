/*
 * Maps GL context handles to per-context records; each record owns a framebuffer state object and
 * a default vertex array. MakeCurrent activates the handle in the API, creates its record on first
 * sight and remembers the very first record as main. It always ends by invalidating the API's
 * cache for the context. Release and Invalidate keep the current and main pointers consistent with
 * the map.
 */
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"

GfxContextGLES::Instance::Instance(ApiGLES& api, gl::ContextHandle handle)
    : m_Handle(handle), m_Api(&api), m_Framebuffer(api, this)
{
    // The vertex array is made only when the caps report vertex array objects. Otherwise its name
    // stays 0, which the destructor checks before deleting.
    if (api.GetCaps().gles.hasVertexArrayObject)
    {
        m_VertexArray = api.CreateVertexArray();
        // A generated name becomes a vertex array only when first bound.
        api.glBindVertexArray(m_VertexArray.name);
    }
}

GfxContextGLES::Instance::~Instance()
{
    if (m_Api != nullptr && m_Api->GetCaps().gles.hasVertexArrayObject && m_VertexArray.name != 0)
        m_Api->DeleteVertexArray(m_VertexArray);
}

void GfxContextGLES::Instance::Invalidate()
{
    m_Framebuffer.Invalidate();
    if (m_Api != nullptr)
        m_Api->BindVertexArray(m_VertexArray);
}

GfxContextGLES::~GfxContextGLES() = default;

GfxContextGLES::Instance* GfxContextGLES::MakeCurrent(ApiGLES& api, gl::ContextHandle handle)
{
    // Handle 1 is served from the main record without a lookup, and the API activates whatever
    // context GL reports as current. While no record exists yet, handle 1 falls through and is
    // treated as an ordinary handle.
    if (handle == 1 && !m_Instances.empty())
    {
        api.ActivateContext(gl::GetCurrentContext());
        m_Current = m_Main;
        m_CurrentHandle = m_MainHandle;
    }
    else
    {
        api.ActivateContext(handle);
        // The map is searched only when the handle differs from the cached one or no record is
        // current. Repeating the same handle reuses m_Current.
        if (handle != m_CurrentHandle || m_Current == nullptr)
        {
            auto found = m_Instances.find(handle);
            if (found == m_Instances.end())
            {
                const bool first = m_Instances.empty();
                found = m_Instances.emplace(handle, std::make_unique<Instance>(api, handle)).first;
                // Only the record created while the map is empty becomes main. After the main
                // record is released, no later record takes its place.
                if (first)
                {
                    m_Main = found->second.get();
                    m_MainHandle = handle;
                }
            }
            m_Current = found->second.get();
            m_CurrentHandle = handle;
        }
    }
    // The API cache is reset on every call, including repeats of the same handle.
    api.Invalidate(*this);
    return m_Current;
}

void GfxContextGLES::Release(gl::ContextHandle handle)
{
    auto found = m_Instances.find(handle);
    if (found == m_Instances.end())
        return;
    // m_Current and m_Main are cleared before the erase, so neither keeps pointing at the
    // destroyed record.
    if (found->second.get() == m_Current)
    {
        m_Current = nullptr;
        m_CurrentHandle = gl::kNoContext;
    }
    if (found->second.get() == m_Main)
    {
        m_Main = nullptr;
        m_MainHandle = gl::kNoContext;
    }
    m_Instances.erase(found);
}

void GfxContextGLES::Invalidate(ApiGLES& api)
{
    for (auto& entry : m_Instances)
    {
        entry.second->m_Framebuffer.Invalidate();
        api.BindVertexArray(entry.second->m_VertexArray);
    }
    // Clearing the current record makes the next MakeCurrent look its handle up again, even for
    // the same context.
    m_Current = nullptr;
    m_CurrentHandle = 0;
}

gl::VertexArrayHandle GfxContextGLES::GetDefaultVertexArray() const
{
    if (m_Current == nullptr)
        return gl::VertexArrayHandle();
    ApiGLES* api = m_Current->m_Api;
    // The array is remade when GL no longer recognises the stored name, for example after a
    // context loss. It is bound at once, so the name becomes a real object. m_VertexArray is
    // mutable so this can happen in a const method.
    if (api != nullptr && api->GetCaps().gles.hasVertexArrayObject && !api->IsVertexArray(m_Current->m_VertexArray))
    {
        m_Current->m_VertexArray = api->CreateVertexArray();
        api->glBindVertexArray(m_Current->m_VertexArray.name);
    }
    return m_Current->m_VertexArray;
}

gl::FramebufferHandle GfxContextGLES::GetDefaultFBO() const
{
    return m_Current != nullptr ? m_Current->GetFramebuffer().GetDefaultFBO() : gl::FramebufferHandle();
}

void GfxContextGLES::AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface)
{
    // Records are compared by handle, so only the current context's record is left out.
    for (auto& entry : m_Instances)
        if (entry.first != m_CurrentHandle)
            entry.second->m_Framebuffer.AddRenderSurfaceToDeferredFBOInvalidateList(surface);
}
