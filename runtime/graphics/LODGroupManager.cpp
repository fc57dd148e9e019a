/*
 * Keeps one descriptor per registered LOD group, with entry 0 reserved, and precomputes per-LOD
 * distances and fade descriptors from each group's settings. The global manager keeps these
 * descriptors current through two transform-change systems: moves and rotations update reference
 * points in batched jobs, and scale changes rebuild descriptors on the main thread. For each
 * camera it computes a mask and a fade per group into a CameraLODData record kept between frames,
 * so animated cross-fades advance by deltaTime / duration each computation. Removing a group moves
 * the last descriptor into its slot and tells that group its new index, and every camera record
 * mirrors the move. Start-up creates the global manager and registers the systems; shut-down
 * deletes the manager, then the systems, then the lazily created ID pool.
 */
#include "runtime/graphics/LODGroupManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/graphics/CoreCameraValues.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformSpatial.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/StartupClock.h"
#include "runtime/utilities/UniqueIDGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// Created by InitializeLODGroupManager and deleted by CleanupLODGroupManager;
// UpdateLODGroupComponents does work only for this manager.
LODGroupManager* s_GlobalManager = nullptr;
// Created by the first manager constructed and deleted at cleanup; destructors that run later find
// it null and return no index.
UniqueIDGenerator* s_ManagerIDs = nullptr;
// A negative handle means not registered. Every use checks for that first, including the bit shift
// in UpdateLODGroupComponents.
TransformChangeSystemHandle s_PositionRotationSystem = -1;
TransformChangeSystemHandle s_ScaleSystem = -1;

RegisterRuntimeInitializeAndCleanup s_LODGroupManagerCallbacks(InitializeLODGroupManager, CleanupLODGroupManager, 0);
// Resolved by name, so Get can return null; EndsWithBillboard then reports no billboard.
constinit TypeByName s_BillboardRenderer("BillboardRenderer");

UniqueIDGenerator& GetManagerIDs()
{
    if (s_ManagerIDs == nullptr)
        s_ManagerIDs = PLX_NEW(UniqueIDGenerator, kMemRenderer)(kMemRenderer);
    return *s_ManagerIDs;
}

// Markers are compared by their exact bits, never as float values.
std::uint32_t Bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

