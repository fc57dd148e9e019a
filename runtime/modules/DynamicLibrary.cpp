/*
 * Wraps dlopen and dlsym behind a map from path string to handle, so a second load of the same
 * path returns the stored handle without calling dlopen again. Symbol lookup clears and then reads
 * dlerror around dlsym to tell a failed lookup apart and log it. LoadAndLookupSymbols combines the
 * two over a null-ended argument list. Unloading closes a handle only if it is in the map, then
 * drops its entry.
 */
#include "runtime/modules/DynamicLibrary.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstdarg>
#include <dlfcn.h>
#include <functional>
#include <map>

namespace
{
typedef std::map<core::string, void*, std::less<core::string>,
                 stl_allocator<std::pair<const core::string, void*>, kMemManagerId>>
    LoadedLibraries;

// Freed at shut-down without closing the libraries: code of other modules may still run
// from them until the process ends.
RuntimeStatic<LoadedLibraries> gLoaded(kMemManager, 16, "DynamicLibrary", "Loaded");

// The map is created on first use, so loading works before any explicit initialization.
LoadedLibraries& GetLoaded()
{
    if (gLoaded.IsNull())
        gLoaded.Initialize();
    return *gLoaded;
}
} // namespace

void* LoadDynamicLibrary(const char* path, bool globalSymbols)
{
    LoadedLibraries& loaded = GetLoaded();
    const core::string key(path, kMemManager);
    // The key is the exact path string, so two different spellings of the same file get separate
    // entries.
    LoadedLibraries::iterator found = loaded.find(key);
    if (found != loaded.end())
        return found->second;
    void* handle = dlopen(path, RTLD_NOW | (globalSymbols ? RTLD_GLOBAL : RTLD_LOCAL));
    // A failed open is not stored, so a later call with the same path tries to open it again.
    if (handle != nullptr)
        loaded.insert(std::make_pair(key, handle));
    return handle;
}

void* LookupSymbol(void* handle, const char* name)
{
    // Clears any earlier error so that the value read after dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(handle, name);
    const char* error = dlerror();
    // A null address is treated as a failure even when the loader reports no error, and the log
    // then says "not found".
    if (symbol != nullptr && error == nullptr)
        return symbol;
    DebugStringToFile(Format("Could not load symbol %s : %s\n", name, error != nullptr ? error : "not found"), 0, "",
                      199, kLogFlagError);
    return symbol;
}

bool LoadAndLookupSymbols(const char* path, ...)
{
    void* handle = LoadDynamicLibrary(path, false);
    if (handle == nullptr)
        return false;
    va_list pairs;
    va_start(pairs, path);
    bool all = true;
    // The arguments are read as pairs, a name followed by its destination; the loop ends at the
    // first null name.
    while (const char* name = va_arg(pairs, const char*))
    {
        void** address = va_arg(pairs, void**);
        *address = LookupSymbol(handle, name);
        if (*address == nullptr)
        {
            all = false;
            // Pairs after the first missing symbol are not read, and their destinations keep their
            // old values.
            break;
        }
    }
    va_end(pairs);
    return all;
}

void UnloadDynamicLibrary(void* handle)
{
    // Nothing to close if the map was never created or the handle is null; handles that are not in
    // the map are also ignored.
    if (handle == nullptr || gLoaded.IsNull())
        return;
    for (LoadedLibraries::iterator it = gLoaded->begin(); it != gLoaded->end(); ++it)
    {
        if (it->second == handle)
        {
            dlclose(handle);
            // The entry is erased after dlclose, and the function returns at once because the
            // erased iterator can no longer be advanced.
            gLoaded->erase(it);
            return;
        }
    }
}
