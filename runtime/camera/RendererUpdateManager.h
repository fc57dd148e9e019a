#pragma once
// The renderer update manager keeps every renderer component's transform info (world matrix,
// previous world matrix, bounds) and its bounding box in the renderer scene in step with its
// transform, visiting only renderers whose transform changed. Each renderer type registers a
// job function that recomputes matrices and bounds for a batch of changed transforms; types
// registering the same functions share one transform-change system, so each transform is
// reported once. UpdateAll collects the changed transforms of every system and runs the jobs
// in parallel batches (through the transform change dispatch), then rolls the previous
// matrices of renderers that did not move once the motion-vector frame advanced.
//
// Contract of a type's dispatch job, per transform of its batch: find the renderer(s),
// recompute the world matrix, transform type and both bounds, write the world bounds into
// boundingBoxes[scene handle]; when the renderer's stamp differs from the frame, first move
// the old world matrix into the previous one (a stamp of -1 takes the new matrix), then
// stamp it. UpdateRendererTransformInfo does that common part.
//
// One manager, made and destroyed by the ordered start-up and shut-down (order 0) under the
// Renderer label. Registration, UpdateAll and UpdateSingleRenderer run on the main thread;
// the jobs on workers, each writing only its own renderers and their slots.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Renderer.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformChangeDispatch.h"

#include <cstdint>

class Renderer;

// The job data of one type's batched update: the scene's bounding boxes and the frame stamp.
struct BoundsJobData
{
    AABB* boundingBoxes;
    std::int32_t frame;

    void Initialize(RendererScene& scene)
    {
        boundingBoxes = scene.GetBoundingBoxes();
        frame = -1;
    }
};

typedef void (*RendererOncePerFrameUpdateFunc)(RendererScene& scene, int frame);
typedef BoundsJobData* (*RendererPrepareDispatchFunc)(RendererScene& scene, MemLabelId label);
typedef BoundsJobData* (*RendererPrepareSingleFunc)(RendererScene& scene, Renderer& renderer, MemLabelId label);
typedef void (*RendererFinalizeFunc)(BoundsJobData* data, MemLabelId label);
// jobData is the type's BoundsJobData (or a type's own record that starts with one).
typedef TransformChangeDispatch::JobCallback RendererDispatchFunc;

class RendererUpdateManager
{
public:
    static constexpr int kTypeCount = 12;

    RendererUpdateManager();
    ~RendererUpdateManager();
    RendererUpdateManager(const RendererUpdateManager&) = delete;
    RendererUpdateManager& operator=(const RendererUpdateManager&) = delete;

    // A type that registers the same dispatch, prepare and finalize functions as an earlier
    // type shares its transform-change system; otherwise the type gets a system of its own.
    void RegisterDispatchUpdate_Internal(int type, RendererDispatchFunc dispatch, RendererPrepareDispatchFunc prepare,
                                         RendererPrepareSingleFunc prepareSingle, RendererFinalizeFunc finalize);
    // The default job data functions.
    void RegisterDispatchUpdate(int type, RendererDispatchFunc dispatch)
    {
        RegisterDispatchUpdate_Internal(type, dispatch, DefaultPrepareDispatchBoundsUpdate,
                                        DefaultPrepareSingleRendererBoundsUpdate, DefaultFinalizeBoundsUpdate);
    }
    void RegisterOncePerFrameUpdate(int type, RendererOncePerFrameUpdateFunc update);
    // Forgets a type's registration (its class cleans up); a system the type owns is
    // unregistered once no other type shares it.
    void UnregisterDispatchUpdate(int type);

    static BoundsJobData* DefaultPrepareDispatchBoundsUpdate(RendererScene& scene, MemLabelId label);
    static BoundsJobData* DefaultPrepareSingleRendererBoundsUpdate(RendererScene& scene, Renderer& renderer,
                                                                   MemLabelId label);
    static void DefaultFinalizeBoundsUpdate(BoundsJobData* data, MemLabelId label);

    // Watches the renderer's transform and queues it as changed, so the next update computes
    // its bounds.
    void AddRenderer(Renderer& renderer);
    void RemoveRenderer(Renderer& renderer);
    // Something other than the transform changed the bounds.
    void DirtyDispatchUpdate(Renderer& renderer);

    void OncePerFrameUpdate(RendererScene& scene);
    void UpdateAll(RendererScene& scene);
    void UpdateSingleRenderer(Renderer& renderer, RendererScene& scene);
    bool IsRendererUpToDate(const Renderer& renderer) const;

    std::uint64_t GetInterestedInRendererUpdateMask() const { return m_InterestMask; }
    TransformChangeSystemHandle GetSystemHandle(int type) const { return m_Entries[type].systemHandle; }
    int GetCurrentFrame() const { return m_CurrentFrame; }
    // The player loop's time step, in a frame where some camera uses motion vectors.
    void IncrementCurrentFrame() { ++m_CurrentFrame; }
    // Dispatch jobs run so far (tests, benchmarks).
    std::uint32_t GetDispatchedTransformCount() const { return m_DispatchedTransforms; }

private:
    struct Entry
    {
        RendererOncePerFrameUpdateFunc oncePerFrameUpdate = nullptr;
        TransformChangeSystemHandle systemHandle = -1;
        RendererPrepareDispatchFunc prepareDispatch = nullptr;
        RendererPrepareSingleFunc prepareSingle = nullptr;
        RendererFinalizeFunc finalize = nullptr;
        RendererDispatchFunc dispatch = nullptr;
        bool ownsSystem = false;
    };

    // The transform whose changes move the renderer (its game object's); null without one.
    static Transform* GetWatchedTransform(const Renderer& renderer);
    void MarkChanged(Transform& transform);

    Entry m_Entries[kTypeCount];
    std::uint64_t m_InterestMask;
    std::int32_t m_LastPreviousFrameUpdate;
    std::int32_t m_CurrentFrame;
    std::uint32_t m_DispatchedTransforms;
};

RendererUpdateManager& GetRendererUpdateManager();
RendererUpdateManager* GetRendererUpdateManagerPtr();

// The common part of a dispatch job for one renderer: its world matrix (from the dispatched
// transform, or the static-batch root), transform type, the given local bounds and the world
// bounds, written into data.boundingBoxes[the renderer's scene handle] only while it is in
// the scene, with the previous-matrix rule. Job-safe: reads the transform hierarchy only.
void UpdateRendererTransformInfo(Renderer& renderer, TransformAccessReadOnly access, const BoundsJobData& data,
                                 const AABB& localAABB);
// The renderers of a dispatched transform's game object whose type is the given one, one
// after the other (job-safe: reads the game object's component array).
template <typename Function>
void ForEachRendererOfTransform(TransformAccessReadOnly access, int type, Function&& function)
{
    const Transform* transform = access.hierarchy->transforms[access.index];
    const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        return;
    const Plenx::Type* rendererType = TypeOf<Renderer>();
    for (const GameObject::ComponentPair& pair : gameObject->GetComponentContainer())
        if (RTTI::IsDerivedFromIndex(pair.GetTypeIndex(), rendererType))
        {
            Renderer* renderer = static_cast<Renderer*>(pair.GetComponentPtr());
            if (static_cast<int>(renderer->GetRendererType()) == type)
                function(*renderer);
        }
}
