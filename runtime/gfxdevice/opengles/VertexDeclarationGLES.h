#pragma once
// The OpenGL device's vertex declarations: each keeps the channel layout it was made for,
// which the draw path reads to set the vertex attributes. The cache is the base's, with its
// mutex: any thread may look a layout up.

#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/gfxdevice/VertexDeclarationCache.h"

class VertexDeclarationGLES : public VertexDeclaration
{
public:
    explicit VertexDeclarationGLES(const VertexChannelsInfo& channels) : m_Channels(channels) {}
    const VertexChannelsInfo& GetChannels() const { return m_Channels; }

private:
    VertexChannelsInfo m_Channels;
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
