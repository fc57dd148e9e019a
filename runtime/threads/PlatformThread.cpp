#include "runtime/threads/PlatformThread.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadHelper.h"
#include "runtime/utilities/Format.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>

namespace
{
typedef int (*SetQosClassFunction)(pthread_attr_t* attributes, int qosClass, int relativePriority);

int SetQosClassUnavailable(pthread_attr_t*, int, int)
{
    return 0;
}

// Looked up once in the global namespace; systems without QoS classes get a function that
// does nothing, and later threads skip the lookup.
SetQosClassFunction GetSetQosClass()
{
    static std::atomic<SetQosClassFunction> s_Function{nullptr};
    SetQosClassFunction function = s_Function.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        void* symbol = dlsym(RTLD_DEFAULT, "pthread_attr_set_qos_class_np");
        function = symbol != nullptr ? reinterpret_cast<SetQosClassFunction>(symbol) : &SetQosClassUnavailable;
        s_Function.store(function, std::memory_order_release);
    }
    return function;
}

void LogThreadError(const core::string& message)
{
    DebugStringToFile(message.c_str(), 0, "", 0, kLogFlagError);
}
} // namespace

int PlatformThread::QoSClassForPriority(ThreadPriority priority)
{
    switch (priority)
    {
        case 0: return 0x09;
        case 1: return 0x11;
        case 4: return 0x19;
        case 5: return 0x21;
        default: return 0x15;
    }
}

int PlatformThread::SchedulingPriorityFor(ThreadPriority priority, int initial, int minimum, int maximum)
{
    switch (priority)
    {
        case 0: return minimum;
        case 1: return minimum + (initial - minimum) / 2;
        case 2: return initial;
        case 4:
        case 5: return maximum;
        default: return minimum;
    }
}

bool PlatformThread::Create(Thread* thread, std::size_t stackSize, int processor)
{
    m_InitialPriority = 0;
    m_Processor = processor;

    pthread_attr_t attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    pthread_attr_init(&attributes);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, stackSize);
    else
        GetSetQosClass()(&attributes, QoSClassForPriority(thread->GetPriority()), 0);

    const int error = pthread_create(&m_Thread, &attributes, &Thread::RunThreadWrapper, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        m_Thread = pthread_t{};
        LogThreadError(Format("Could not create thread '%s': error %d", thread->GetName() != nullptr ? thread->GetName() : "",
                              error));
        return false;
    }

    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(m_Thread, &policy, &parameters) == 0)
        m_InitialPriority = parameters.sched_priority;
    if (thread->GetPriority() != kNormalThreadPriority)
        ApplyPriority(thread->GetPriority());
    return true;
}

void PlatformThread::ApplyPriority(ThreadPriority priority)
{
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(m_Thread, &policy, &parameters) != 0)
        return;
    const int target = SchedulingPriorityFor(priority, m_InitialPriority, sched_get_priority_min(policy),
                                             sched_get_priority_max(policy));
    if (target == parameters.sched_priority)
        return;
    parameters.sched_priority = target;
    pthread_setschedparam(m_Thread, policy, &parameters);
}

void PlatformThread::UpdatePriority(const Thread* thread)
{
    if (HasThread())
        ApplyPriority(thread->GetPriority());
}

void PlatformThread::Enter(Thread* thread)
{
    // The handle may not be stored yet when the new thread starts; the processor is applied
    // to the calling thread, which this is.
    ThreadHelper::SetThreadProcessor(nullptr, m_Processor);
}

void PlatformThread::Join(const Thread* thread)
{
    const char* name = thread->GetName() != nullptr ? thread->GetName() : "";
    const bool self = HasThread() && pthread_equal(m_Thread, pthread_self());
    if (self)
        LogThreadError(Format("***Thread '%s' tried to join itself!***", name));
    if (!HasThread())
        return;
    // Joining the calling thread fails at once with the deadlock error. The handle stays:
    // the thread still runs, its owner's join collects it and waits until the thread no
    // longer touches its Thread, and the creating thread may still be reading the handle.
    const int error = self ? EDEADLK : pthread_join(m_Thread, nullptr);
    if (error != 0)
        LogThreadError(Format("Error joining threads: %d", error));
    if (!self)
        m_Thread = pthread_t{};
}
