/*
 * Implements the CGL-style pixel format and context calls on EGL. The first CGLChoosePixelFormat
 * starts one process-wide EGL display: on X11 when the toolkit has a display and the client
 * supports that platform, otherwise on Mesa's surfaceless platform. The display lasts until
 * CGLTerminate. A format keeps a chosen EGLConfig and a description of it, and a context made from
 * a format keeps that config, at most one surface (window or pbuffer) and its swap interval. The
 * current context and the last error are kept per thread, and a context can be created only after
 * a format has started the display.
 */
#include "platform/cgl/CGLContext.h"

#include "platform/appkit/ToolkitDisplay.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The description holds the requested values, except depth and stencil, which are replaced by
// those of the chosen config.
struct CGLPixelFormat
{
    EGLConfig config = nullptr;
    CGLPixelFormatDescription description;
};

// surface is EGL_NO_SURFACE while the context has no drawable, and swapInterval is kept so it can
// be applied again to each new surface. doubleBuffer picks the render buffer for window surfaces.
struct CGLContext
{
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    int swapInterval = 1;
    bool doubleBuffer = false;
};

namespace
{
// s_Display is set only after initialisation and API binding both succeed. A null s_NativeDisplay
// means the surfaceless platform, on which window surfaces are refused.
EGLDisplay s_Display = EGL_NO_DISPLAY;
void* s_NativeDisplay = nullptr;
// t_Current tracks only what CGLSetCurrentContext made current on this thread, not direct EGL
// calls.
thread_local CGLContext* t_Current = nullptr;
thread_local int t_LastError = 0;

// Reads eglGetError when called, so it has to run right after the failing call and before any
// other EGL call. Text longer than 95 characters is cut.
std::string EGLErrorText(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

// Matches whole space-separated names only. For example, when searching "EGL_KHR_platform_x11" in
// "EGL_KHR_platform_x11_ext EGL_KHR_platform_x11", the first hit is skipped because '_' follows it
// and the second is accepted. The search restarts one character past each hit.
bool HasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
            return true;
    return false;
}

// Returns the cached display without touching error. A failed start caches nothing, so the next
// call tries again.
EGLDisplay GetDisplay(std::string& error)
{
    if (s_Display != EGL_NO_DISPLAY)
        return s_Display;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
    {
        error = "eglGetPlatformDisplayEXT is not available";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    void* native = ToolkitGetDisplay();
    // X11 is tried only when both the toolkit display and the client extension exist.
    if (native != nullptr && HasExtension(clientExtensions, "EGL_KHR_platform_x11"))
        display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, native, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        // native is cleared so the surfaceless fallback is recorded as having no windows.
        native = nullptr;
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
    {
        error = EGLErrorText("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        error = EGLErrorText("eglBindAPI");
        // The display is terminated so that a failed bind leaves nothing initialised.
        eglTerminate(display);
        return EGL_NO_DISPLAY;
    }
    s_Display = display;
    s_NativeDisplay = native;
    return s_Display;
}
} // namespace

// Attributes that carry a value consume it with *++a.
CGLPixelFormat* CGLChoosePixelFormat(const std::int32_t* attributes, std::string& error)
{
    error.clear();
    if (attributes == nullptr)
    {
        error = "no attributes";
        return nullptr;
    }
    CGLPixelFormatDescription wanted;
    for (const std::int32_t* a = attributes; *a != 0; ++a)
    {
        switch (*a)
        {
        case kCGLPFAOpenGLProfile: wanted.profile = *++a; break;
        case kCGLPFAColorSize: wanted.colorBits = *++a; break;
        case kCGLPFADepthSize: wanted.depthBits = *++a; break;
        case kCGLPFAStencilSize: wanted.stencilBits = *++a; break;
        // Any renderer ID other than the generic float one clears the software flag.
        case kCGLPFARendererID: wanted.softwareRenderer = *++a == kCGLRendererGenericFloatID; break;
        case kCGLPFADisplayMask:
        case kCGLPFAAlphaSize:
        case kCGLPFASampleBuffers:
        // These values are consumed and ignored.
        case kCGLPFASamples: ++a; break;
        case kCGLPFADoubleBuffer: wanted.doubleBuffer = true; break;
        default: break; // flags without a value
        }
        // Stops when the word just consumed is 0, so a value-taking attribute at the end of the
        // list cannot make ++a step past the terminator.
        if (*a == 0)
            break;
    }
    // Mesa picks its software rasteriser for the whole process from the environment, read
    // when the EGL display starts.
    if (wanted.softwareRenderer && s_Display == EGL_NO_DISPLAY)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EGLDisplay display = GetDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;

    // The colour size counts all channels with alpha as the system counts it: 32 is
    // 8 bits per channel, 16 is 5-6-5, below that 8 bits per channel is asked anyway.
    const int channel = wanted.colorBits == 16 ? 5 : 8;
    // Window surfaces are requested only on X11, and pbuffers always, so off-screen attaching
    // works on both platforms.
    const EGLint surfaceType = (s_NativeDisplay != nullptr ? EGL_WINDOW_BIT : 0) | EGL_PBUFFER_BIT;
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       surfaceType,
                                       EGL_RED_SIZE,
                                       channel,
                                       EGL_GREEN_SIZE,
                                       wanted.colorBits == 16 ? 6 : 8,
                                       EGL_BLUE_SIZE,
                                       channel,
                                       EGL_DEPTH_SIZE,
                                       wanted.depthBits,
                                       EGL_STENCIL_SIZE,
                                       wanted.stencilBits,
                                       EGL_NONE};
    // Only the first 64 matching configs are considered.
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, configs, 64, &count) || count == 0)
    {
        error = count == 0 ? "no pixel format matches the attributes" : EGLErrorText("eglChooseConfig");
        return nullptr;
    }
    // EGL sorts larger buffers first; the closest depth and stencil to what was asked win.
    EGLConfig best = configs[0];
    // Depth and stencil are minimums for eglChooseConfig, so the differences are never negative,
    // and each sample costs 64 to avoid multisampled configs. With 24/8 requested: 24/8 with no
    // samples scores 0, 32/8 scores 32, and 24/8 with 4 samples scores 256. Ties keep the earlier
    // config.
    int bestScore = 1 << 30;
    for (EGLint i = 0; i < count; ++i)
    {
        EGLint depth = 0;
        EGLint stencil = 0;
        EGLint samples = 0;
        eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depth);
        eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &stencil);
        eglGetConfigAttrib(display, configs[i], EGL_SAMPLES, &samples);
        const int score = (depth - wanted.depthBits) * 4 + (stencil - wanted.stencilBits) * 2 + samples * 64;
        if (score < bestScore)
        {
            bestScore = score;
            best = configs[i];
        }
    }
    // The caller frees the format with CGLDestroyPixelFormat.
    CGLPixelFormat* format = new CGLPixelFormat;
    format->config = best;
    format->description = wanted;
    EGLint value = 0;
    eglGetConfigAttrib(display, best, EGL_DEPTH_SIZE, &value);
    // The reported depth and stencil are the config's actual sizes, while colour and the flags
    // stay as asked.
    format->description.depthBits = value;
    eglGetConfigAttrib(display, best, EGL_STENCIL_SIZE, &value);
    format->description.stencilBits = value;
    return format;
}

