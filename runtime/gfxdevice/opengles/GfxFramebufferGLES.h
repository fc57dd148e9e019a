#pragma once
// Turns the device's render-target setups into GL framebuffer objects and keeps the
// framebuffer binding, viewport and scissor of one GL context (each context's record owns
// one). Three ideas: an FBO is made once per distinct set of attached GL objects and deleted
// only when one of them dies; Activate only records the wanted targets (pending), Prepare
// binds them just before a draw, clear or read; and load and store actions become
// discards of attachments where the driver gains from them. A surface destroyed while
// another context is current is queued there and its FBOs dropped when that context is next
// made current (an FBO can only be deleted in its own context). Device thread only.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/BlitFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/RenderSurfaceGLES.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/RectT.h"

#include <cstdint>
#include <map>
#include <vector>

class GfxContextGLES;
class ImageReference;

// The key of the FBO cache: the GL names of a setup's attachments and its sub-resource.
struct GLESRenderTargetSetup
{
    std::uint32_t colorCount = 0;
    std::uint32_t colorTextureID[kMaxSupportedRenderTargets] = {};
    std::uint32_t colorRenderbuffer[kMaxSupportedRenderTargets] = {};
    std::uint32_t depthTextureID = 0;
    std::uint32_t depthRenderbuffer = 0;
    std::uint32_t stencilRenderbuffer = 0;
    std::uint32_t mipLevel = 0;
    std::int32_t depthSlice = 0;
    std::int32_t cubemapFace = -1;
    bool hasDepth = false;

    explicit GLESRenderTargetSetup(const GfxRenderTargetSetup& setup);
    GLESRenderTargetSetup() = default;
    bool operator<(const GLESRenderTargetSetup& other) const;
    // The key names the surface's texture or one of its renderbuffers.
    bool References(const RenderSurfaceGLES& surface) const;
};

namespace gles
{
// A setup of one colour (or none) and one depth surface, mip 0, no cube face.
void FillRenderTargetSetup(GfxRenderTargetSetup* setup, RenderSurfaceBase* color, RenderSurfaceBase* depth);
} // namespace gles

class GfxFramebufferGLES
{
public:
    enum Builtin : std::int32_t
    {
        kDefault = 0,
        kPending = 1,
        kCurrent = 2,
    };

    struct FramebufferState
    {
        GfxRenderTargetSetup setup;
        gl::FramebufferHandle fbo;
        RectInt viewport{0, 0, 0, 0};
        RectInt scissor{0, 0, 0, 0};
        bool valid = false;
    };

    GfxFramebufferGLES(ApiGLES& api, void* owner);
    // Frees the records; deletes no GL object (they die with the context).
    ~GfxFramebufferGLES();
    GfxFramebufferGLES(const GfxFramebufferGLES&) = delete;
    GfxFramebufferGLES& operator=(const GfxFramebufferGLES&) = delete;

