#pragma once
// A culling group: a script's array of bounding spheres culled by one target camera and
// sorted into distance bands around a reference point; the script hears, through its send
// hook, whenever a sphere's visibility or band changes. The state byte of a sphere holds the
// visibility in bit 7 and the band in bits 0 to 6 (0: nearer than the first distance).
//
// Groups are made, changed and notified on the main thread; each camera cull bands and culls
// every group's spheres in jobs of at least 256 spheres (CullingGroupManager), which write only
// the current-state bytes of their own spheres.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

class Transform;

// The record handed to scripts (8 bytes).
struct CullingGroupEvent
{
    std::int32_t index;
    std::uint8_t previousState;
    std::uint8_t currentState;
    std::uint8_t reserved[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "the managed record");

class CullingGroup
{
public:
    static constexpr std::uint8_t kVisibleBit = 0x80;
    static constexpr std::uint8_t kDistanceMask = 0x7F;
    static constexpr std::size_t kMaxBoundingDistances = 127;
    enum QueryOptions : std::int32_t
    {
        kQueryNormal = 0,
        kQueryIgnoreVisibility = 1,
        kQueryIgnoreDistance = 2,
    };
    // How the managed side hears of events ("SendEvents" of the scripting classes once the
    // scripting runtime lands); called also with 0 events.
    typedef void (*SendEventsFunc)(CullingGroup& group, const CullingGroupEvent* events, std::size_t count);
    static void SetSendEventsHook(SendEventsFunc hook);

    // Enabled and in the manager.
    CullingGroup();
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_ManagerIndex != -1; }
    int GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int index) { m_ManagerIndex = index; }
    int GetTargetCameraID() const { return m_TargetCameraID; }
    void SetTargetCameraID(int id) { m_TargetCameraID = id; }

    // The script's sphere array (x, y, z, radius); the count becomes its length.
    void SetBoundingSpheres(Vector4f* spheres, int length);
    // Above the array length: "Bounding sphere count must be less or equal to the bounding
    // sphere array." (warning), nothing changes.
    void SetBoundingSphereCount(unsigned count);
    unsigned GetBoundingSphereCount() const { return m_BoundingSphereCount; }
    const Vector4f* GetBoundingSpheres() const { return m_BoundingSpheres; }
    // The last sphere moves into index; past the count: "CullingGroup index is out of bounds".
    void EraseSwapBack(unsigned index);
    // At most 127, ascending (each refusal logged, nothing changes); stored squared.
    void SetBoundingDistances(const float* distances, std::size_t count);
    std::size_t GetBoundingDistanceCount() const { return m_BoundingDistances.size(); }
    const float* GetSquaredBoundingDistances() const { return m_BoundingDistances.data(); }
    bool IsLastDistanceInfinite() const { return m_LastDistanceIsInfinite; }
    void SetDistanceReferencePoint(const Vector3f& point);
    void SetDistanceReferenceTransform(const Transform* transform);
    Vector3f GetEffectiveDistanceReferencePoint() const;

    bool IsVisible(unsigned index) const;
    unsigned GetDistance(unsigned index) const;
    // 3 with bounding distances (visibility and distance), else 1 (visibility).
    int GetUpdateType() const { return m_BoundingDistances.empty() ? 1 : 3; }
    // The matching indices from firstIndex (at most capacity of them into result when given);
    // their number.
    std::size_t QueryIndices(bool visible, int distanceIndex, int options, unsigned* result, unsigned firstIndex,
                             std::size_t capacity) const;

    std::uint8_t* GetCurrentStates() { return m_CurrentState.data(); }
    const std::uint8_t* GetLastSentStates() const { return m_LastSentState.data(); }
    void NotifyVisible();
    void NotifyInvisible();
    void SendEvents(const CullingGroupEvent* events, std::size_t count);

private:
    void Notify(bool visibleOnly);

    int m_ManagerIndex;
    int m_TargetCameraID;
    Vector4f* m_BoundingSpheres;
    int m_BoundingSphereArrayLength;
    unsigned m_BoundingSphereCount;
    dynamic_array<std::uint8_t> m_CurrentState;
    dynamic_array<std::uint8_t> m_LastSentState;
    Vector3f m_ReferencePoint;
    PPtr<Transform> m_ReferenceTransform;
    dynamic_array<float> m_BoundingDistances;
    bool m_LastDistanceIsInfinite;
};
