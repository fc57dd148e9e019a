/*
 * Keeps delayed calls in a multiset ordered by due time and runs them from the per-phase updates,
 * reading the clocks through a function the time manager installs. Each new entry carries the
 * current update stamp, so a call made by a callback waits for a later update. Update walks the
 * due entries through a cursor that Remove advances, which lets callbacks add, cancel or run calls
 * while the walk goes on. Repeating entries are re-inserted at their next due time before their
 * callback runs and one-shot entries are erased before it, while cancels and ClearAll take entries
 * out before running any cleanup.
 */
#include "runtime/gamecode/DelayedCallManager.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cmath>
#include <limits>

PLX_IMPLEMENT_CLASS(DelayedCallManager, 98, kClassNoFlags)

namespace
{
// Null until the time manager installs its reading; ReadClock then gives clocks that all read 0.
DelayedCallClockFunction s_Clock = nullptr;

DelayedCallClock ReadClock()
{
    return s_Clock != nullptr ? s_Clock() : DelayedCallClock();
}
} // namespace

void SetDelayedCallClock(DelayedCallClockFunction function)
{
    s_Clock = function;
}

DelayedCallManager::DelayedCallManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_NextIterator(m_CallObjects.end()), m_TimeStamp(0)
{
}

DelayedCallManager::~DelayedCallManager() = default;

void DelayedCallManager::MainThreadCleanup()
{
    ClearAll();
    Super::MainThreadCleanup();
}

bool DelayedCallManager::CallDelayed(DelayedCall callback, PPtr<Object> object, float delay, void* userData,
                                     float repeatRate, CleanupUserData cleanup, int mode)
{
    // A negative rate would move each repetition earlier and never let an update finish.
    if (std::isnan(repeatRate) || repeatRate < 0.0f)
    {
        // NaN reaches here through the isnan test, since it fails every comparison and would pass
        // the < 0 test; the cleanup still runs, as for any call that is dropped.
        ErrorString(Format("Delayed call refused: the repeat rate %f is negative or not a number.", repeatRate).c_str());
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }
    // A rate of 0.000001 becomes 0.00001; exactly 0 stays a one-shot call.
    if (repeatRate > 0.0f && repeatRate < kMinimumRepeatRate)
        repeatRate = kMinimumRepeatRate;

    const DelayedCallClock time = ReadClock();
    double base;
    const bool fixed = (mode & kFixedStepMode) != 0;
    const bool dynamic = (mode & kDynamicStepMode) != 0;
    // With both modes the earlier clock is taken: fixed 2.0 and frame 2.1 with delay 0.5 give due
    // time 2.5.
    if (fixed && dynamic)
        base = time.fixedTime < time.frameTime ? time.fixedTime : time.frameTime;
    else if (fixed)
        base = time.fixedTime;
    else if (dynamic)
        base = time.frameTime;
    else
        base = time.curTime;

    Callback entry;
    // The free function's default delay of -1 puts the due time before now, so the call runs in
    // the next matching update.
    entry.time = base + static_cast<double>(delay);
    // A call made in frame 10 gets 11 and is skipped while frameCount is 10; -1 sets no limit for
    // frame counts of 0 or more.
    entry.frame = (mode & kNotThisFrameMode) != 0 ? time.frameCount + 1 : -1;
    entry.repeatRate = repeatRate;
    entry.repeat = repeatRate != 0.0f;
    entry.userData = userData;
    entry.call = callback;
    entry.cleanup = cleanup;
    entry.object = object;
    entry.mode = mode;
    // Update raises m_TimeStamp on entry, so a call made by a callback during that update carries
    // its stamp and is skipped until a later update; ClearAll uses the same stamp test.
    entry.timeStamp = m_TimeStamp;
    // The multiset inserts after the entries of equal time.
    m_CallObjects.insert(entry);
    return true;
}

void DelayedCallManager::Remove(Container::iterator it)
{
    if (it == m_NextIterator)
        ++m_NextIterator;
    m_CallObjects.erase(it);
}

