/*
 * Scripting entry points for a cache value that carries only an integer handle. Each call resolves
 * the handle through the caching manager's list on every use, so a cache that has been removed or
 * disposed is seen as invalid at once. FindCache sets the invalid-operation exception on a miss,
 * and the caller then returns false, 0 or an empty string. The validity and index queries look the
 * handle up without raising anything.
 */
#include "runtime/assetbundles/CacheWrapper.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"

namespace
{
Cache* FindCache(int handle, ScriptingExceptionOut& exception)
{
    // GetCacheByHandle is a linear scan of the manager's list, so each call costs one pass over
    // all caches.
    Cache* cache = GetCachingManager()->GetCacheByHandle(handle);
    if (cache == nullptr)
        exception = Scripting::CreateInvalidOperationException("Cache is invalid.");
    return cache;
}
} // namespace

bool Cache_IsValid(int handle)
{
    // Needs no exception slot: an unknown handle is just false.
    return GetCachingManager()->GetCacheByHandle(handle) != nullptr;
}

bool Cache_IsReady(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    // The && keeps IsReady from being called on a null cache; an invalid handle reads as not
    // ready.
    return cache != nullptr && cache->IsReady();
}

bool Cache_IsReadonly(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->GetReadOnly();
}

core::string Cache_GetPath(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    // An invalid handle yields an empty path as well as the exception.
    return cache != nullptr ? cache->GetPath() : core::string(kMemString);
}

int Cache_GetIndex(int handle)
{
    // An unknown handle gives -1 and no exception.
    return GetCachingManager()->GetCacheIndexByHandle(handle);
}

std::int64_t Cache_GetSpaceFree(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetSpaceFree() : 0;
}

std::int64_t Cache_GetMaximumDiskSpaceAvailable(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetMaximumDiskSpaceAvailable() : 0;
}

void Cache_SetMaximumDiskSpaceAvailable(int handle, std::int64_t bytes, ScriptingExceptionOut& exception)
{
    // The setter does nothing when the handle is unknown; the exception alone reports it.
    if (Cache* cache = FindCache(handle, exception))
        cache->SetMaximumDiskSpaceAvailable(bytes);
}

std::int64_t Cache_GetCachingDiskSpaceUsed(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetBytesUsed() : 0;
}

int Cache_GetExpirationDelay(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetExpirationDelay() : 0;
}

void Cache_SetExpirationDelay(int handle, int seconds, ScriptingExceptionOut& exception)
{
    if (Cache* cache = FindCache(handle, exception))
        cache->SetExpirationDelay(seconds);
}

bool Cache_ClearCache(int handle, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    // False means either that the handle is unknown (with the exception set) or that the cache
    // refused to clear.
    return cache != nullptr && cache->ClearCache();
}

bool Cache_ClearCache_Expiration(int handle, int ageInSeconds, ScriptingExceptionOut& exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->ClearCache(ageInSeconds);
}