float FromBits(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

bool IsAnimatedMarker(float descriptor)
{
    const std::uint32_t bits = Bits(descriptor);
    return bits == LODGroupManager::kAnimatedFirstBits || bits == LODGroupManager::kAnimatedLaterBits;
}

// size / height, with a height of 0 as an infinite distance whatever the size (0 / 0 would
// give NaN, which no comparison ever leaves).
float DistanceForHeight(float size, float height)
{
    // Example: size 10 and height 0.5 give 20, so the LOD holds while the camera-scaled distance
    // stays below 20.
    return height == 0.0f ? std::numeric_limits<float>::infinity() : size / height;
}

// The last LOD holds exactly one renderer, and it is a billboard renderer.
bool EndsWithBillboard(const LODGroup& group, std::uint32_t lodCount)
{
    // A group without LODs has no billboard.
    if (lodCount == 0)
        return false;
    const LODGroup::LOD& last = group.m_LODs[lodCount - 1];
    if (last.renderers.size() != 1)
        return false;
    // A renderer ID that resolves to no object counts as no billboard.
    const Object* renderer = Object::IDToPointer(last.renderers[0]);
    const Plenx::Type* billboard = s_BillboardRenderer.Get();
    return renderer != nullptr && billboard != nullptr && renderer->IsDerivedFrom(billboard);
}

// Null when the access has no transform, the transform no GameObject, or the GameObject no
// LODGroup.
LODGroup* GroupOfTransform(const TransformAccessReadOnly& access)
{
    const Transform* transform = access.hierarchy->transforms[access.index];
    const GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return go != nullptr ? go->QueryComponent<LODGroup>() : nullptr;
}

// A descriptor array and its size, for the position jobs.
struct PositionJobData
{
    LODGroupManager::LODGroupDesc* descriptors;
    std::size_t count;
};

// Each job writes only the reference points of the descriptors of its own transforms.
void PositionRotationChangeJob(void* userData, unsigned, const TransformAccessReadOnly* accesses,
                               const std::uint64_t*, unsigned count)
{
    // data lives on the stack of UpdateLODGroupComponents, which waits for these jobs to finish.
    const PositionJobData& data = *static_cast<const PositionJobData*>(userData);
    for (unsigned i = 0; i < count; ++i)
    {
        const LODGroup* group = GroupOfTransform(accesses[i]);
        if (group == nullptr)
            continue;
        const unsigned index = group->GetLODGroupIndex();
        // Skips the reserved entry, out-of-range indices, and descriptors now owned by another
        // group.
        if (index == 0 || index >= data.count || data.descriptors[index].group != group)
            continue;
        Matrix4x4f localToWorld;
        CalculateGlobalMatrix(accesses[i], localToWorld);
        // Only the reference point changes here; distances depend on world size, which the scale
        // system rebuilds.
        data.descriptors[index].worldReferencePoint = localToWorld.MultiplyPoint3(group->m_LocalReferencePoint);
    }
}

bool HasSingleBit(std::uint32_t mask)
{
    // Power-of-two test: 0b0100 & 0b0011 is 0, while 0b0110 & 0b0101 is not.
    return mask != 0 && (mask & (mask - 1)) == 0;
}

// The mask and fade of one group; mask and fade hold the previous frame's values on entry.
void CalculateLODMask(const LODGroupManager::LODGroupDesc& desc, int first, std::uint32_t firstMask,
                      std::uint8_t& mask, float& fade, float relativeDistance, float step)
{
    // A forced mask bypasses distance and discards any cross-fade in progress.
    if (desc.forcedMask != 0)
    {
        mask = desc.forcedMask;
        fade = 0.0f;
        return;
    }
    const std::uint32_t lodCount = desc.lodCount;
    const std::uint32_t previous = mask;
    // Culled when the maximum LOD level leaves no LOD, or when the distance reaches the
    // descriptor's maximum.
    if (static_cast<std::uint32_t>(first) >= lodCount || relativeDistance >= desc.maximumDistance)
    {
        // Past the last LOD: an animated last LOD fades out into the culled state.
        if (lodCount >= 1 && lodCount <= 7 && IsAnimatedMarker(desc.fadeDescriptors[lodCount - 1]))
        {
            const std::uint32_t culled = 1u << lodCount;
            const std::uint32_t last = 1u << (lodCount - 1);
            // With a zero or negative step, for example a zero deltaTime, the fade is skipped.
            if (step <= 0.0f)
            {
                mask = static_cast<std::uint8_t>(culled);
                fade = 0.0f;
            }
            else if (previous == last)
            {
                mask = static_cast<std::uint8_t>(last | culled);
                fade = 1.0f;
            }
            else if (previous == (last | culled))
            {
                // Then the fade counts down by step. A 0.5-second duration at 0.1-second frames
                // gives step 0.2, so five computations.
                fade -= step;
                if (fade <= 0.0f)
                {
                    mask = static_cast<std::uint8_t>(culled);
                    fade = 0.0f;
                }
            }
            else
            {
                // Any other previous state, such as already culled, goes straight to culled.
                mask = static_cast<std::uint8_t>(culled);
                fade = 0.0f;
            }
        }
        else
        {
            // Without an animated last LOD, mask 0 hides the whole group.
            mask = 0;
            fade = 0.0f;
        }
        return;
    }

    // Walks from the first allowed LOD; bit tracks LOD i. Example: distances {10, 20, 40} and
    // relative distance 15 stop at i 1 with bit 0b10.
    std::uint32_t bit = firstMask;
    std::uint32_t i = static_cast<std::uint32_t>(first);
    while (i < lodCount && !(relativeDistance < desc.distances[i]))
    {
        ++i;
        bit <<= 1;
    }
    // Reached when no LOD from first onward has a distance above the relative distance.
    if (i >= lodCount)
    {
        mask = 0;
        fade = 0.0f;
        return;
    }
    const float distance = desc.distances[i];
    const float descriptor = desc.fadeDescriptors[i];
    const std::uint32_t descriptorBits = Bits(descriptor);
    // A positive band blends LOD i with the next as the edge nears. Example: distance 20, band 4
    // and relative distance 17 show both LODs with fade 0.75, which falls to 0 at the edge.
    if (descriptor > 0.0f)
    {
        if (descriptor > distance - relativeDistance)
        {
            mask = static_cast<std::uint8_t>(bit | (bit << 1));
            fade = (distance - relativeDistance) / descriptor;
        }
        else
        {
            mask = static_cast<std::uint8_t>(bit);
            fade = 0.0f;
        }
        return;
    }
    if (descriptorBits == LODGroupManager::kPercentageFadeBits)
    {
        // LOD 0 measures from the world size. Example: previous 10, distance 20 and relative
        // distance 15 give fade 0.5 with a single LOD bit.
        const float previousDistance = i > 0 ? desc.distances[i - 1] : desc.worldSize;
        mask = static_cast<std::uint8_t>(bit);
        fade = (relativeDistance - previousDistance) / (distance - previousDistance);
        return;
    }
    // A zero descriptor, or a zero step, shows LOD i alone with no fade.
    if (step <= 0.0f || !IsAnimatedMarker(descriptor))
    {
        mask = static_cast<std::uint8_t>(bit);
        fade = 0.0f;
        return;
    }
    const std::uint32_t coarser = bit << 1;
    const std::uint32_t finer = bit >> 1;
    // Only later-marked LODs blend in from a finer one. Both show with fade 1, which then counts
    // down by step.
    if (descriptorBits == LODGroupManager::kAnimatedLaterBits && finer != 0 && previous == finer)
    {
        mask = static_cast<std::uint8_t>(finer | bit);
        fade = 1.0f;
        return;
    }
    if (descriptorBits == LODGroupManager::kAnimatedLaterBits && finer != 0 && previous == (finer | bit))
    {
        fade -= step;
        if (fade <= 0.0f)
        {
            mask = static_cast<std::uint8_t>(bit);
            fade = 0.0f;
        }
        return;
    }
    // Bit 0x80 has no coarser LOD inside 8 bits.
    if (bit != 0x80)
    {
        // Arriving from the coarser LOD, both show and the fade counts up from 0 by step until it
        // reaches 1.
        if (previous == coarser)
        {
            mask = static_cast<std::uint8_t>(bit | coarser);
            fade = 0.0f;
            return;
        }
        if (previous == (bit | coarser))
        {
            fade += step;
            if (fade >= 1.0f)
            {
                mask = static_cast<std::uint8_t>(bit);
                fade = 0.0f;
            }
            return;
        }
    }
    // No transition applies: LOD i alone.
    mask = static_cast<std::uint8_t>(bit);
    fade = 0.0f;
}
} // namespace

