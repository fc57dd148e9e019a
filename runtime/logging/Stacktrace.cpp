#include "runtime/logging/Stacktrace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace
{
const char kUnknown[] = "???";
const char kManagedMarker[] = "[Mono JITed code]";
constexpr int kFrameNumberColumn = 4;
constexpr int kImageColumn = 35;

std::atomic<ManagedFrameLookup> gManagedFrameLookup{nullptr};

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The description of one frame in the engine's layout.
void DescribeFrame(int index, void* address, core::string& line)
{
    Dl_info info = {};
    const bool found = dladdr(address, &info) != 0;
    const char* image = found && info.dli_fname != nullptr && info.dli_fname[0] != '\0' ? BaseName(info.dli_fname)
                                                                                        : kUnknown;
    char prefix[256];
    std::snprintf(prefix, sizeof(prefix), "%-*d%-*s 0x%016" PRIxPTR " ", kFrameNumberColumn, index, kImageColumn,
                  image, reinterpret_cast<std::uintptr_t>(address));
    line.assign(prefix);

    if (!found || info.dli_sname == nullptr || info.dli_saddr == nullptr)
    {
        line.append(kUnknown);
        return;
    }
    int status = -1;
    // The demangler allocates with the C heap; it is released right here.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    line.append(status == 0 && demangled != nullptr ? demangled : info.dli_sname);
    std::free(demangled);
    char offset[32];
    // The offset is decimal: an address 0x1010 inside a symbol starting at 0x1000 gives " + 16".
    std::snprintf(offset, sizeof(offset), " + %" PRIuPTR,
                  reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
    line.append(offset);
}
} // namespace

void StringifyPosixBacktrace(void* const* frames, int count, int skip, core::string& out)
{
    if (frames == nullptr || count <= 0)
        return;
    core::string line(kMemTempAlloc);
    for (int i = 0; i < count; ++i)
    {
        if (skip > 0)
        {
            --skip;
            continue;
        }
        // Frames keep their index in the array, so with skip 2 the first line printed is numbered
        // 2.
        DescribeFrame(i, frames[i], line);
        const ManagedFrameLookup lookup = gManagedFrameLookup.load(std::memory_order_acquire);
        if (line.size() >= 3 && line.find(kUnknown) != core::string::npos && lookup != nullptr)
        {
            if (const char* managed = lookup(frames[i]))
            {
                // Room for the marker padded to 35 characters plus its terminator.
                char marker[kImageColumn + 1];
                std::snprintf(marker, sizeof(marker), "%-*s", kImageColumn, kManagedMarker);
                // Only the frame-number column is kept. The padded marker then fills the image
                // column, and the managed name replaces the address and symbol.
                line.resize(kFrameNumberColumn);
                line.append(marker);
                line.append(managed);
            }
        }
        out.append(line);
        out.push_back('\n');
    }
}

core::string GetStacktrace(int skip)
{
    void* frames[kMaxStacktraceFrames];
    // The captured frames include GetStacktrace itself; skip lets callers drop it and their own
    // frames.
    const int count = backtrace(frames, kMaxStacktraceFrames);
    core::string text(kMemString);
    StringifyPosixBacktrace(frames, count, skip, text);
    return text;
}

void SetManagedFrameLookup(ManagedFrameLookup lookup)
{
    gManagedFrameLookup.store(lookup, std::memory_order_release);
}

void InitializeStackWalker()
{
}

void CleanupStackWalker()
{
}
