// Address-sanitizer builds only: the system's OpenGL drivers stay loaded until the process
// exits. A driver keeps some of its allocations only in its own globals; when the OpenGL
// library closes the driver (with the last display or context) those globals are unmapped,
// so the leak check at exit no longer scans them and reports the allocations as lost, with
// frames it can no longer name. Kept loaded, nothing is reported. Every other library is
// closed as asked, so the engine's own unloading behaves as in any other build.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "/dri/") != nullptr)
        return 0;
    return next(handle);
}