// ---- Per-camera records -----------------------------------------------------------------

CameraLODData::CameraLODData(int cameraID, std::size_t count, MemLabelId label)
    : masks(label), fades(label), m_CameraID(cameraID), m_LastComputationTime(0.0), m_HasComputed(false)
{
    // Arrays start zeroed, one entry per descriptor, the reserved one included.
    masks.resize_initialized(count, 0);
    fades.resize_initialized(count, 0.0f);
}

bool CameraLODData::HasNotBeenUsedFor(double seconds) const
{
    return GetTimeSinceStartup() - m_LastComputationTime > seconds;
}

bool CameraLODData::Extract(LODDataArray& out)
{
    // The pointers are filled even when no recomputation is due, so the caller gets the last
    // results.
    out.masks = masks.data();
    out.fades = fades.data();
    out.count = masks.size();
    const double now = GetTimeSinceStartup();
    // A new record computes at once, also within the player's first millisecond.
    if (m_HasComputed && now - m_LastComputationTime <= 0.001)
        return false;
    m_LastComputationTime = now;
    m_HasComputed = true;
    return true;
}

void CameraLODData::Append()
{
    // Keeps the arrays as long as the descriptor array after AddLODGroup.
    masks.push_back(0);
    fades.push_back(0.0f);
}

void CameraLODData::RemoveAt(std::size_t index)
{
    // Mirrors RemoveLODGroup's move of the last descriptor into index; for the last index itself,
    // the entry copies onto itself before the pop.
    masks[index] = masks.back();
    fades[index] = fades.back();
    masks.pop_back();
    fades.pop_back();
}

void CameraLODData::Reserve(std::size_t count)
{
    // Only grows; shorter requests keep the entries.
    if (masks.size() < count)
    {
        masks.resize_initialized(count, 0);
        fades.resize_initialized(count, 0.0f);
    }
}

void CameraLODData::Clear()
{
    // Entry 0 stays for the reserved descriptor.
    masks.resize_initialized(1, 0);
    fades.resize_initialized(1, 0.0f);
    masks[0] = 0;
    fades[0] = 0.0f;
}

// ---- The manager ------------------------------------------------------------------------

