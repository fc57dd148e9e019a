/*
 * Default bodies for writers that have no file header or whole-memory view: header writing reports
 * false, and memory access logs an error and gives null.
 */
#include "runtime/serialize/CacheWriterBase.h"

#include "runtime/logging/LogAssert.h"

bool CacheWriterBase::WriteHeaderAndCloseFile(void*, std::size_t, std::size_t)
{
    return false;
}

void* CacheWriterBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