    // Makes the setup pending, creating its FBO, without binding anything.
    void Activate(const GfxRenderTargetSetup& setup);
    // The same for a built-in setup; dontCareLoad marks its colour 0 and depth contents as
    // not needed.
    void Activate(Builtin builtin, bool dontCareLoad);
    // Binds the pending state (nothing when it is already bound).
    void Prepare();
    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, int stencil, bool unused);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);

    gl::FramebufferHandle GetFramebufferName(const GfxRenderTargetSetup& setup);
    gl::FramebufferHandle GetFramebufferNameFromColorAttachment(RenderSurfaceBase* surface);
    gl::FramebufferHandle GetFramebufferNameFromDepthAttachment(RenderSurfaceBase* surface);

    void InvalidateAttachments(const bool* colors, bool depth, bool separateStencil);
    // Discards the current attachments whose store action is "contents not kept".
    void InvalidateAttachments();
    void TryInvalidateDepthStencilBuffer(bool onlyIfDefault, bool separateStencil);
    void DiscardContents(RenderSurfaceHandle& surface) const;

    // A surface is being destroyed: its FBOs go (here; other contexts later), a state that
    // used it falls back to the default framebuffer, then its GL objects are deleted.
    void ReleaseFramebuffer(RenderSurfaceBase* surface, GfxContextGLES* contexts);
    void AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface);
    void ProcessInvalidatedRenderSurfaces();
    void CleanupFBOMapForTextureID(const TextureID& id);
    void CleanupFBOMapForRBID(const unsigned& renderbuffer);

    // This record's context became current: the default framebuffer is set up again, the
    // deferred clean-ups run and the out-pointers receive the back buffer's surfaces.
    void ActiveContextChanged(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth);
    // The context was lost or recreated: every FBO is forgotten without deleting it.
    void Invalidate();
    // GL's binding is unknown (foreign GL code ran): the next Prepare binds again.
    void InvalidateActiveFramebufferState();

    void SetupDefaultFramebuffer(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth, gl::FramebufferHandle fbo);
    // Makes off-screen surfaces the back buffer (an FBO of theirs stands for it).
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    void UpdateDefaultFramebufferViewport();
    void EnsureDefaultFBOInited();
    void MakeCurrentFramebuffer(Builtin builtin);
    gles::BlitFramebufferDrawQuad& BlitQuad();

    // ---- Read-back, grabs and resolves (into or from the current colour surface 0) -------
    void GrabIntoRenderTexture(RenderSurfaceGLES* destination, int x, int y, int width, int height);
    void ReadbackResolveMSAA(RenderSurfaceGLES* destination, RenderSurfaceGLES* source);
    // The rectangle of the current colour surface 0 into the image at the destination; the
    // caller has clipped both to their bounds.
    bool ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destinationX,
                       int destinationY);
    void ReadbackDepthIntoRenderTexture(RenderSurfaceGLES* destination);

    // ---- State ------------------------------------------------------------------------
    const FramebufferState& GetPending() const { return m_Pending; }
    const FramebufferState& GetCurrent() const { return m_Current; }
    const GfxRenderTargetSetup& GetPendingSetup() const { return m_Pending.setup; }
    gl::FramebufferHandle GetDefaultFBO() const { return m_DefaultFBO; }
    RenderSurfaceGLES& GetDefaultColor() { return m_DefaultColor; }
    RenderSurfaceGLES& GetDefaultDepth() { return m_DefaultDepth; }
    bool IsDirty() const { return m_Dirty; }
    std::size_t GetFBOCount() const { return m_FBOCache.size(); }
    void* GetOwner() const { return m_Owner; }
    // The format a read of the surface sees (the back buffer's is the default render format).
    static GraphicsFormat GetEffectiveFormat(const RenderSurfaceGLES* surface);

private:
    void DeleteCachedFramebuffer(std::map<GLESRenderTargetSetup, gl::FramebufferHandle>::iterator& it);
    void AttachToFramebuffer(const GfxRenderTargetSetup& setup, const RenderSurfaceGLES* surface, GLenum attachment,
                             GLuint texture, GLenum target, int textureMipCount, bool multiview);
    // When a state is no longer valid: the pending one, else the default framebuffer.
    void FallBackToValidState();
    void ResetDefaultSetup();
    bool NeedsResolveFirst(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination) const;
    RenderSurfaceGLES* PrepareReadbackResolveMSAA(RenderSurfaceGLES* source, RenderSurfaceGLES* destination);
    void ReleaseTemporarySurface(RenderSurfaceGLES* surface);

    std::map<GLESRenderTargetSetup, gl::FramebufferHandle> m_FBOCache;
    GfxRenderTargetSetup m_DefaultSetup;
    FramebufferState m_Current;
    FramebufferState m_Pending;
    bool m_Dirty = true;
    void* m_Owner;
    ApiGLES* m_Api;
    gles::BlitFramebufferDrawQuad m_BlitQuad;
    gl::FramebufferHandle m_DefaultFBO;
    RenderSurfaceGLES m_DefaultColor;
    RenderSurfaceGLES m_DefaultDepth;
    std::vector<TextureID> m_DeferredTextureIDs;
    std::vector<GLuint> m_DeferredRenderbuffers;
    bool m_DefaultFBOInited = false;
};

namespace gles
{
// The framebuffer of the real device's current context (the shell's window code).
GfxFramebufferGLES& GetFramebufferGLES();
} // namespace gles