LODGroupManager::LODGroupManager(MemLabelId label)
    : m_Label(label), m_ManagerID(static_cast<int>(GetManagerIDs().CreatePureIndex()) - 1), m_Descriptors(label),
      m_LODBias(1.0f), m_MaximumLODLevel(0), m_CrossFadeAnimationDuration(0.5f), m_CameraData(label)
{
    // Entry 0 is reserved: index 0 means "no group", the value AddLODGroup returns when full and
    // every index guard rejects.
    m_Descriptors.push_back(LODGroupDesc());
}

LODGroupManager::~LODGroupManager()
{
    // The manager owns its camera records.
    for (CameraLODData* data : m_CameraData)
        PLX_DELETE(data, m_Label);
    // The ID returns to the pool as index ID + 1, unless cleanup has already deleted the pool.
    if (s_ManagerIDs != nullptr && m_ManagerID >= 0)
        s_ManagerIDs->DestroyPureIndex(static_cast<std::uint32_t>(m_ManagerID + 1));
}

void LODGroupManager::SetTransformInterest(LODGroup& group, bool interested) const
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    const GameObject* go = group.GetGameObjectPtr();
    const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    // Without the dispatch or a transform, interest is left unchanged.
    if (dispatch == nullptr || transform == nullptr)
        return;
    if (s_PositionRotationSystem >= 0)
        dispatch->SetSystemInterested(transform->GetTransformAccess(), s_PositionRotationSystem, interested);
    if (s_ScaleSystem >= 0)
        dispatch->SetSystemInterested(transform->GetTransformAccess(), s_ScaleSystem, interested);
}

unsigned LODGroupManager::AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize,
                                      bool registerTransformInterest)
{
    // The cap counts the reserved entry.
    if (m_Descriptors.size() >= kMaximumDescriptorCount)
    {
        DebugStringToFile("Reaching maximum allowed number of LODGroups. Skipping.", 0, __FILE__, __LINE__,
                          kLogFlagScriptingWarning, group.GetInstanceID());
        return 0;
    }
    // The new group's index is the old descriptor count.
    const unsigned index = static_cast<unsigned>(m_Descriptors.size());
    m_Descriptors.push_back(LODGroupDesc());
    if (registerTransformInterest)
        SetTransformInterest(group, true);
    UpdateLODGroupParameters(index, group, worldReferencePoint, worldSize);
    // Every camera record gains an entry, so the masks and fades stay indexed like the
    // descriptors.
    for (CameraLODData* data : m_CameraData)
        data->Append();
    return index;
}

void LODGroupManager::RemoveLODGroup(unsigned index)
{
    if (index == 0 || index >= m_Descriptors.size())
        return;
    if (LODGroup* group = m_Descriptors[index].group)
    {
        TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
        const GameObject* go = group->GetGameObjectPtr();
        const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
        // Interest is cleared only when it was registered, since AddLODGroup may have been called
        // without it.
        if (dispatch != nullptr && transform != nullptr && s_PositionRotationSystem >= 0 &&
            TransformChangeDispatch::GetSystemInterested(transform->GetTransformAccess(), s_PositionRotationSystem))
            SetTransformInterest(*group, false);
    }
    const unsigned last = static_cast<unsigned>(m_Descriptors.size() - 1);
    if (index != last)
    {
        // The moved group must learn its new index, or its stored index would point past the end
        // after the pop.
        m_Descriptors[index] = m_Descriptors[last];
        if (LODGroup* moved = m_Descriptors[index].group)
            moved->LODGroupManagerNotifyIndexChange(index);
    }
    m_Descriptors.pop_back();
    for (CameraLODData* data : m_CameraData)
        data->RemoveAt(index);
}