void DelayedCallManager::Update(int modeMask)
{
    const DelayedCallClock time = ReadClock();
    const double now = time.curTime;
    const int frame = time.frameCount;
    ++m_TimeStamp;

    Container::iterator it = m_CallObjects.begin();
    while (it != m_CallObjects.end() && it->time <= now)
    {
        // The cursor is set before the callback, which may erase the next entry; Remove then moves
        // the cursor on.
        m_NextIterator = it;
        ++m_NextIterator;

        const Callback& entry = *it;
        if ((entry.mode & modeMask) == 0 || entry.timeStamp == m_TimeStamp || frame < entry.frame)
        {
            it = m_NextIterator;
            continue;
        }

        // Resolved by instance ID: a destroyed object gives null, and its call is dropped with
        // only the cleanup run.
        Object* object = Object::IDToPointer(entry.object.GetInstanceID());
        // Copied out because Remove destroys the entry they live in.
        const DelayedCall call = entry.call;
        const CleanupUserData cleanup = entry.cleanup;
        void* const userData = entry.userData;
        if (object == nullptr)
        {
            Remove(it);
            if (cleanup != nullptr)
                cleanup(userData);
        }
        else if (entry.repeat)
        {
            // The repetition keeps the old stamp, so it runs again in this update while still due:
            // time 1.0, rate 0.5 and now 3.0 run the call at 1.0, 1.5, 2.0, 2.5 and 3.0, leaving
            // the entry at 3.5.
            Callback next = entry;
            next.time = entry.time + static_cast<double>(entry.repeatRate);
            // A rate too small to move a large time keeps the call for a later update.
            if (!(next.time > entry.time))
                next.time = std::nextafter(now, std::numeric_limits<double>::infinity());
            if ((entry.mode & kNotThisFrameMode) != 0)
                next.frame = frame + 1;
            Remove(it);
            Container::iterator inserted = m_CallObjects.insert(next);
            // A repetition that lands before the cursor is still due in this update.
            if (m_NextIterator == m_CallObjects.end() || inserted->time < m_NextIterator->time)
                m_NextIterator = inserted;
            // Runs after re-insertion, so a cancel made inside the callback removes the
            // repetition; the return value is ignored and the cleanup waits for a cancel, a clear
            // or the object's loss.
            call(object, userData);
        }
        else
        {
            Remove(it);
            // Erased before the call, so the callback may schedule the same call again without
            // meeting its own entry.
            if (call(object, userData) == kCallObjectCleanUp && cleanup != nullptr)
                cleanup(userData);
        }
        it = m_NextIterator;
    }
    // Reset to end so that Remove, used by cancels and ClearAll outside updates, never compares
    // against a stale cursor.
    m_NextIterator = m_CallObjects.end();
}

template <class Match> int DelayedCallManager::CancelMatching(Match match)
{
    // The entries leave the set before any cleanup runs, so cleanups may change the
    // manager freely.
    Callback removed[64];
    int total = 0;
    for (;;)
    {
        int count = 0;
        for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end() && count < 64;)
        {
            Container::iterator current = it++;
            if (match(*current))
            {
                removed[count++] = *current;
                // Remove keeps a running Update's cursor valid when the cancel comes from a
                // callback.
                Remove(current);
            }
        }
        for (int i = 0; i < count; ++i)
            if (removed[i].cleanup != nullptr)
                removed[i].cleanup(removed[i].userData);
        total += count;
        if (count < 64)
            return total;
    }
}

int DelayedCallManager::CancelCallDelayed(PPtr<Object> object, DelayedCall callback, ShouldCancelCall match,
                                          void* userData)
{
    const int id = object.GetInstanceID();
    return CancelMatching([&](const Callback& entry) {
        return entry.object.GetInstanceID() == id && entry.call == callback &&
               (match == nullptr || match(entry.userData, userData));
    });
}

int DelayedCallManager::CancelCallDelayed2(PPtr<Object> object, DelayedCall firstCallback, DelayedCall secondCallback)
{
    const int id = object.GetInstanceID();
    return CancelMatching([&](const Callback& entry) {
        return entry.object.GetInstanceID() == id && (entry.call == firstCallback || entry.call == secondCallback);
    });
}

bool DelayedCallManager::HasDelayedCall(PPtr<Object> object, DelayedCall callback, ShouldCancelCall match,
                                        void* userData) const
{
    const int id = object.GetInstanceID();
    for (const Callback& entry : m_CallObjects)
        if (entry.object.GetInstanceID() == id && entry.call == callback &&
            (match == nullptr || match(entry.userData, userData)))
            return true;
    return false;
}

void DelayedCallManager::ClearAll()
{
    // One entry at a time leaves the set before its callback and cleanup run, so
    // callbacks that cancel or make calls never leave the walk on a removed entry.
    const int clearStamp = ++m_TimeStamp;
    while (!m_CallObjects.empty())
    {
        const Callback entry = *m_CallObjects.begin();
        Remove(m_CallObjects.begin());
        if ((entry.mode & kOnClearMode) != 0 && entry.timeStamp != clearStamp)
        {
            Object* object = Object::IDToPointer(entry.object.GetInstanceID());
            if (object != nullptr)
                entry.call(object, entry.userData);
        }
        if (entry.cleanup != nullptr)
            entry.cleanup(entry.userData);
    }
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager));
}

DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

bool CallDelayed(DelayedCallManager::DelayedCall callback, PPtr<Object> object, float delay, void* userData,
                 float repeatRate, DelayedCallManager::CleanupUserData cleanup, int mode)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
    {
        ErrorString("Delayed call refused: there is no delayed-call manager.");
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }
    return manager->CallDelayed(callback, object, delay, userData, repeatRate, cleanup, mode);
}

void DestroyObjectDelayed(Object* object, float delay)
{
    // Repeat rate 0 makes it one-shot; with kOnClearMode a clear of the manager still destroys the
    // object, and without user data there is no cleanup.
    CallDelayed(DelayedDestroyCallback, PPtr<Object>(object), delay, nullptr, 0.0f, nullptr,
                DelayedCallManager::kFixedStepMode | DelayedCallManager::kDynamicStepMode |
                    DelayedCallManager::kOnClearMode);
}

CallObjectState DelayedDestroyCallback(Object* object, void*)
{
    DestroyObjectHighLevel(object, false);
    // There is no user data to release, so no cleanup is asked for.
    return kCallObjectKeepUserData;
}
