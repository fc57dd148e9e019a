/*
 * Builds the "PPtr<name>" text of each reference class once, preferring the shared common-string
 * copy over the class's own buffer, and logs references that name an object of the wrong class.
 */
#include "runtime/baseclasses/PPtr.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/CommonStringTable.h"

#include <cstdio>
#include <cstring>

namespace
{
Mutex& GetPPtrNameMutex()
{
    static Mutex s_Mutex;
    return s_Mutex;
}

const char* FindCommonText(const char* text)
{
    if (const CommonStringTable* table = GetCommonStringTable())
        return table->FindCommonString(text);
    // Without a table, the packed common-string buffer is scanned string by string, each one
    // ending in a NUL.
    for (const char* s = Plenx::CommonString::BufferBegin; s < Plenx::CommonString::BufferEnd; s += std::strlen(s) + 1)
    {
        if (std::strcmp(s, text) == 0)
            return s;
    }
    return nullptr;
}
} // namespace

const char* GetPPtrTypeString(const char* className, std::atomic<const char*>& cache, char* buffer,
                              std::size_t bufferSize)
{
    if (const char* cached = cache.load(std::memory_order_acquire))
        return cached;
    // Nothing is cached here, so a later call with the registered name still fills the cache.
    if (className == nullptr || className[0] == '\0')
        return "PPtr<>";
    Mutex::AutoLock lock(GetPPtrNameMutex());
    // Checked again under the lock, so that a second thread never rewrites a buffer that a first
    // thread has already published.
    if (const char* cached = cache.load(std::memory_order_relaxed))
        return cached;
    std::snprintf(buffer, bufferSize, "PPtr<%s>", className);
    const char* common = FindCommonText(buffer);
    const char* text = common != nullptr ? common : buffer;
    cache.store(text, std::memory_order_release);
    return text;
}

void ReportPPtrClassMismatch(const Plenx::Type* expected, const Object& object)
{
    ErrorString(Format("A reference to a %s names object %d, a %s: it reads as null", expected->GetName(),
                       object.GetInstanceID(), object.GetType()->GetName()));
}
