#pragma once
// A callback list that several threads may invoke while others change it: the log-message
// list, which every thread that logs invokes while the main thread adds and removes its
// listeners at run time.
//
// One recursive lock covers registration, removal and invocation. Recursive, because a
// callback may log (which invokes the list again on the same thread) or remove itself.
// Passes of different threads are serialised, so the callbacks themselves need no lock of
// their own, and after Unregister returns no other thread is still running the removed
// entry. The lock is constant-initialised with the list, so the list works before main.

#include "runtime/core/callbacks/CallbackArray.h"

#include <pthread.h>

template <typename TFunction, typename TFunctionWithUserData>
class ThreadSafeCallbackArray
{
public:
    constexpr ThreadSafeCallbackArray() = default;
    ThreadSafeCallbackArray(const ThreadSafeCallbackArray&) = delete;
    ThreadSafeCallbackArray& operator=(const ThreadSafeCallbackArray&) = delete;

    bool Register(TFunction function)
    {
        Lock lock(m_Mutex);
        return m_List.Register(function);
    }
    bool Register(TFunctionWithUserData function, void* userData)
    {
        Lock lock(m_Mutex);
        return m_List.Register(function, userData);
    }
    bool Register(TFunction function, TFunctionWithUserData functionWithUserData, void* userData)
    {
        Lock lock(m_Mutex);
        return m_List.Register(function, functionWithUserData, userData);
    }
    void Unregister(TFunction function, void* userData = nullptr)
    {
        Lock lock(m_Mutex);
        m_List.Unregister(function, userData);
    }
    void Unregister(TFunctionWithUserData function, void* userData)
    {
        Lock lock(m_Mutex);
        m_List.Unregister(function, userData);
    }
    bool IsRegistered(TFunction function, void* userData = nullptr) const
    {
        Lock lock(m_Mutex);
        return m_List.IsRegistered(function, userData);
    }
    bool IsRegistered(TFunctionWithUserData function, void* userData) const
    {
        Lock lock(m_Mutex);
        return m_List.IsRegistered(function, userData);
    }

    template <typename... TArgs>
    void Invoke(TArgs&&... args)
    {
        Lock lock(m_Mutex);
        m_List.Invoke(args...);
    }

    unsigned GetNumRegistered() const
    {
        Lock lock(m_Mutex);
        return m_List.GetNumRegistered();
    }

private:
    class Lock
    {
    public:
        explicit Lock(pthread_mutex_t& mutex) : m_Locked(mutex) { pthread_mutex_lock(&m_Locked); }
        ~Lock() { pthread_mutex_unlock(&m_Locked); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pthread_mutex_t& m_Locked;
    };

    mutable pthread_mutex_t m_Mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    CallbackArrayBase<TFunction, TFunctionWithUserData> m_List;
};
