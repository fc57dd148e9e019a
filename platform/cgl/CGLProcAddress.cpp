#include "platform/cgl/CGLProcAddress.h"

#include <EGL/egl.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
std::atomic<CGLProcLookup> s_CoreLookup{nullptr};
std::atomic<CGLProcLookup> s_Lookup{nullptr};

// The program's own global scope: what it links, preloaded objects first, so that a driver
// shim or a call tracer interposes on the table as on a direct call. Searching it walks
// every loaded object, so it is asked first only when something is preloaded; otherwise
// the GL library answers directly and the scope only for names the library lacks.
void* ProgramScope()
{
    static void* s_Program = dlopen(nullptr, RTLD_LAZY | RTLD_LOCAL);
    return s_Program;
}

bool HasPreloadedObjects()
{
    static const bool s_Preloaded = []
    {
        const char* preload = std::getenv("LD_PRELOAD");
        return preload != nullptr && *preload != 0;
    }();
    return s_Preloaded;
}

void* OpenGLLibrary()
{
    static void* s_Library = []
    {
        void* library = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        return library;
    }();
    return s_Library;
}
} // namespace

void* CGLSystemGetProcAddressCore(const char* name)
{
    if (name == nullptr)
        return nullptr;
    void* program = ProgramScope();
    void* library = OpenGLLibrary();
    if (HasPreloadedObjects() && program != nullptr)
        if (void* address = dlsym(program, name))
            return address;
    if (library != nullptr)
        if (void* address = dlsym(library, name))
            return address;
    return program != nullptr && !HasPreloadedObjects() ? dlsym(program, name) : nullptr;
}

void* CGLSystemGetProcAddress(const char* name)
{
    return name != nullptr ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

void* CGLGetProcAddressCore(const char* name)
{
    const CGLProcLookup lookup = s_CoreLookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(name) : CGLSystemGetProcAddressCore(name);
}

void* CGLGetProcAddress(const char* name)
{
    const CGLProcLookup lookup = s_Lookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(name) : CGLSystemGetProcAddress(name);
}

CGLProcLookup CGLSetCoreProcLookup(CGLProcLookup lookup)
{
    return s_CoreLookup.exchange(lookup, std::memory_order_acq_rel);
}

CGLProcLookup CGLSetProcLookup(CGLProcLookup lookup)
{
    return s_Lookup.exchange(lookup, std::memory_order_acq_rel);
}
