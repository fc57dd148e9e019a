#pragma once
// The drawable layer of a window: the device and pixel format its drawables are made with,
// their size, how it composites (colour space, background, magnification, transactions) and
// whether presents wait for the display's refresh. Its lock guards what the shell keeps per
// layer across threads (the display link's ring state). The layer keeps what was presented
// on it, which tests read back as they would read the screen.

#include "platform/metal/CGSize.h"
#include "platform/metal/MTLDevice.h"
#include "platform/metal/MTLObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CAMetalDrawable;

enum CAMetalLayerColorSpace : std::int32_t
{
    kCAMetalLayerColorSpaceSRGB = 0,
    kCAMetalLayerColorSpaceExtendedLinearSRGB = 1,
    kCAMetalLayerColorSpaceExtendedSRGB = 2,
};

class CAMetalLayer : public MTLObject
{
public:
    // knowsDisplaySync: whether the system's layer has the display-sync switch (older
    // systems' layers do not).
    explicit CAMetalLayer(bool knowsDisplaySync = true) : m_KnowsDisplaySync(knowsDisplaySync) {}

    void SetDevice(const MTLRef<MTLDevice>& device) { m_Device = device; }
    const MTLRef<MTLDevice>& GetDevice() const { return m_Device; }
    void SetPixelFormat(std::uint32_t format);
    std::uint32_t GetPixelFormat() const;
    void SetFramebufferOnly(bool framebufferOnly) { m_FramebufferOnly = framebufferOnly; }
    bool GetFramebufferOnly() const { return m_FramebufferOnly; }
    void SetDrawableSize(CGSize size);
    CGSize GetDrawableSize() const;
    void SetBounds(CGSize size);
    CGSize GetBounds() const;
    void SetContentsScale(double scale);
    double GetContentsScale() const;
    void SetColorSpace(CAMetalLayerColorSpace space) { m_ColorSpace = space; }
    CAMetalLayerColorSpace GetColorSpace() const { return m_ColorSpace; }
    void SetBackgroundColor(double r, double g, double b, double a);
    const double* GetBackgroundColor() const { return m_BackgroundColor; }
    void SetMagnificationFilterNearest(bool nearest) { m_NearestMagnification = nearest; }
    bool GetMagnificationFilterNearest() const { return m_NearestMagnification; }
    void SetPresentsWithTransaction(bool value) { m_PresentsWithTransaction = value; }
    bool GetPresentsWithTransaction() const { return m_PresentsWithTransaction; }
    void SetDrawsAsynchronously(bool value) { m_DrawsAsynchronously = value; }
    bool GetDrawsAsynchronously() const { return m_DrawsAsynchronously; }
    bool RespondsToDisplaySyncEnabled() const { return m_KnowsDisplaySync; }
    void SetDisplaySyncEnabled(bool enabled);
    bool GetDisplaySyncEnabled() const { return m_DisplaySyncEnabled; }

    // The next drawable, of the drawable size (truncated) and the pixel format; none when the
    // size is empty or no drawable is available. Any thread.
    MTLRef<CAMetalDrawable> NextDrawable();
    // Tests: whether NextDrawable has one to give.
    void SetDrawablesAvailable(bool available) { m_DrawablesAvailable.store(available); }

    std::mutex& GetLock() { return m_Lock; }

    // What the screen shows: the number of presents and the contents of the last one.
    std::uint32_t GetPresentCount() const { return m_PresentCount.load(); }
    std::uint64_t GetLastPresentedContents() const { return m_LastPresented.load(); }
    void OnDrawablePresented(std::uint64_t contents);

private:
    // The display link reads the sizes, scale and format while the main thread may set them.
    mutable std::mutex m_StateLock;
    MTLRef<MTLDevice> m_Device;
    std::uint32_t m_PixelFormat = kMTLPixelFormatBGRA8Unorm;
    bool m_FramebufferOnly = true;
    CGSize m_DrawableSize;
    CGSize m_Bounds;
    double m_ContentsScale = 1.0;
    CAMetalLayerColorSpace m_ColorSpace = kCAMetalLayerColorSpaceSRGB;
    double m_BackgroundColor[4] = {0.0, 0.0, 0.0, 0.0};
    bool m_NearestMagnification = false;
    bool m_PresentsWithTransaction = false;
    bool m_DrawsAsynchronously = false;
    bool m_KnowsDisplaySync;
    bool m_DisplaySyncEnabled = true;
    std::atomic<bool> m_DrawablesAvailable{true};
    std::mutex m_Lock;
    std::atomic<std::uint32_t> m_PresentCount{0};
    std::atomic<std::uint64_t> m_LastPresented{0};
};
