/*
 * Keeps a layer's drawable settings and makes drawables from them. Size, bounds, scale and pixel
 * format are read and written under the state lock because another thread reads them. NextDrawable
 * copies them under that lock and builds the texture after releasing it. Each presented drawable
 * calls OnDrawablePresented, which updates atomic counters that tests read without taking any
 * lock.
 */
#include "platform/metal/CAMetalLayer.h"

#include "platform/metal/CAMetalDrawable.h"
#include "platform/metal/MTLCallLog.h"

void CAMetalLayer::SetPixelFormat(std::uint32_t format)
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_PixelFormat = format;
}

std::uint32_t CAMetalLayer::GetPixelFormat() const
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_PixelFormat;
}

void CAMetalLayer::SetDrawableSize(CGSize size)
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_DrawableSize = size;
}

CGSize CAMetalLayer::GetDrawableSize() const
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_DrawableSize;
}

void CAMetalLayer::SetBounds(CGSize size)
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_Bounds = size;
}

CGSize CAMetalLayer::GetBounds() const
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_Bounds;
}

void CAMetalLayer::SetContentsScale(double scale)
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    m_ContentsScale = scale;
}

double CAMetalLayer::GetContentsScale() const
{
    std::lock_guard<std::mutex> lock(m_StateLock);
    return m_ContentsScale;
}

void CAMetalLayer::SetBackgroundColor(double r, double g, double b, double a)
{
    m_BackgroundColor[0] = r;
    m_BackgroundColor[1] = g;
    m_BackgroundColor[2] = b;
    m_BackgroundColor[3] = a;
}

void CAMetalLayer::SetDisplaySyncEnabled(bool enabled)
{
    MTLCallLog::Record("displaySyncEnabled %d", enabled ? 1 : 0);
    // On a layer without the display-sync switch the call is still logged, but the setting keeps
    // its default of true.
    if (m_KnowsDisplaySync)
        m_DisplaySyncEnabled = enabled;
}

MTLRef<CAMetalDrawable> CAMetalLayer::NextDrawable()
{
    MTLTextureDescriptor descriptor;
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        // A zero or negative size gives 0, and fractions are truncated: a size of 800.7 × 600
        // makes an 800 × 600 texture.
        descriptor.width = m_DrawableSize.width > 0.0 ? static_cast<std::uint32_t>(m_DrawableSize.width) : 0;
        descriptor.height = m_DrawableSize.height > 0.0 ? static_cast<std::uint32_t>(m_DrawableSize.height) : 0;
        descriptor.pixelFormat = m_PixelFormat;
    }
    descriptor.storageMode = kMTLStorageModePrivate;
    descriptor.usage = kMTLTextureUsageRenderTarget;
    MTLCallLog::Record("nextDrawable %ux%u", descriptor.width, descriptor.height);
    // The request is logged before the checks, so a refused request still shows in the log.
    if (!m_DrawablesAvailable.load() || descriptor.width == 0 || descriptor.height == 0)
        return nullptr;
    // The drawable holds the only reference to its new texture and retains this layer until the
    // drawable is destroyed.
    return MTLRef<CAMetalDrawable>::Adopt(
        new CAMetalDrawable(this, MTLRef<MTLTexture>::Adopt(new MTLTexture(descriptor))));
}

void CAMetalLayer::OnDrawablePresented(std::uint64_t contents)
{
    m_LastPresented.store(contents);
    m_PresentCount.fetch_add(1);
}