void LODGroupManager::UpdateLODGroupParameters(unsigned index, LODGroup& group, const Vector3f& worldReferencePoint,
                                               float worldSize)
{
    if (index == 0 || index >= m_Descriptors.size())
        return;
    LODGroupDesc& desc = m_Descriptors[index];
    // The forced mask survives the rebuild; every other field is reset.
    const std::uint8_t forced = desc.forcedMask;
    desc = LODGroupDesc();
    desc.forcedMask = forced;
    desc.worldReferencePoint = worldReferencePoint;
    desc.worldSize = worldSize;
    desc.group = &group;
    // LODs beyond 8 are ignored.
    const std::uint32_t lodCount =
        static_cast<std::uint32_t>(std::min<std::size_t>(group.m_LODs.size(), kMaximumLODLevels));
    desc.lodCount = lodCount;
    if (lodCount == 0)
        return;

    const int fadeMode = group.m_FadeMode;
    int firstFaded = 0;
    // In fade mode 2 only the last LOD fades, or the second-to-last when the last is a lone
    // billboard. Example: 4 LODs ending in a billboard give firstFaded 2, otherwise 3. Other modes
    // start at 0.
    if (fadeMode == 2)
        firstFaded = EndsWithBillboard(group, lodCount) ? std::max(static_cast<int>(lodCount) - 2, 0)
                                                         : static_cast<int>(lodCount) - 1;
    float maximum = 0.0f;
    // A near-zero world size keeps only distances; every fade descriptor stays 0.
    if (std::fabs(worldSize) <= 0.000001f)
    {
        for (std::uint32_t i = 0; i < lodCount; ++i)
        {
            desc.distances[i] = DistanceForHeight(worldSize, group.m_LODs[i].screenRelativeHeight);
            maximum = std::max(maximum, desc.distances[i]);
        }
        desc.maximumDistance = maximum;
        return;
    }
    for (std::uint32_t i = 0; i < lodCount; ++i)
    {
        const LODGroup::LOD& lod = group.m_LODs[i];
        desc.distances[i] = DistanceForHeight(worldSize, lod.screenRelativeHeight);
        desc.fadeDescriptors[i] = 0.0f;
        maximum = std::max(maximum, desc.distances[i]);
        const bool lastPossible = i == kMaximumLODLevels - 1;
        // Fading applies to LODs from firstFaded onward, and only in a non-zero fade mode.
        if (static_cast<int>(i) >= firstFaded && fadeMode != 0)
        {
            // The first faded LOD gets the first marker and later LODs get the later one, which
            // CalculateLODMask lets blend in from the finer LOD.
            if (group.m_AnimateCrossFading)
                desc.fadeDescriptors[i] =
                    FromBits(static_cast<int>(i) == firstFaded ? kAnimatedFirstBits : kAnimatedLaterBits);
            else if (!lastPossible && lod.fadeTransitionWidth > 0.00001f)
            {
                // The band's inner edge uses a height moved toward the previous one by the
                // transition width. Example: size 10, heights 0.5 and 0.25, width 0.2 give
                // distance 40, inner edge 33.33 and band 6.67.
                const float previousHeight = i == 0 ? 1.0f : group.m_LODs[i - 1].screenRelativeHeight;
                const float height = lod.screenRelativeHeight;
                const float band =
                    desc.distances[i] - worldSize / (lod.fadeTransitionWidth * (previousHeight - height) + height);
                // NaN (an infinite distance less an infinite band edge) is no band either.
                desc.fadeDescriptors[i] = band > 0.0f ? band : 0.0f;
            }
        }
        else if (static_cast<int>(i) < firstFaded && fadeMode == 2)
            desc.fadeDescriptors[i] = FromBits(kPercentageFadeBits);
        // After LOD 7 no culled bit fits in the mask, so fading stops there, with a warning when
        // that LOD has renderers.
        if (lastPossible && fadeMode != 0)
        {
            if (!lod.renderers.empty())
                DebugStringToFile(Format("Cross-fading from LOD%d to Culled is disabled.", 7), 0, __FILE__, __LINE__,
                                  kLogFlagScriptingWarning, group.GetInstanceID());
            break;
        }
    }
    desc.maximumDistance = maximum;
}

void LODGroupManager::UpdateLODGroupComponents()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    // Other managers return here and leave their descriptors as they are.
    if (this != s_GlobalManager || dispatch == nullptr)
        return;
    if (s_PositionRotationSystem >= 0)
    {
        // All jobs share one array view; each writes only its own groups' descriptors.
        PositionJobData data{m_Descriptors.data(), m_Descriptors.size()};
        dispatch->GetAndClearChangedAsBatchedJobs_Internal(std::uint64_t(1) << s_PositionRotationSystem,
                                                           PositionRotationChangeJob, &data, nullptr);
    }
    if (s_ScaleSystem >= 0)
    {
        // Scale changes rebuild the whole descriptor because world size changes every distance.
        dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
        dispatch->GetAndClearChangedTransforms(s_ScaleSystem, changed);
        for (const TransformAccessReadOnly& access : changed)
        {
            LODGroup* group = GroupOfTransform(access);
            if (group == nullptr)
                continue;
            const unsigned index = group->GetLODGroupIndex();
            if (index != 0 && index < m_Descriptors.size() && m_Descriptors[index].group == group)
                UpdateLODGroupParameters(index, *group, group->GetWorldReferencePoint(), group->GetWorldSpaceSize());
        }
    }
}