void CGLDestroyPixelFormat(CGLPixelFormat* format)
{
    delete format;
}

CGLPixelFormatDescription CGLDescribePixelFormat(const CGLPixelFormat* format)
{
    // A null format gives an all-zero description.
    return format != nullptr ? format->description : CGLPixelFormatDescription();
}

CGLContext* CGLCreateContext(const CGLPixelFormat* format, CGLContext* share, std::string& error)
{
    error.clear();
    if (format == nullptr || s_Display == EGL_NO_DISPLAY)
    {
        error = "no pixel format";
        return nullptr;
    }
    // Every context is OpenGL 3.2 core, whatever profile the format asked for.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        2,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(s_Display, format->config,
                                          share != nullptr ? share->context : EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        error = EGLErrorText("eglCreateContext");
        return nullptr;
    }
    // The new context has no surface and draws nowhere until a window or pbuffer is attached.
    CGLContext* result = new CGLContext;
    result->context = context;
    result->config = format->config;
    result->doubleBuffer = format->description.doubleBuffer;
    return result;
}

bool CGLDestroyContext(CGLContext* context, std::string& error)
{
    error.clear();
    if (context == nullptr)
        return true;
    // The context is released on this thread and its surface destroyed before the context itself.
    // The object is freed even when EGL refuses.
    if (t_Current == context)
        CGLSetCurrentContext(nullptr);
    CGLDetachDrawable(context);
    const bool ok = s_Display != EGL_NO_DISPLAY && eglDestroyContext(s_Display, context->context);
    if (!ok)
        error = EGLErrorText("eglDestroyContext");
    delete context;
    return ok;
}

namespace
{
// Takes the freshly created surface. EGL_NO_SURFACE (creation failed) returns false and leaves the
// old drawable in place.
bool InstallSurface(CGLContext* context, EGLSurface surface)
{
    if (surface == EGL_NO_SURFACE)
        return false;
    const bool wasCurrent = t_Current == context;
    CGLDetachDrawable(context);
    context->surface = surface;
    // A context that was current is bound again, now with the new surface.
    if (wasCurrent)
        CGLSetCurrentContext(context);
    // The swap interval belongs to the surface, so the stored value is applied again.
    CGLSetSwapInterval(context, context->swapInterval);
    return true;
}
} // namespace

