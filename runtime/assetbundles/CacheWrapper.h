#pragma once
// The scripting interface of one cache value, which carries only the cache's handle: every
// function looks the handle up in the caching manager. An unknown handle hands back the
// invalid-operation exception "Cache is invalid." (except for the validity and index
// queries) and the neutral value. Main thread.

#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingExceptionsStandIn.h"

#include <cstdint>

bool Cache_IsValid(int handle);
bool Cache_IsReady(int handle, ScriptingExceptionOut& exception);
bool Cache_IsReadonly(int handle, ScriptingExceptionOut& exception);
core::string Cache_GetPath(int handle, ScriptingExceptionOut& exception);
int Cache_GetIndex(int handle);
std::int64_t Cache_GetSpaceFree(int handle, ScriptingExceptionOut& exception);
std::int64_t Cache_GetMaximumDiskSpaceAvailable(int handle, ScriptingExceptionOut& exception);
void Cache_SetMaximumDiskSpaceAvailable(int handle, std::int64_t bytes, ScriptingExceptionOut& exception);
std::int64_t Cache_GetCachingDiskSpaceUsed(int handle, ScriptingExceptionOut& exception);
int Cache_GetExpirationDelay(int handle, ScriptingExceptionOut& exception);
void Cache_SetExpirationDelay(int handle, int seconds, ScriptingExceptionOut& exception);
bool Cache_ClearCache(int handle, ScriptingExceptionOut& exception);
bool Cache_ClearCache_Expiration(int handle, int ageInSeconds, ScriptingExceptionOut& exception);
