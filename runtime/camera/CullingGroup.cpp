/*
 * Keeps a group's sphere array, one state byte per sphere in two arrays and the squared distance
 * bands, registers the group with the manager while it is enabled, and turns state changes into
 * events for the send hook. The manager's jobs write m_CurrentState; Notify compares it with
 * m_LastSentState, sends one event per changed sphere and copies the new state over. Visibility
 * queries therefore see only what was sent, while distance queries see the latest bands. The count
 * setter and the swap-back erase keep both state arrays exactly m_BoundingSphereCount long.
 */
#include "runtime/camera/CullingGroup.h"

#include "runtime/camera/CullingGroupManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/Transform.h"

#include <cmath>
#include <cstdio>

namespace
{
// Null until set; while it is null, Notify still marks states as sent, but no one hears the
// events.
CullingGroup::SendEventsFunc s_SendEvents = nullptr;
}

void CullingGroup::SetSendEventsHook(SendEventsFunc hook)
{
    s_SendEvents = hook;
}

CullingGroup::CullingGroup()
    : m_ManagerIndex(-1), m_TargetCameraID(0), m_BoundingSpheres(nullptr), m_BoundingSphereArrayLength(0),
      m_BoundingSphereCount(0), m_CurrentState(kMemDynamicArray), m_LastSentState(kMemDynamicArray),
      m_ReferencePoint(0, 0, 0), m_BoundingDistances(kMemDynamicArray), m_LastDistanceIsInfinite(false)
{
    // Registers with the manager when one exists; the destructor's disable takes the group out
    // again before it goes away.
    SetEnabled(true);
}

CullingGroup::~CullingGroup()
{
    SetEnabled(false);
}

void CullingGroup::SetEnabled(bool enabled)
{
    CullingGroupManager* manager = GetCullingGroupManagerPtr();
    if (manager == nullptr)
        return;
    // An index of -1 means not registered, so enabling or disabling twice does nothing.
    if (enabled && m_ManagerIndex == -1)
        manager->AddCullingGroup(this);
    else if (!enabled && m_ManagerIndex != -1)
        manager->RemoveCullingGroup(this);
}

void CullingGroup::SetBoundingSpheres(Vector4f* spheres, int length)
{
    m_BoundingSpheres = spheres;
    // A null array or a length of 0 or less leaves zero spheres; otherwise the count resets to the
    // full length.
    m_BoundingSphereArrayLength = spheres != nullptr && length > 0 ? length : 0;
    SetBoundingSphereCount(static_cast<unsigned>(m_BoundingSphereArrayLength));
}

void CullingGroup::SetBoundingSphereCount(unsigned count)
{
    if (count > static_cast<unsigned>(m_BoundingSphereArrayLength))
    {
        WarningString("Bounding sphere count must be less or equal to the bounding sphere array.");
        return;
    }
    // New entries are 0 (invisible, band 0) in both arrays, so they raise no event until a cull
    // changes them.
    m_CurrentState.resize_initialized(count, 0);
    m_LastSentState.resize_initialized(count, 0);
    m_BoundingSphereCount = count;
}

void CullingGroup::EraseSwapBack(unsigned index)
{
    if (index >= m_BoundingSphereCount)
    {
        ErrorString("CullingGroup index is out of bounds");
        return;
    }
    // Order is not kept: the last sphere and its two state bytes take the slot, and erasing the
    // last index only shrinks. The sphere array's length is unchanged.
    const unsigned last = --m_BoundingSphereCount;
    m_BoundingSpheres[index] = m_BoundingSpheres[last];
    m_CurrentState[index] = m_CurrentState[last];
    m_LastSentState[index] = m_LastSentState[last];
    m_CurrentState.resize_uninitialized(last);
    m_LastSentState.resize_uninitialized(last);
}

