#pragma once
// The level-of-detail group manager: one compact descriptor per registered LOD group, and per
// camera and frame the LOD each group shows and how far a cross-fade between two LODs has
// come. A camera gets two arrays indexed by LOD group index: an 8-bit mask (bit i: LOD i is
// shown; a renderer is drawn when its own mask shares a bit with its group's) and a fade
// value, which render-node preparation turns into each renderer's LOD fade
// (CalculateLODFade).
//
// Distances are precomputed per LOD as world size / screen-relative height, so that a group's
// test per camera is one multiplication, one vector length and comparisons: with
// k = 2 tan(fov / 2) / LOD bias (2 orthographic size / LOD bias for an orthographic camera),
// LOD i shows while k * distance (k alone for an orthographic camera) stays below its
// distance. A height of 0 stands for an infinite distance: that LOD is never left by
// distance. Fade descriptors hold a positive band width in the same relative units, or one of
// the float-bit markers below.
//
// There is one global manager (GetLODGroupManager), made by the runtime's start-up and
// destroyed by its shut-down; further managers (the terrain's trees) are made with the same
// constructor. Every manager takes an ID from one pool (the global manager's is 0). Main
// thread, but for the jobs UpdateLODGroupComponents runs and waits for.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector3f.h"

#include <cstddef>
#include <cstdint>

class LODGroup;
struct CoreCameraValues;

// What a camera tells culling about its projection, seven 32-bit words: the managers read
// the flag, the position, the field of view and the orthographic size.
struct LODParameters
{
    std::int32_t isOrthographic = 0;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    // Vertical, in degrees.
    float fieldOfView = 60.0f;
    float orthoSize = 5.0f;
    std::int32_t cameraPixelHeight = 0;
};
static_assert(sizeof(LODParameters) == 28, "seven words, as the managed culling parameters hold them");

// One camera's results of one manager: masks and fades by LOD group index.
struct LODDataArray
{
    const std::uint8_t* masks = nullptr;
    const float* fades = nullptr;
    std::size_t count = 0;
};

// One camera's masks and fades for one manager, kept between frames (cross-fades go on from
// the previous frame's values).
class CameraLODData
{
public:
    CameraLODData(int cameraID, std::size_t count, MemLabelId label);

    int GetCameraID() const { return m_CameraID; }
    // More than that many seconds of the player's clock since the last computation.
    bool HasNotBeenUsedFor(double seconds) const;
    // Fills the array; true (with the current time stored) when more than 0.001 seconds
    // passed since the last computation, so that the masks are due again.
    bool Extract(LODDataArray& out);

    void Append();
    // The last entry takes the index's place.
    void RemoveAt(std::size_t index);
    void Reserve(std::size_t count);
    // Only entry 0 is left.
    void Clear();

    dynamic_array<std::uint8_t> masks;
    dynamic_array<float> fades;

private:
    int m_CameraID;
    double m_LastComputationTime;
    bool m_HasComputed;
};

class LODGroupManager
{
public:
    static constexpr int kMaximumLODLevels = 8;
    // Indices must fit the 28-bit index field of a scene node; the reserved entry counts.
    static constexpr std::size_t kMaximumDescriptorCount = 0x10000000;
    // Fade-descriptor markers, as float bits.
    static constexpr std::uint32_t kPercentageFadeBits = 0x80000000u;
    static constexpr std::uint32_t kAnimatedFirstBits = 0x80000001u;
    static constexpr std::uint32_t kAnimatedLaterBits = 0x80000003u;

    struct LODGroupDesc
    {
        Vector3f worldReferencePoint = Vector3f(0, 0, 0);
        float worldSize = 0.0f;
        // At or beyond it the group is culled; 0 for a group without LODs.
        float maximumDistance = 0.0f;
        std::uint32_t lodCount = 0;
        float distances[kMaximumLODLevels] = {};
        // 0 no fading, a positive band width, or a marker's bits.
        float fadeDescriptors[kMaximumLODLevels] = {};
        LODGroup* group = nullptr;
        // Non-zero: shown for every camera instead of the computed mask.
        std::uint8_t forcedMask = 0;
    };

    explicit LODGroupManager(MemLabelId label);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    int GetManagerID() const { return m_ManagerID; }

    // The new group's index, 0 (with a warning) when the manager is full. With
    // registerTransformInterest the group's transform reports its moves and scale changes.
    unsigned AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize,
                         bool registerTransformInterest);
    // The last group takes the index and learns it; every camera's arrays follow.
    void RemoveLODGroup(unsigned index);
    // Rebuilds the group's descriptor.
    void UpdateLODGroupParameters(unsigned index, LODGroup& group, const Vector3f& worldReferencePoint,
                                  float worldSize);
    // Applies the moves of the registered groups' transforms (positions and rotations in
    // jobs, scale changes on the main thread). Once per camera, before the masks.
    void UpdateLODGroupComponents();

    // out: one slot per manager ID, the global manager first; unless skipTerrain, the
    // terrain module's managers for the camera in their slots (there is no terrain module:
    // those slots stay null).
    static void CollectAllLODGroupManagers(const CoreCameraValues& camera, dynamic_array<LODGroupManager*>& out,
                                           bool skipTerrain);

    // The camera's masks and fades, computed anew unless the camera's last computation is
    // at most a millisecond old.
    LODDataArray CalculateLODDataArray(int cameraID, const LODParameters& parameters, float deltaTime);
    // Drops the records of cameras that have not computed for a cross-fade duration.
    void GarbageCollectCameraLODData();
    void DestroyCameraLODData(int cameraID);

    // The LOD fade of one renderer whose mask is rendererMask in a group showing activeMask
    // with the group's fade.
    static float CalculateLODFade(std::uint8_t rendererMask, std::uint8_t activeMask, float fade);

    // For managers of the terrain's trees: room for count entries everywhere; back to the
    // reserved entry alone.
    void ReserveInternalArrays(std::size_t count);
    void ClearInternalArrays();

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int level) { m_MaximumLODLevel = level; }
    float GetCrossFadeAnimationDuration() const { return m_CrossFadeAnimationDuration; }
    // A duration of 0 or less is refused with "Duration must be positive."; false then.
    bool SetCrossFadeAnimationDuration(float seconds);
    // The group shows mask for every camera (0: no forcing).
    void SetForcedMask(unsigned index, std::uint8_t mask);

    // Descriptors, the reserved entry 0 included.
    std::size_t GetDescriptorCount() const { return m_Descriptors.size(); }
    const LODGroupDesc& GetDescriptor(unsigned index) const { return m_Descriptors[index]; }
    std::size_t GetCameraRecordCount() const { return m_CameraData.size(); }

private:
    CameraLODData* FindCameraData(int cameraID) const;
    void CalculateLODMasks(const LODParameters& parameters, float deltaTime, std::uint8_t* masks, float* fades) const;
    void SetTransformInterest(LODGroup& group, bool interested) const;

    MemLabelId m_Label;
    int m_ManagerID;
    dynamic_array<LODGroupDesc> m_Descriptors;
    float m_LODBias;
    int m_MaximumLODLevel;
    float m_CrossFadeAnimationDuration;
    dynamic_array<CameraLODData*> m_CameraData;
};

// The global manager; it exists while the runtime is started.
LODGroupManager& GetLODGroupManager();
LODGroupManager* GetLODGroupManagerPtr();

// The runtime's start-up and shut-down callbacks (registered by this library): the global
// manager and the two transform-change systems.
void InitializeLODGroupManager(void* = nullptr);
void CleanupLODGroupManager(void* = nullptr);
