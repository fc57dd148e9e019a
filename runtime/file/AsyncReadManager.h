#pragma once
// Reads byte ranges of files on one background thread, "AsyncReadManager", so that the
// main thread and the loading thread do not block on disk: a client fills a command,
// requests it and later waits for it or polls its status. Blocking reads on the caller's
// own thread go through the same manager, so both kinds share one cache of open files
// (OpenFileCache). Commands are read in the order of their requests.
//
// There is one manager per process, made by the engine start and destroyed at shut-down
// after every client has finished; a command still queued then is read before the
// reading thread stops, so no waiter is left hanging.

#include "runtime/file/AsyncReadCommand.h"

class AsyncReadManagerThreaded;

void InitializeAsyncReadManager();
void CleanupAsyncReadManager();
AsyncReadManagerThreaded* GetAsyncReadManager();

// Forwarded to the one manager, which must exist.
void AsyncReadRequest(AsyncReadCommand* command);
void AsyncReadWaitDone(AsyncReadCommand* command);
void SyncReadRequest(AsyncReadCommand* command);
void AsyncReadForceCloseFile(const core::string& path);
void AsyncReadForceCloseAllFiles();
