#pragma once
// OpenGL pixel formats and contexts over EGL from Mesa, taking the attribute lists the shell
// builds in the system's numbering (pairs of attribute and value or single flags, ended by
// 0). Contexts live on the EGL display of the player's X connection, or on the surfaceless
// platform when there is none (batch runs, tests without a server). A context draws into
// the window it is attached to, into an off-screen buffer of a size it is given, or, with
// neither, into nothing (a context that only owns shared objects). Every context asks for a
// core profile; the software-renderer attribute selects Mesa's software rasteriser.
// Errors are returned as texts of the system, for the caller to print. Main thread, except
// CGLSetCurrentContext and CGLFlushDrawable, which any thread may call for a context it
// alone uses.

#include <cstdint>
#include <string>

// The attributes the shell uses, in the system's numbering.
enum CGLPixelFormatAttribute : std::int32_t
{
    kCGLPFAAllRenderers = 1,
    kCGLPFADoubleBuffer = 5,
    kCGLPFAColorSize = 8,
    kCGLPFAAlphaSize = 11,
    kCGLPFADepthSize = 12,
    kCGLPFAStencilSize = 13,
    kCGLPFASampleBuffers = 55,
    kCGLPFASamples = 56,
    kCGLPFARendererID = 70,
    kCGLPFANoRecovery = 72,
    kCGLPFAAccelerated = 73,
    kCGLPFADisplayMask = 84,
    kCGLPFAOpenGLProfile = 99,
};
inline constexpr std::int32_t kCGLOGLPVersion_3_2_Core = 0x3200;
inline constexpr std::int32_t kCGLRendererGenericFloatID = 0x20400;

struct CGLPixelFormat;
struct CGLContext;

// What a pixel format asked for, as the configuration chosen for it gives it (tests).
struct CGLPixelFormatDescription
{
    int colorBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    bool doubleBuffer = false;
    bool softwareRenderer = false;
    int profile = 0;
};

// Null with the error text when no configuration matches or EGL cannot start.
CGLPixelFormat* CGLChoosePixelFormat(const std::int32_t* attributes, std::string& error);
void CGLDestroyPixelFormat(CGLPixelFormat* format);
CGLPixelFormatDescription CGLDescribePixelFormat(const CGLPixelFormat* format);

// A context of the format sharing its objects with share (null: none).
CGLContext* CGLCreateContext(const CGLPixelFormat* format, CGLContext* share, std::string& error);
// False with the error text when EGL refuses; the context is gone either way.
bool CGLDestroyContext(CGLContext* context, std::string& error);

// Draws into the X window from now on (its size follows the window).
[[nodiscard]] bool CGLAttachWindow(CGLContext* context, unsigned long window);
// Draws into an off-screen buffer of the size.
[[nodiscard]] bool CGLAttachOffscreen(CGLContext* context, int width, int height);
void CGLDetachDrawable(CGLContext* context);
bool CGLHasDrawable(const CGLContext* context);
// The size in pixels of the context's drawable; false (0 x 0) without one.
bool CGLGetDrawableSize(const CGLContext* context, int& width, int& height);

// Makes the context current on the calling thread (null: none); false when EGL refuses,
// with the refusal kept for CGLGetLastError.
bool CGLSetCurrentContext(CGLContext* context);
// The error of the calling thread's last failed CGLSetCurrentContext (0 after a success),
// and its text ("EGL_BAD_ACCESS", ...; "unknown error 0x%04x" for a value EGL does not name).
int CGLGetLastError();
const char* CGLErrorString(int error);
CGLContext* CGLGetCurrentContext();
// The interval takes effect on the context's drawable; kept for a drawable attached later.
void CGLSetSwapInterval(CGLContext* context, int interval);
int CGLGetSwapInterval(const CGLContext* context);
// Presents the back buffer of a double-buffered drawable (the context must be current).
bool CGLFlushDrawable(CGLContext* context);

// The EGL display and the context and surface handles, for the benchmarks' bare loop.
void* CGLGetEGLDisplay();
void* CGLGetEGLContext(const CGLContext* context);
void* CGLGetEGLSurface(const CGLContext* context);
// Drops the EGL display (after every context is destroyed); the next format starts anew,
// on the connection that exists then.
void CGLTerminate();
