/*
 * Collects copies, drawables to present and completion handlers until Commit. Commit then hands a
 * retained reference to MTLGPU, whose Execute runs the three in that order. Anything added after
 * Commit is dropped.
 */
#include "platform/metal/MTLCommandBuffer.h"

#include "platform/metal/CAMetalDrawable.h"
#include "platform/metal/MTLBlitCommandEncoder.h"
#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MTLGPU.h"

MTLRef<MTLBlitCommandEncoder> MTLCommandBuffer::BlitCommandEncoder()
{
    // The encoder keeps a raw pointer back to this buffer, not a reference.
    return MTLRef<MTLBlitCommandEncoder>::Adopt(new MTLBlitCommandEncoder(this));
}

void MTLCommandBuffer::PresentDrawable(const MTLRef<CAMetalDrawable>& drawable)
{
    MTLCallLog::Record("presentDrawable");
    if (drawable && !m_Committed)
        m_Presents.push_back(drawable);
}

void MTLCommandBuffer::AddCompletedHandler(std::function<void()> handler)
{
    if (!m_Committed)
        m_CompletedHandlers.push_back(std::move(handler));
}

void MTLCommandBuffer::AddCopy(const MTLRef<MTLTexture>& source, const MTLRef<MTLTexture>& destination)
{
    if (!m_Committed)
        m_Copies.push_back(Copy{source, destination});
}

void MTLCommandBuffer::Commit()
{
    if (m_Committed)
        return;
    m_Committed = true;
    MTLCallLog::Record("commit");
    // The added reference keeps the buffer alive while it waits in the GPU queue, even after the
    // caller lets go.
    MTLGPU::Submit(MTLRef<MTLCommandBuffer>::Retained(this));
}

void MTLCommandBuffer::Execute()
{
    for (const Copy& copy : m_Copies)
        copy.destination->SetContents(copy.source->GetContents());
    m_Copies.clear();
    for (const MTLRef<CAMetalDrawable>& drawable : m_Presents)
        drawable->Present();
    m_Presents.clear();
    dynamic_array<std::function<void()>> handlers;
    // The handlers are moved out and the list is left empty, so each handler runs at most once.
    handlers.swap(m_CompletedHandlers);
    for (std::function<void()>& handler : handlers)
        handler();
}
