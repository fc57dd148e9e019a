#pragma once
// The OpenGL device on Mesa for the benchmarks: a surfaceless master context made by a window
// system of the benchmark's own, an off-screen window context of the asked size, and the
// engine's device in a threading mode (the device itself, or the client whose render thread
// drives it). One session at a time; the last one must go before the process's statics.

#include "bench/BenchGLContext.h"
#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace benchgl
{
// The device of one threading mode with its window context; one session at a time.
// What a benchmark adds to the runtime of its sessions (after its start, before its end).
struct SessionHooks
{
    void (*afterRuntimeStart)() = nullptr;
    void (*beforeRuntimeEnd)() = nullptr;
};

struct Session
{
    Session(GfxThreadingMode threading, int width, int height, const SessionHooks& sessionHooks)
        : mode(threading), hooks(sessionHooks)
    {
        RuntimeInitialize();
        if (hooks.afterRuntimeStart != nullptr)
            hooks.afterRuntimeStart();
        SetIGLWindowSystem(&windowSystem);
        TextureIdMap::Initialize();
        GetGraphicsCapsSystemQueries().operatingSystemNumeric = [] { return 101300; };
        SetGfxThreadingMode(mode);
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
        RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, CreateGLESGfxDevice, true);
        {
            QuietStdout quiet;
            device = mode == kGfxThreadingModeDirect ? CreateGLESGfxDevice(kGfxRendererOpenGLCore)
                                                     : CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        }
        if (device == nullptr)
            return;
        SetGfxDevice(device);
        if (mode == kGfxThreadingModeDirect)
            SetRealGfxDevice(device);
        GraphicsContextGL* master = GetMasterGraphicsContext();
        CGLContext* context = MakeContext(master->context);
        if (context == nullptr || !CGLAttachOffscreen(context, width, height))
            return;
        window = new GraphicsContextGL{context};
        SetMainGraphicsContext(window);
        ActivateGraphicsContext(window, false, 0);
        device->SetDisplayTarget(0);
        ready = true;
    }
    ~Session()
    {
        if (device != nullptr)
        {
            plx_delete(device, kMemGfxDevice);
            SetRealGfxDevice(nullptr);
            SetGfxDevice(nullptr);
        }
        if (window != nullptr)
            DestroyContextGL(window);
        SetMainGraphicsContext(nullptr);
        CleanupMasterContext();
        TextureIdMap::Cleanup();
        SetIGLWindowSystem(nullptr);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        if (hooks.beforeRuntimeEnd != nullptr)
            hooks.beforeRuntimeEnd();
        RuntimeCleanup();
    }
    GfxDeviceGLES& Real() { return static_cast<GfxDeviceGLES&>(GetRealGfxDevice()); }

    GfxThreadingMode mode;
    SessionHooks hooks;
    WindowSystem windowSystem;
    GfxDevice* device = nullptr;
    GraphicsContextGL* window = nullptr;
    bool ready = false;
};

// The session of the mode (made anew when the mode changes), or null with the reason given
// to the benchmark.
inline std::unique_ptr<Session>& CurrentSession()
{
    static std::unique_ptr<Session> s_Session;
    return s_Session;
}

inline Session* GetSession(benchmark::State& state, GfxThreadingMode mode, int width, int height,
                           const SessionHooks& hooks = SessionHooks())
{
    std::unique_ptr<Session>& s_Session = CurrentSession();
    if (s_Session == nullptr || s_Session->mode != mode)
    {
        s_Session.reset();
        s_Session = std::make_unique<Session>(mode, width, height, hooks);
    }
    if (!s_Session->ready)
    {
        state.SkipWithError("no OpenGL context or device could be made");
        return nullptr;
    }
    return s_Session.get();
}

// Registered last in each benchmark file: the session goes before the process's statics.
inline void EndSessions(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    CurrentSession().reset();
}
} // namespace benchgl