void LODGroupManager::CollectAllLODGroupManagers(const CoreCameraValues&, dynamic_array<LODGroupManager*>& out,
                                                 bool)
{
    // Slot 0 of the pool is never issued; a manager of ID i holds index i + 1.
    const std::size_t slots = s_ManagerIDs != nullptr ? s_ManagerIDs->GetSlotCount() : 0;
    // Example: 3 pool slots give 2 entries, the global manager in slot 0 and null after it. A pool
    // without slots still gives one entry when the global manager exists.
    out.resize_initialized(slots > 1 ? slots - 1 : (s_GlobalManager != nullptr ? 1 : 0), nullptr);
    if (!out.empty())
        out[0] = s_GlobalManager;
}

CameraLODData* LODGroupManager::FindCameraData(int cameraID) const
{
    for (CameraLODData* data : m_CameraData)
        if (data->GetCameraID() == cameraID)
            return data;
    return nullptr;
}

LODDataArray LODGroupManager::CalculateLODDataArray(int cameraID, const LODParameters& parameters, float deltaTime)
{
    // A camera's first request creates its record, sized to the descriptor count.
    CameraLODData* data = FindCameraData(cameraID);
    if (data == nullptr)
    {
        data = PLX_NEW(CameraLODData, m_Label)(cameraID, m_Descriptors.size(), m_Label);
        m_CameraData.push_back(data);
    }
    LODDataArray result;
    // When no recomputation is due, the previous masks and fades are returned unchanged.
    if (data->Extract(result))
        CalculateLODMasks(parameters, deltaTime, data->masks.data(), data->fades.data());
    return result;
}

void LODGroupManager::CalculateLODMasks(const LODParameters& parameters, float deltaTime, std::uint8_t* masks,
                                        float* fades) const
{
    const bool orthographic = parameters.isOrthographic != 0;
    // Field of view converted to radians and halved. Example: 60 degrees gives tan 30° ≈ 0.577, so
    // k ≈ 1.155 at bias 1.
    const float s = orthographic ? parameters.orthoSize
                                 : std::tan(parameters.fieldOfView / 360.0f * 2.0f * 3.14159265358979f * 0.5f);
    // A larger bias lowers k, so each LOD holds to greater distances.
    const float k = (s + s) / m_LODBias;
    // The fraction of a cross-fade covered in this computation.
    const float step = deltaTime / m_CrossFadeAnimationDuration;
    const int first = m_MaximumLODLevel;
    // The maximum LOD level is clamped to 0..7 only for the mask bit; the walk in CalculateLODMask
    // uses it unclamped.
    const std::uint32_t firstMask = 1u << std::min(std::max(first, 0), 7);
    const Vector3f camera = parameters.cameraPosition;
    // Entry 0 is reserved; only its fade is written.
    fades[0] = 0.0f;
    const std::size_t count = m_Descriptors.size();
    const LODGroupDesc* descriptors = m_Descriptors.data();
    for (std::size_t i = 1; i < count; ++i)
    {
        const LODGroupDesc& desc = descriptors[i];
        // An orthographic camera gives every group the same relative distance, k.
        const float r = orthographic ? k : k * Magnitude(desc.worldReferencePoint - camera);
        CalculateLODMask(desc, first, firstMask, masks[i], fades[i], r, step);
    }
}

void LODGroupManager::GarbageCollectCameraLODData()
{
    // A removed record is replaced by the last one; i stays, so the moved record is tested too.
    for (std::size_t i = 0; i < m_CameraData.size();)
    {
        if (m_CameraData[i]->HasNotBeenUsedFor(m_CrossFadeAnimationDuration))
        {
            PLX_DELETE(m_CameraData[i], m_Label);
            m_CameraData[i] = m_CameraData.back();
            m_CameraData.pop_back();
        }
        else
            ++i;
    }
}

void LODGroupManager::DestroyCameraLODData(int cameraID)
{
    // Removes the first record with the ID only.
    for (std::size_t i = 0; i < m_CameraData.size(); ++i)
    {
        if (m_CameraData[i]->GetCameraID() != cameraID)
            continue;
        PLX_DELETE(m_CameraData[i], m_Label);
        m_CameraData[i] = m_CameraData.back();
        m_CameraData.pop_back();
        return;
    }
}

