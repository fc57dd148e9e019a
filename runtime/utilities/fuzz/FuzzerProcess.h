#pragma once
// What every fuzzer's process sets first, before the runtime starts (the memory manager
// builds its allocator set from the command line then):
// - the system allocator set: every block is a block of its own, which AddressSanitizer
//   watches exactly, and no heap maps and clears a fresh pool when an input frees its last
//   block, which made each input cost milliseconds;
// - a silent log without stack traces: damaged input logs on almost every run, and
//   formatting and printing it would cost more than the read itself;
// - a smaller quarantine of freed blocks than AddressSanitizer's default: with 256 MB
//   every input's blocks land on fresh pages, and the allocators' block registry makes
//   and frees its nodes for them anew; 16 MB still outlives every input many times;
// - scratch files in memory (/dev/shm where there is one): inputs that are files are
//   written anew for every run.
//
// Included by a fuzzer's own source only: it defines the sanitizer's options hook.

#include "runtime/logging/LogAssert.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/Argv.h"

#include <cstdarg>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace fuzzerprocess
{
inline bool DiscardLogEntry(LogType, const char*, va_list)
{
    return false;
}

inline void Prepare()
{
    static const char* const kArguments[] = {"fuzzer", "-systemallocator"};
    SetupArgv(2, kArguments);
    SetLogEntryHandler(DiscardLogEntry);
    SetStackTraceLogType(kStackTraceLogNone);
}

// A path of this process's own for the fuzzer's scratch file or folder.
inline core::string ScratchPath(const char* name)
{
    struct stat info;
    const bool shm = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode);
    const std::string path =
        std::string(shm ? "/dev/shm/" : "/tmp/") + "plenx-" + name + "-" + std::to_string(::getpid());
    return core::string(path.c_str());
}
} // namespace fuzzerprocess
