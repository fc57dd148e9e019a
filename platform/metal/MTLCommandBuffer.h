#pragma once
// A Metal command buffer: copies encoded into it, drawables to present once it has run, and
// handlers called when it completes. This layer's GPU is immediate: committing runs the
// copies, presents the drawables and calls the completion handlers, in that order, on the
// committing thread (the system calls handlers on a thread of its own; callers must not
// rely on which).

#include "platform/metal/CAMetalDrawable.h"
#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"
#include "runtime/containers/DynamicArray.h"

#include <functional>

class MTLBlitCommandEncoder;

class MTLCommandBuffer : public MTLObject
{
public:
    MTLRef<MTLBlitCommandEncoder> BlitCommandEncoder();
    void PresentDrawable(const MTLRef<CAMetalDrawable>& drawable);
    void AddCompletedHandler(std::function<void()> handler);
    void Commit();
    bool IsCommitted() const { return m_Committed; }

    // The encoders' side.
    void AddCopy(const MTLRef<MTLTexture>& source, const MTLRef<MTLTexture>& destination);

private:
    struct Copy
    {
        MTLRef<MTLTexture> source;
        MTLRef<MTLTexture> destination;
    };
    dynamic_array<Copy> m_Copies;
    dynamic_array<MTLRef<CAMetalDrawable>> m_Presents;
    dynamic_array<std::function<void()>> m_CompletedHandlers;
    bool m_Committed = false;
};
