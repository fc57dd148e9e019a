#pragma once
// The scripting interface of the caching manager, by cache handles. Failures hand back the
// managed exception through the out parameter and return the neutral value. Main thread.

#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingExceptionsStandIn.h"

int Caching_GetCacheHandleAt(int index, ScriptingExceptionOut& exception);
int Caching_GetCacheHandleByPath(const core::string& path, ScriptingExceptionOut& exception);
bool Caching_RemoveCacheByHandle(int handle, ScriptingExceptionOut& exception);
void Caching_MoveCacheBeforeByHandle(int source, int target, ScriptingExceptionOut& exception);
void Caching_MoveCacheAfterByHandle(int source, int target, ScriptingExceptionOut& exception);
int Caching_GetDefaultCacheHandle();
int Caching_GetCurrentCacheHandle();
void Caching_SetCurrentCacheByHandle(int handle, ScriptingExceptionOut& exception);
