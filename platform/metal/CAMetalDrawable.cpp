/*
 * Pairs a texture with the layer that made it and hands the texture's contents to that layer when
 * the drawable is presented.
 */
#include "platform/metal/CAMetalDrawable.h"

#include "platform/metal/CAMetalLayer.h"
#include "platform/metal/MTLCallLog.h"

CAMetalDrawable::CAMetalDrawable(CAMetalLayer* layer, MTLRef<MTLTexture> texture)
    : m_Layer(layer), m_Texture(std::move(texture))
{
    m_Layer->Retain();
}

CAMetalDrawable::~CAMetalDrawable()
{
    m_Layer->Release();
}

void CAMetalDrawable::Present()
{
    MTLCallLog::Record("present %llu", static_cast<unsigned long long>(m_Texture->GetContents()));
    // The call is logged even when repeated, but only the first present reaches the layer.
    if (m_Presented)
        return;
    m_Presented = true;
    m_Layer->OnDrawablePresented(m_Texture->GetContents());
}
