#pragma once
// One value of a pointer-sized type per thread, over a POSIX thread-specific key. The key
// is created without a destructor callback when the value is constructed (normally during
// static initialisation); reads and writes act on the calling thread's slot only, and a
// slot the thread never wrote reads as zero. Values are never freed by the key: their
// owners free them.
//
// Each instance registers a clean-up callback at order -1000000 with the ordered start-up
// and shut-down callbacks. At the runtime's clean-up it deletes the key and creates a new
// one, so every thread's value reads as zero afterwards and no thread keeps state from the
// finished run. Destroying the instance removes the registration and deletes the key.

#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstdint>
#include <pthread.h>
#include <type_traits>

// The key and its registration, shared by every value type.
class ThreadSpecificValueBase
{
public:
    static constexpr int kCleanupOrder = -1000000;

    ThreadSpecificValueBase(const ThreadSpecificValueBase&) = delete;
    ThreadSpecificValueBase& operator=(const ThreadSpecificValueBase&) = delete;

    // The clean-up callback (its user data is the instance): replaces the key by a new one.
    static void ReinitializeTLS(void* key);

protected:
    ThreadSpecificValueBase();
    ~ThreadSpecificValueBase();

    // Inline: the temporary allocator reads its slot on every request.
    void* GetRaw() const { return m_Valid ? pthread_getspecific(m_Key) : nullptr; }
    void SetRaw(void* value)
    {
        if (m_Valid)
            pthread_setspecific(m_Key, value);
    }

private:
    pthread_key_t m_Key;
    bool m_Valid;
    RegisterRuntimeInitializeAndCleanup m_Registration;
};

template <typename T>
class ThreadSpecificValue : public ThreadSpecificValueBase
{
    static_assert(sizeof(T) <= sizeof(void*), "a thread-specific value is pointer-sized at most");
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>,
                  "a thread-specific value is a pointer, an integer or an enumeration");

public:
    ThreadSpecificValue() = default;

    T Get() const
    {
        void* raw = GetRaw();
        if constexpr (std::is_pointer_v<T>)
            return static_cast<T>(raw);
        else
            return static_cast<T>(reinterpret_cast<std::intptr_t>(raw));
    }

    void Set(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            SetRaw(const_cast<void*>(static_cast<const volatile void*>(value)));
        else
            SetRaw(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
    }

    operator T() const { return Get(); }
    ThreadSpecificValue& operator=(T value)
    {
        Set(value);
        return *this;
    }
    T operator->() const
        requires std::is_pointer_v<T>
    {
        return Get();
    }
};
