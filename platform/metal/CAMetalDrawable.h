#pragma once
// One drawable of a layer: the texture that reaches the screen when it is presented.

#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"

class CAMetalLayer;

class CAMetalDrawable : public MTLObject
{
public:
    CAMetalDrawable(CAMetalLayer* layer, MTLRef<MTLTexture> texture);
    ~CAMetalDrawable() override;

    const MTLRef<MTLTexture>& GetTexture() const { return m_Texture; }
    // Shows the texture's contents on the layer; a drawable is shown once.
    void Present();

private:
    CAMetalLayer* m_Layer;
    MTLRef<MTLTexture> m_Texture;
    bool m_Presented = false;
};
