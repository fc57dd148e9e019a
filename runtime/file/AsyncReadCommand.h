#pragma once
// One read request: size bytes of the file at offset into buffer. The client owns the
// command and keeps it alive and unchanged from its request until its status has left
// kInProgress; it must not be requested again meanwhile, and at most one thread waits
// for it at a time. A finished command may be filled and requested again.

#include "runtime/containers/String.h"
#include "runtime/threads/PlatformSemaphore.h"

#include <atomic>
#include <cstdint>

struct AsyncReadCommand
{
    enum Status : std::int32_t
    {
        kCompleted = 0,  // every byte was read into buffer
        kInProgress = 1, // queued for the reading thread or being read
        kFailed = 2,     // the file could not be opened, or fewer bytes were read
        kNotStarted = 3, // never requested
    };

    AsyncReadCommand() : fileName(kMemString) { doneSignal.Create(); }
    ~AsyncReadCommand() { doneSignal.Destroy(); }
    AsyncReadCommand(const AsyncReadCommand&) = delete;
    AsyncReadCommand& operator=(const AsyncReadCommand&) = delete;

    core::string fileName; // as File::Open accepts it
    void* buffer = nullptr; // at least size bytes, the client's
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::atomic<Status> status{kNotStarted};
    void* userData = nullptr; // the client's
    bool hasWaiter = false;   // under the manager's queue mutex
    PlatformSemaphore doneSignal;
};
