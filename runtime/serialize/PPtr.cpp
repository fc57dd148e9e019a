#include "runtime/serialize/PPtr.h"

#include "runtime/utilities/CommonStringTable.h"

#include <cstdio>
#include <cstring>

// Formats "PPtr<className>" into the buffer and returns a shared common string with that text when
// one exists, else the buffer itself, which the caller must keep alive; a null name gives
// "PPtr<>".
const char* MakePPtrTypeString(const char* className, char* buffer, std::size_t bufferSize)
{
    std::snprintf(buffer, bufferSize, "PPtr<%s>", className != nullptr ? className : "");
    if (const CommonStringTable* table = GetCommonStringTable())
    {
        if (const char* common = table->FindCommonString(buffer))
            return common;
    }
    for (const char* s = Plenx::CommonString::BufferBegin; s < Plenx::CommonString::BufferEnd; s += std::strlen(s) + 1)
    {
        if (std::strcmp(s, buffer) == 0)
            return s;
    }
    return buffer;
}
