#pragma once
// Stand-in for the asynchronous read service of the virtual file system: read commands
// that are performed synchronously on the calling thread, under one lock, through a small
// cache of open file handles. The cached readers of serialized files read their blocks
// through it; it is replaced by the real service when that lands.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

enum AsyncReadCommandStatus : std::int32_t
{
    kReadCommandDone = 0,
    kReadCommandInProgress = 1,
    kReadCommandFailed = 2,
    kReadCommandNeverRequested = 3,
};

// One read request: size bytes of the file at offset into buffer.
struct AsyncReadCommand
{
    core::string fileName;
    void* buffer = nullptr;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    AsyncReadCommandStatus status = kReadCommandNeverRequested;
};

// Performs the read at once: status kReadCommandDone when every byte was read, else
// kReadCommandFailed (the bytes that could be read are in the buffer).
void SyncReadRequest(AsyncReadCommand* command);
// Returns when the command is not in progress (at once: every read here is synchronous).
void AsyncReadWaitDone(AsyncReadCommand* command);
// Closes the cached handle of the file, if there is one.
void AsyncReadForceCloseFile(const core::string& path);
