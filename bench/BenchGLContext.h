#pragma once
// The window system of the OpenGL benchmarks: a surfaceless master context of their own
// (3.2 core, 32-bit colour, 24-bit depth, 8-bit stencil, double buffered), made and destroyed
// through the context layer, and a guard that silences the capability probe's output while
// a device is made.

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace benchgl
{
inline const std::int32_t kAttributes[] = {kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32,
                                    kCGLPFADepthSize,     24, kCGLPFAStencilSize, 8, kCGLPFADoubleBuffer, 0};

inline CGLContext* MakeContext(CGLContext* share)
{
    std::string error;
    CGLPixelFormat* format = CGLChoosePixelFormat(kAttributes, error);
    if (format == nullptr)
        return nullptr;
    CGLContext* context = CGLCreateContext(format, share, error);
    CGLDestroyPixelFormat(format);
    return context;
}

class WindowSystem : public IGLWindowSystem
{
public:
    void MakeMasterContext(GfxDeviceLevelGL) override
    {
        if (CGLContext* context = MakeContext(nullptr))
            AssignMasterGraphicsContextGL(new GraphicsContextGL{context});
    }
    void CleanupMasterContext(GraphicsContextGL* context) override
    {
        std::string error;
        CGLDestroyContext(context->context, error);
    }
    int GetDisplayCount() override { return 1; }
    std::unique_ptr<GLDisplayOutput> ActivateDisplayOutput(std::uint32_t) override { return nullptr; }
    void PreBlit() override {}
};

// The probe's extension list goes nowhere while the device is made.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_Saved = dup(1);
        if (std::FILE* null = std::fopen("/dev/null", "w"))
        {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_Saved, 1);
        close(m_Saved);
    }

private:
    int m_Saved = -1;
};
} // namespace benchgl
