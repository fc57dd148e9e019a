#pragma once
// The script-visible handle of a background operation: scripts poll it for completion and
// progress, set its priority and whether a loaded scene may activate, and yield on it from
// a coroutine. Operations are reference counted: the creator holds the first reference
// (a script binding hands it to the managed wrapper, which releases it when destroyed),
// the preload manager's queues hold one while the operation is queued, and a waiting
// coroutine holds one. The last Release runs the destructor and frees the memory with the
// label the operation was allocated with.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <atomic>
#include <cstdint>

class Object;

class AsyncOperation
{
public:
    typedef CallObjectState (*CoroutineCallback)(Object* owner, void* userData);
    typedef CallObjectState (*CoroutineCleanup)(void* userData);
    // Calls the managed wrapper's "InvokeCompletionEvent"; installed by the scripting layer.
    typedef void (*CompletionEventInvoker)(ScriptingObjectPtr wrapper);

    explicit AsyncOperation(MemLabelId label) : m_Label(label) {}
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual ~AsyncOperation();
    virtual bool IsDone() const = 0;
    virtual float GetProgress() const = 0;
    virtual int GetPriority() const { return 0; }
    virtual void SetPriority(int) {}
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool) {}

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Any thread; the last release destroys the operation.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The script setter: a negative priority is refused with an error and 0 is set.
    void SetPriorityChecked(int priority);

    // Main thread. One coroutine waits at most; nulls clear the waiting coroutine.
    void SetCoroutineCallback(CoroutineCallback callback, Object* owner, void* userData, CoroutineCleanup cleanup);
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    // Resumes the waiting coroutine (when its owner still exists), cleans it up, then fires
    // the managed completion event. Main thread, when the operation completes.
    void InvokeCoroutine();
    void CleanupCoroutine();

    void SetCachedScriptingObject(ScriptingObjectPtr object);
    void ClearCachedScriptingObject();
    bool HasCachedScriptingObject() const { return !m_CachedScriptingObject.IsEmpty(); }

    static void SetCompletionEventInvoker(CompletionEventInvoker invoker) { s_CompletionEventInvoker = invoker; }

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    CoroutineCallback m_CoroutineCallback = nullptr;
    CoroutineCleanup m_CoroutineCleanup = nullptr;
    void* m_CoroutineUserData = nullptr;
    std::int32_t m_CoroutineOwner = 0;
    ScriptingGCHandle m_CachedScriptingObject;

    static CompletionEventInvoker s_CompletionEventInvoker;
};