void CullingGroup::SetBoundingDistances(const float* distances, std::size_t count)
{
    // A null array clears the distances.
    if (distances == nullptr)
        count = 0;
    if (count > kMaxBoundingDistances)
    {
        char message[128];
        std::snprintf(message, sizeof(message), "CullingGroup only supports a maximum of %i bounding distances.",
                      static_cast<int>(kMaxBoundingDistances));
        ErrorString(message);
        return;
    }
    // Both checks run before anything is written, so a refused call keeps the previous distances.
    for (std::size_t i = 1; i < count; ++i)
        if (distances[i] < distances[i - 1])
        {
            ErrorString("CullingGroup bounding distances must be sorted in ascending order.");
            return;
        }
    m_BoundingDistances.resize_uninitialized(count);
    // Squared so the jobs compare squared lengths without a square root: {10, 20} is stored as
    // {100, 400}.
    for (std::size_t i = 0; i < count; ++i)
        m_BoundingDistances[i] = distances[i] * distances[i];
    // An infinite last distance stays infinite when squared; the jobs then skip hiding spheres
    // past the last band.
    m_LastDistanceIsInfinite = count != 0 && std::isinf(distances[count - 1]);
}

void CullingGroup::SetDistanceReferencePoint(const Vector3f& point)
{
    m_ReferencePoint = point;
    // Clearing the transform makes this point take effect; a transform set later leaves it as the
    // fallback.
    m_ReferenceTransform = PPtr<Transform>();
}

void CullingGroup::SetDistanceReferenceTransform(const Transform* transform)
{
    m_ReferenceTransform = PPtr<Transform>(const_cast<Transform*>(transform));
}

Vector3f CullingGroup::GetEffectiveDistanceReferencePoint() const
{
    if (const Transform* transform = PPtrToObjectDontLoadNoThreadCheck(m_ReferenceTransform))
        return transform->GetPosition();
    return m_ReferencePoint;
}

bool CullingGroup::IsVisible(unsigned index) const
{
    // Reads the last-sent state, so it changes only once an event has gone out; out-of-range
    // indices read as invisible.
    return index < m_BoundingSphereCount && (m_LastSentState[index] & kVisibleBit) != 0;
}

unsigned CullingGroup::GetDistance(unsigned index) const
{
    return index < m_BoundingSphereCount ? (m_CurrentState[index] & kDistanceMask) : 0u;
}

std::size_t CullingGroup::QueryIndices(bool visible, int distanceIndex, int options, unsigned* result,
                                       unsigned firstIndex, std::size_t capacity) const
{
    std::size_t end = m_BoundingSphereCount;
    // With a result buffer the scan covers at most capacity spheres: 10 spheres, firstIndex 4 and
    // capacity 3 scan 4 to 6. Without a buffer, every match from firstIndex is counted.
    if (result != nullptr && firstIndex + capacity < end)
        end = firstIndex + capacity;
    std::size_t found = 0;
    for (std::size_t i = firstIndex; i < end; ++i)
    {
        const std::uint8_t state = m_LastSentState[i];
        // Visibility is matched against the last-sent state, the band against the current one.
        const bool visibilityMatches = (options & kQueryIgnoreVisibility) != 0 || ((state & kVisibleBit) != 0) == visible;
        const bool distanceMatches =
            (options & kQueryIgnoreDistance) != 0 || static_cast<int>(m_CurrentState[i] & kDistanceMask) == distanceIndex;
        if (!visibilityMatches || !distanceMatches)
            continue;
        if (result != nullptr)
        {
            if (found == capacity)
                break;
            result[found] = static_cast<unsigned>(i);
        }
        ++found;
    }
    return found;
}

void CullingGroup::Notify(bool visibleOnly)
{
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    for (unsigned i = 0; i < m_BoundingSphereCount; ++i)
    {
        const std::uint8_t current = m_CurrentState[i];
        // The visible pass skips spheres that are not currently visible, leaving them to the
        // second pass, which sends every remaining change.
        if (current == m_LastSentState[i] || (visibleOnly && (current & kVisibleBit) == 0))
            continue;
        events.push_back(CullingGroupEvent{static_cast<std::int32_t>(i), m_LastSentState[i], current, {0, 0}});
        // Marking the state as sent here keeps the second pass from repeating the first pass's
        // events.
        m_LastSentState[i] = current;
    }
    // Sent even when there are no events; the array is temporary, so the hook may read it only
    // during the call.
    SendEvents(events.data(), events.size());
}

void CullingGroup::NotifyVisible()
{
    Notify(true);
}

void CullingGroup::NotifyInvisible()
{
    Notify(false);
}

void CullingGroup::SendEvents(const CullingGroupEvent* events, std::size_t count)
{
    if (s_SendEvents != nullptr)
        s_SendEvents(*this, events, count);
}
