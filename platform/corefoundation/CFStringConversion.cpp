/*
 * Converts by asking for the worst-case byte size, copying into a scratch buffer of that size and
 * assigning the text; a failed copy leaves the result empty.
 */
#include "platform/corefoundation/CFStringConversion.h"

#include "runtime/allocator/Allocation.h"

namespace
{
constexpr std::size_t kMaxStackScratch = 1999;
}

core::string CFStringToString(CFStringRef string, CFStringEncoding encoding)
{
    if (string == nullptr)
        return core::string();
    const CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), encoding);
    if (maximum < 0)
        return core::string();
    const std::size_t size = static_cast<std::size_t>(maximum) + 1;
    char stackBuffer[kMaxStackScratch];
    char* buffer = stackBuffer;
    // One byte more for the zero: a UTF-8 length of 666 needs 1999 bytes and stays on the stack,
    // while 667 needs 2002 and uses the temporary heap.
    if (size > kMaxStackScratch)
        buffer = static_cast<char*>(malloc_internal(size, 1, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__));
    core::string result;
    if (CFStringGetCString(string, buffer, static_cast<CFIndex>(size), encoding))
        result.assign(buffer);
    // Only a heap buffer is freed.
    if (buffer != stackBuffer)
        free_alloc_internal(buffer, kMemTempAlloc);
    return result;
}
