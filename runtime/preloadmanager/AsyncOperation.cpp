/*
 * Implements the reference counting, the coroutine hand-off and the bookkeeping of the managed
 * wrapper for the script-visible operation handle. Release frees the object with the label it was
 * created with once the count reaches zero. SetCoroutineCallback records one waiting coroutine by
 * its owner's instance ID. InvokeCoroutine resolves that owner, resumes the coroutine, cleans it
 * up, then fires the managed completion event through a process-wide invoker. CleanupCoroutine
 * drops a waiting coroutine without resuming it.
 */
#include "runtime/preloadmanager/AsyncOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/logging/LogAssert.h"

AsyncOperation::CompletionEventInvoker AsyncOperation::s_CompletionEventInvoker = nullptr;

AsyncOperation::~AsyncOperation()
{
    ClearCachedScriptingObject();
}

void AsyncOperation::Release()
{
    // acq_rel makes the thread that drops the last reference see every write that earlier
    // releasers made before it deletes.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // The label is copied first because PLX_DELETE destroys the object that holds m_Label.
        const MemLabelId label = m_Label;
        AsyncOperation* self = this;
        PLX_DELETE(self, label);
    }
}

void AsyncOperation::SetPriorityChecked(int priority)
{
    if (priority < 0)
    {
        ErrorString("Priority can't be set to negative value");
        priority = 0;
    }
    SetPriority(priority);
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* owner, void* userData,
                                          CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    // The owner is kept as an instance ID, not a pointer, so InvokeCoroutine can look it up again
    // and skip the callback when the owner no longer exists.
    m_CoroutineOwner = owner != nullptr ? owner->GetInstanceID() : 0;
    m_CoroutineUserData = userData;
    m_CoroutineCleanup = cleanup;
}

void AsyncOperation::InvokeCoroutine()
{
    if (m_CoroutineCallback != nullptr)
    {
        CoroutineCallback callback = m_CoroutineCallback;
        // The callback is cleared before the call, so it runs once even if it sets a new coroutine
        // or reenters.
        m_CoroutineCallback = nullptr;
        if (Object* owner = Object::IDToPointer(m_CoroutineOwner))
            callback(owner, m_CoroutineUserData);
        // Cleanup runs even when the owner is gone and the callback was skipped.
        if (m_CoroutineCleanup != nullptr)
            m_CoroutineCleanup(m_CoroutineUserData);
    }
    if (!m_CachedScriptingObject.IsEmpty())
    {
        if (s_CompletionEventInvoker != nullptr)
            s_CompletionEventInvoker(m_CachedScriptingObject.GetDirectTarget());
        // The wrapper handle is dropped after firing, so the completion event fires at most once
        // per cached wrapper.
        m_CachedScriptingObject.ReleaseAndClear();
    }
}

void AsyncOperation::CleanupCoroutine()
{
    // With no waiting coroutine there is nothing to clean up, which also keeps the cleanup from
    // running twice after InvokeCoroutine.
    if (m_CoroutineCallback == nullptr)
        return;
    m_CoroutineCallback = nullptr;
    if (m_CoroutineCleanup != nullptr)
        m_CoroutineCleanup(m_CoroutineUserData);
}

void AsyncOperation::SetCachedScriptingObject(ScriptingObjectPtr object)
{
    // Any previous handle is released first, so replacing the wrapper does not leave a strong
    // handle behind.
    ClearCachedScriptingObject();
    m_CachedScriptingObject.AcquireStrong(object);
}

void AsyncOperation::ClearCachedScriptingObject()
{
    if (!m_CachedScriptingObject.IsEmpty())
        m_CachedScriptingObject.ReleaseAndClear();
}
