#include "runtime/threads/ThreadSpecificValue.h"

#include "runtime/logging/LogAssert.h"

namespace
{
// The process has run out of keys (the system allows a fixed number): the value then
// reads as zero on every thread and ignores writes.
void ReportNoKey()
{
    DebugStringToFile("Could not create a thread-specific key: the system has no key left.", 0, __FILE__, __LINE__,
                      kLogFlagError);
}
} // namespace

ThreadSpecificValueBase::ThreadSpecificValueBase()
    : m_Valid(pthread_key_create(&m_Key, nullptr) == 0)
    , m_Registration(nullptr, &ReinitializeTLS, kCleanupOrder, this)
{
    if (!m_Valid)
        ReportNoKey();
}

ThreadSpecificValueBase::~ThreadSpecificValueBase()
{
    if (m_Valid)
        pthread_key_delete(m_Key);
}

void ThreadSpecificValueBase::ReinitializeTLS(void* key)
{
    // The registration's user data is the instance that holds the key.
    ThreadSpecificValueBase* value = static_cast<ThreadSpecificValueBase*>(key);
    if (value->m_Valid)
        pthread_key_delete(value->m_Key);
    value->m_Valid = pthread_key_create(&value->m_Key, nullptr) == 0;
    if (!value->m_Valid)
        ReportNoKey();
}