bool CGLAttachWindow(CGLContext* context, unsigned long window)
{
    // Needs the X11 display and a nonzero window ID.
    if (context == nullptr || s_Display == EGL_NO_DISPLAY || s_NativeDisplay == nullptr || window == 0)
        return false;
    const EGLint attributes[] = {EGL_RENDER_BUFFER, context->doubleBuffer ? EGL_BACK_BUFFER : EGL_SINGLE_BUFFER,
                                 EGL_NONE};
    EGLNativeWindowType native = static_cast<EGLNativeWindowType>(window);
    return InstallSurface(context, eglCreateWindowSurface(s_Display, context->config, native, attributes));
}

bool CGLAttachOffscreen(CGLContext* context, int width, int height)
{
    if (context == nullptr || s_Display == EGL_NO_DISPLAY || width <= 0 || height <= 0)
        return false;
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    return InstallSurface(context, eglCreatePbufferSurface(s_Display, context->config, attributes));
}

void CGLDetachDrawable(CGLContext* context)
{
    if (context == nullptr || context->surface == EGL_NO_SURFACE)
        return;
    // The context stays current, without a surface, before its surface is destroyed.
    if (t_Current == context)
        eglMakeCurrent(s_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context);
    eglDestroySurface(s_Display, context->surface);
    context->surface = EGL_NO_SURFACE;
}

bool CGLHasDrawable(const CGLContext* context)
{
    return context != nullptr && context->surface != EGL_NO_SURFACE;
}

bool CGLGetDrawableSize(const CGLContext* context, int& width, int& height)
{
    // The outputs are zeroed first, so every failure reports 0 x 0.
    width = height = 0;
    if (context == nullptr || context->surface == EGL_NO_SURFACE || s_Display == EGL_NO_DISPLAY)
        return false;
    EGLint w = 0;
    EGLint h = 0;
    if (!eglQuerySurface(s_Display, context->surface, EGL_WIDTH, &w) ||
        !eglQuerySurface(s_Display, context->surface, EGL_HEIGHT, &h))
        return false;
    width = w;
    height = h;
    return true;
}

bool CGLSetCurrentContext(CGLContext* context)
{
    if (s_Display == EGL_NO_DISPLAY)
    {
        t_Current = nullptr;
        t_LastError = context == nullptr ? 0 : EGL_NOT_INITIALIZED;
        // Without a display, releasing succeeds with no error, while binding a context fails with
        // EGL_NOT_INITIALIZED.
        return context == nullptr;
    }
    const bool ok = context == nullptr
                        ? eglMakeCurrent(s_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)
                        : eglMakeCurrent(s_Display, context->surface, context->surface, context->context);
    t_LastError = ok ? 0 : eglGetError();
    // On failure the previous current context stays recorded.
    if (ok)
        t_Current = context;
    return ok;
}

int CGLGetLastError()
{
    return t_LastError;
}

const char* CGLErrorString(int error)
{
    switch (error)
    {
    case 0:
    // 0 is accepted too, since CGLGetLastError reports 0 after a success.
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: break;
    }
    // Per-thread buffer: the text stays valid until the same thread asks for another unknown
    // value.
    static thread_local char text[32];
    std::snprintf(text, sizeof(text), "unknown error 0x%04x", static_cast<unsigned>(error));
    return text;
}

CGLContext* CGLGetCurrentContext()
{
    return t_Current;
}

void CGLSetSwapInterval(CGLContext* context, int interval)
{
    if (context == nullptr)
        return;
    // Negative intervals become 0, for example -1 gives 0.
    context->swapInterval = interval < 0 ? 0 : interval;
    if (context->surface == EGL_NO_SURFACE)
        return;
    CGLContext* previous = t_Current;
    // eglSwapInterval acts on the current surface, so this context is made current for the call
    // and the previous one (possibly none) is restored afterwards.
    if (previous != context)
        CGLSetCurrentContext(context);
    eglSwapInterval(s_Display, context->swapInterval);
    if (previous != context)
        CGLSetCurrentContext(previous);
}

int CGLGetSwapInterval(const CGLContext* context)
{
    return context != nullptr ? context->swapInterval : 0;
}

bool CGLFlushDrawable(CGLContext* context)
{
    if (context == nullptr || context->surface == EGL_NO_SURFACE)
        return false;
    return eglSwapBuffers(s_Display, context->surface);
}

void* CGLGetEGLDisplay()
{
    return s_Display;
}

void* CGLGetEGLContext(const CGLContext* context)
{
    return context != nullptr ? context->context : nullptr;
}

void* CGLGetEGLSurface(const CGLContext* context)
{
    return context != nullptr ? context->surface : nullptr;
}

void CGLTerminate()
{
    if (s_Display == EGL_NO_DISPLAY)
        return;
    // Releases the calling thread's context before terminating. The cleared statics let the next
    // format start a new display, possibly on another platform.
    eglMakeCurrent(s_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_Current = nullptr;
    eglTerminate(s_Display);
    s_Display = EGL_NO_DISPLAY;
    s_NativeDisplay = nullptr;
}