float LODGroupManager::CalculateLODFade(std::uint8_t rendererMask, std::uint8_t activeMask, float fade)
{
    // A single LOD: 0 for a zero fade, and -fade for a percentage fade. Example: fade 0.3 gives
    // -0.3.
    if (HasSingleBit(activeMask))
        return std::min(0.0f, -fade);
    // A renderer in every active LOD does not fade.
    if ((activeMask & rendererMask) == activeMask)
        return 0.0f;
    // Only a pair of LODs blends.
    if (std::popcount(static_cast<unsigned>(activeMask)) != 2)
        return 0.0f;
    // Keeps the value away from 0, 0.5 and 1 while keeping its half. Example: fade 0 gives 0.001,
    // and 0.5 gives 0.499.
    float g = fade <= 0.5f ? std::clamp(fade, 0.001f, 0.499f) : std::clamp(fade, 0.501f, 0.999f);
    // A renderer whose bit sits just above an active bit belongs to the coarser LOD and gets the
    // complement. Example: active 0b0110, fade 0.75: a 0b0100 renderer gets 0.25, a 0b0010
    // renderer 0.75.
    if (((rendererMask >> 1) & activeMask) != 0)
        g = 1.0f - g;
    return g;
}

void LODGroupManager::ReserveInternalArrays(std::size_t count)
{
    // Only grows; new descriptors have no group.
    if (m_Descriptors.size() < count)
        m_Descriptors.resize_initialized(count, LODGroupDesc());
    for (CameraLODData* data : m_CameraData)
        data->Reserve(count);
}

void LODGroupManager::ClearInternalArrays()
{
    // Back to the reserved entry alone.
    m_Descriptors.resize_initialized(1, LODGroupDesc());
    m_Descriptors[0] = LODGroupDesc();
    for (CameraLODData* data : m_CameraData)
        data->Clear();
}

bool LODGroupManager::SetCrossFadeAnimationDuration(float seconds)
{
    // NaN is refused too, since it is not above 0.
    if (!(seconds > 0.0f))
    {
        ErrorString("Duration must be positive.");
        return false;
    }
    m_CrossFadeAnimationDuration = seconds;
    return true;
}

void LODGroupManager::SetForcedMask(unsigned index, std::uint8_t mask)
{
    // Index 0 and out-of-range indices are ignored; mask 0 brings back the computed masks.
    if (index != 0 && index < m_Descriptors.size())
        m_Descriptors[index].forcedMask = mask;
}

// ---- The global manager -------------------------------------------------------------------

LODGroupManager& GetLODGroupManager()
{
    return *s_GlobalManager;
}

LODGroupManager* GetLODGroupManagerPtr()
{
    return s_GlobalManager;
}

void InitializeLODGroupManager(void*)
{
    // Repeated calls keep the existing manager and handles.
    if (s_GlobalManager == nullptr)
        s_GlobalManager = PLX_NEW(LODGroupManager, kMemRenderer)(kMemRenderer);
    // Without a dispatch, the handles stay negative and no group receives transform changes.
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
    {
        if (s_PositionRotationSystem < 0)
            s_PositionRotationSystem = dispatch->RegisterSystem(TransformChangeDispatch::kGlobalPositionInterest |
                                                                TransformChangeDispatch::kGlobalRotationInterest);
        if (s_ScaleSystem < 0)
            s_ScaleSystem = dispatch->RegisterSystem(TransformChangeDispatch::kGlobalScaleInterest);
    }
}

void CleanupLODGroupManager(void*)
{
    // The manager goes first, so its destructor can still return its index to the pool.
    PLX_DELETE(s_GlobalManager, kMemRenderer);
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
    {
        if (s_PositionRotationSystem >= 0)
            dispatch->UnregisterSystem(s_PositionRotationSystem);
        if (s_ScaleSystem >= 0)
            dispatch->UnregisterSystem(s_ScaleSystem);
    }
    // Reset so that a later initialization registers the systems again.
    s_PositionRotationSystem = -1;
    s_ScaleSystem = -1;
    if (s_ManagerIDs != nullptr)
    {
        // The pool goes last, after the global manager has returned its index.
        s_ManagerIDs->Cleanup();
        PLX_DELETE(s_ManagerIDs, kMemRenderer);
    }
}
