/*
 * Script-facing caching calls that take and return integer cache handles, resolving each handle
 * through the global caching manager on every call. Failures with a cause fill the exception out
 * parameter with an argument, out-of-range or invalid-operation exception and return -1, false or
 * nothing. An unknown path, and a missing default or current cache, only return -1 and set no
 * exception.
 */
#include "runtime/assetbundles/CachingManagerWrapper.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"

namespace
{
// Finds both caches of a move; null (with the exception) when either is unknown.
bool FindMovePair(int source, int target, Cache*& from, Cache*& to, ScriptingExceptionOut& exception)
{
    // The source is looked up first, so when both handles are unknown the exception names src.
    CachingManager& manager = *GetCachingManager();
    from = manager.GetCacheByHandle(source);
    if (from == nullptr)
    {
        exception = Scripting::CreateArgumentException("Cache src is invalid.");
        return false;
    }
    to = manager.GetCacheByHandle(target);
    if (to == nullptr)
    {
        exception = Scripting::CreateArgumentException("Cache dst is invalid.");
        return false;
    }
    return true;
}
} // namespace

int Caching_GetCacheHandleAt(int index, ScriptingExceptionOut& exception)
{
    // GetCacheAt gives null for an index with no cache, which is reported as out of range rather
    // than as a bad argument.
    Cache* cache = GetCachingManager()->GetCacheAt(index);
    if (cache == nullptr)
    {
        exception = Scripting::CreateOutOfRangeException("Invalid input cache index %d", index);
        return -1;
    }
    return cache->GetHandle();
}

int Caching_GetCacheHandleByPath(const core::string& path, ScriptingExceptionOut& exception)
{
    // An empty path is an argument error; a non-empty path that matches no cache is not, and only
    // returns -1.
    if (path.empty())
    {
        exception = Scripting::CreateArgumentException("Invalid empty input cache path.");
        return -1;
    }
    Cache* cache = GetCachingManager()->GetCacheByPath(path);
    return cache != nullptr ? cache->GetHandle() : -1;
}

bool Caching_RemoveCacheByHandle(int handle, ScriptingExceptionOut& exception)
{
    CachingManager& manager = *GetCachingManager();
    // Removal goes by position, so the handle is turned into an index first; a negative index
    // means no cache has that handle.
    const int index = manager.GetCacheIndexByHandle(handle);
    if (index < 0)
    {
        exception = Scripting::CreateInvalidOperationException("Input cache is invalid.");
        return false;
    }
    return manager.RemoveCacheAt(index);
}

void Caching_MoveCacheBeforeByHandle(int source, int target, ScriptingExceptionOut& exception)
{
    Cache* from = nullptr;
    Cache* to = nullptr;
    // Both handles are checked before the equality test, so moving a cache next to itself still
    // reports an unknown handle, while valid equal handles, such as 3 and 3, move nothing.
    if (FindMovePair(source, target, from, to, exception) && source != target)
        GetCachingManager()->MoveCacheBefore(*from, *to);
}

void Caching_MoveCacheAfterByHandle(int source, int target, ScriptingExceptionOut& exception)
{
    Cache* from = nullptr;
    Cache* to = nullptr;
    if (FindMovePair(source, target, from, to, exception) && source != target)
        GetCachingManager()->MoveCacheAfter(*from, *to);
}

int Caching_GetDefaultCacheHandle()
{
    Cache* cache = GetCachingManager()->GetDefaultCache();
    return cache != nullptr ? cache->GetHandle() : -1;
}

int Caching_GetCurrentCacheHandle()
{
    Cache* cache = GetCachingManager()->GetCurrentCache();
    return cache != nullptr ? cache->GetHandle() : -1;
}

void Caching_SetCurrentCacheByHandle(int handle, ScriptingExceptionOut& exception)
{
    CachingManager& manager = *GetCachingManager();
    Cache* cache = manager.GetCacheByHandle(handle);
    if (cache == nullptr)
    {
        exception = Scripting::CreateInvalidOperationException("The input cache is invalid.");
        return;
    }
    // A read-only cache can't become current; the message names its path so the caller can tell
    // which one.
    if (cache->GetReadOnly())
    {
        exception =
            Scripting::CreateInvalidOperationException("The input cache '%s' is readonly.", cache->GetPath().c_str());
        return;
    }
    manager.SetCurrentCache(cache);
}
