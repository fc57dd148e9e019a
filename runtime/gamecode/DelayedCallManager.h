#pragma once
// Delayed calls: a function run on an object after a delay, once or repeatedly, in a
// chosen set of frame phases (timed and repeating invocations of scripts, coroutines
// resumed the next frame or at the end of the frame, a script's delayed start, delayed
// destruction). A call is tied to its object by instance ID: when the object is gone by
// the time the call is due, the call is dropped and only its user data is cleaned up.
//
// The calls wait in one multiset ordered by due time (equal times keep their order of
// arrival), so an update stops at the first call that is not due. Callbacks may make,
// cancel and run other calls of the manager while it runs: the walk continues at a cursor
// that every removal moves past the removed entry. The manager lives in manager-context
// slot 8. Main thread only.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/PPtr.h"

#include <cstdint>
#include <set>

// What a callback returns: with kCallObjectCleanUp a one-shot call's cleanup runs after
// it (the callback is done with its user data).
enum CallObjectState : int
{
    kCallObjectKeepUserData = 0,
    kCallObjectCleanUp = 1,
};

// The clocks the delayed calls are timed by. They belong to the time manager
// (runtime/input), which installs its reading of them when its code is linked into the
// program (a static installer beside the time manager); main thread. Without it every
// clock reads 0.
struct DelayedCallClock
{
    // The clock of the step being run (the fixed-step clock inside a fixed step).
    double curTime = 0.0;
    double fixedTime = 0.0;
    // The frame clock.
    double frameTime = 0.0;
    int frameCount = 0;
};
typedef DelayedCallClock (*DelayedCallClockFunction)();
// Null removes the reading.
void SetDelayedCallClock(DelayedCallClockFunction function);

class DelayedCallManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(DelayedCallManager, GlobalGameManager)
    DelayedCallManager(MemLabelId label, ObjectCreationMode mode);
    ~DelayedCallManager() override;

    typedef CallObjectState (*DelayedCall)(Object* object, void* userData);
    typedef CallObjectState (*CleanupUserData)(void* userData);
    typedef bool (*ShouldCancelCall)(void* callUserData, void* cancelUserData);

    enum DelayedCallMode
    {
        // Runs in each fixed step; the due time is on the fixed-step clock.
        kFixedStepMode = 1,
        // Runs in the dynamic updates (Update and PostLateUpdate); due on the frame clock.
        kDynamicStepMode = 2,
        // Runs in the start-of-frame update.
        kFrameStartMode = 4,
        // Not run before the next frame, also after each repetition.
        kNotThisFrameMode = 8,
        // Runs in the update after a scene load completed.
        kAfterLoadMode = 16,
        // Runs at the end of frames that render.
        kFrameEndMode = 32,
        // Runs one last time when the manager is cleared, if its object is alive.
        kOnClearMode = 64,
    };

    // Repeat rates below this are raised to it: a repetition must advance its due time,
    // or an update would catch up forever.
    static constexpr float kMinimumRepeatRate = 0.00001f;

    // Clears every call, then leaves the manager context.
    void MainThreadCleanup() override;

    // Makes a call due at base + delay (base: the fixed clock with kFixedStepMode, the
    // frame clock with kDynamicStepMode, the earlier of the two with both, else the active
    // clock). A repeat rate of 0 makes a one-shot call; a negative or not-a-number rate is
    // refused with a logged error and the cleanup run at once. False when refused.
    bool CallDelayed(DelayedCall callback, PPtr<Object> object, float delay, void* userData, float repeatRate,
                     CleanupUserData cleanup, int mode);

    // Runs the due calls whose mode shares a bit with modeMask. The player loop calls it
    // with 4 at the start of the frame, 1 in each fixed step, 2 in Update and again in
    // PostLateUpdate, 32 at the end of a rendered frame and 16 after a scene load.
    virtual void Update(int modeMask);

    // Removes the object's calls of this callback (with a match function, only those it
    // accepts) and runs their cleanups. Returns how many were removed.
    int CancelCallDelayed(PPtr<Object> object, DelayedCall callback, ShouldCancelCall match, void* userData);
    // Removes the object's calls of either callback and runs their cleanups.
    int CancelCallDelayed2(PPtr<Object> object, DelayedCall firstCallback, DelayedCall secondCallback);
    bool HasDelayedCall(PPtr<Object> object, DelayedCall callback, ShouldCancelCall match, void* userData) const;

    // Calls the callback of every call with kOnClearMode whose object is alive, runs every
    // cleanup once and empties the manager, in time order. Calls that callbacks cancel are
    // cleaned up by the cancel; calls made meanwhile are cleaned up without being run.
    void ClearAll();

    std::size_t GetCallCount() const { return m_CallObjects.size(); }

private:
    struct Callback
    {
        double time;
        int frame;
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCall call;
        CleanupUserData cleanup;
        PPtr<Object> object;
        int mode;
        int timeStamp;

        bool operator<(const Callback& other) const { return time < other.time; }
    };
    typedef std::multiset<Callback, std::less<Callback>, stl_allocator<Callback, kMemManagerId>> Container;

    // Erases the entry, moving the update's cursor past it first.
    void Remove(Container::iterator it);
    template <class Match> int CancelMatching(Match match);

    Container m_CallObjects;
    Container::iterator m_NextIterator;
    int m_TimeStamp;
};

// The manager of context slot 8 (null before the global managers exist).
DelayedCallManager& GetDelayedCallManager();
DelayedCallManager* GetDelayedCallManagerPtr();

// CallDelayed on the manager of the context. Without one the call is refused: its
// cleanup runs and an error is logged.
bool CallDelayed(DelayedCallManager::DelayedCall callback, PPtr<Object> object, float delay = -1.0f,
                 void* userData = nullptr, float repeatRate = 0.0f, DelayedCallManager::CleanupUserData cleanup = nullptr,
                 int mode = DelayedCallManager::kFixedStepMode | DelayedCallManager::kDynamicStepMode);

// Destroys the object after the delay (in a fixed step or a dynamic update, whichever
// comes first), or when the manager is cleared. Null schedules nothing useful: instance
// ID 0 is never alive.
void DestroyObjectDelayed(Object* object, float delay);
CallObjectState DelayedDestroyCallback(Object* object, void* userData);
