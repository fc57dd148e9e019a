#pragma once
// The vertex declaration a render-thread client hands out for a layout. Every client of the
// process hands out the same record for the same layout (ThreadedVertexDeclarationCache).
// The back end's declaration is looked up on the real device's thread the first time the
// record reaches it there, and kept in inner for every later use; it belongs to the back
// end's own cache, not to the record.

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

class ThreadedVertexDeclaration : public VertexDeclaration
{
public:
    explicit ThreadedVertexDeclaration(const VertexChannelsInfo& layout) : channels(layout) {}
    ~ThreadedVertexDeclaration() override {}

    // The back end's declaration of a record (null for none), made on first use. On the
    // thread that runs the real device.
    static VertexDeclaration* Resolve(GfxDevice& realDevice, VertexDeclaration* record)
    {
        if (record == nullptr)
            return nullptr;
        ThreadedVertexDeclaration& declaration = *static_cast<ThreadedVertexDeclaration*>(record);
        if (declaration.inner == nullptr)
            declaration.inner = realDevice.GetVertexDeclaration(declaration.channels);
        return declaration.inner;
    }

    VertexDeclaration* inner = nullptr;
    VertexChannelsInfo channels;
};
