#pragma once
// A Metal command buffer: copies encoded into it, drawables to present once it has run, and
// handlers called when it completes. Committing hands it to the GPU (MTLGPU), which runs the
// copies, presents the drawables and calls the completion handlers, in that order, on its
// own thread.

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

    // The GPU's side: runs the buffer once.
    void Execute();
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
