#pragma once
// The OpenGL device of the Mesa benchmarks: a surfaceless master context made by a window
// system of the benchmark's own, a 1920 x 1080 off-screen window context, and the device
// of one threading mode over them (one session at a time, remade when another mode is
// asked for). GetSession skips the benchmark with the reason when no context can be made.
#include "bench/BenchEngine.h"
#include "bench/BenchGLContext.h"
#include "platform/cgl/CGLContext.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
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
inline constexpr int kWindowWidth = 1920;
inline constexpr int kWindowHeight = 1080;


// The device of one threading mode with its window context; one session at a time. With
// registerClasses, the session also starts the object model with the classes it registers
// (and ends it with the session).
struct Session
{
    explicit Session(GfxThreadingMode threading, void (*registerClasses)() = nullptr)
        : mode(threading), objectModel(registerClasses != nullptr)
    {
        RuntimeInitialize();
        if (objectModel)
        {
            registerClasses();
            bench::InitializeTypes();
        }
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
        if (context == nullptr || !CGLAttachOffscreen(context, kWindowWidth, kWindowHeight))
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
        if (objectModel)
        {
            MessageHandler::Get().Cleanup();
            TypeManager::Get().CleanupAllTypes();
        }
        RuntimeCleanup();
    }
    GfxDeviceGLES& Real() { return static_cast<GfxDeviceGLES&>(GetRealGfxDevice()); }

    GfxThreadingMode mode;
    bool objectModel;
    WindowSystem windowSystem;
    GfxDevice* device = nullptr;
    GraphicsContextGL* window = nullptr;
    bool ready = false;
};

inline std::unique_ptr<Session> s_Session;

inline Session* GetSession(benchmark::State& state, GfxThreadingMode mode, void (*registerClasses)() = nullptr)
{
    if (s_Session == nullptr || s_Session->mode != mode)
    {
        s_Session.reset();
        s_Session = std::make_unique<Session>(mode, registerClasses);
    }
    if (!s_Session->ready)
    {
        state.SkipWithError("no OpenGL context or device could be made");
        return nullptr;
    }
    return s_Session.get();
}

// Ends the session (the benchmark registered last calls it, before the process's statics go).
inline void EndSession()
{
    s_Session.reset();
}
} // namespace benchgl
