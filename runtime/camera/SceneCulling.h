#pragma once
// Scene culling: which scene nodes of the five node kinds one camera sees, decided in worker
// jobs (blocks of at least 256 nodes, at most 16 per kind), and what the rest of the frame
// needs of that visible set: the renderers that get "OnWillRenderObject", the visible
// renderers of every renderer type with a culling-output callback, the after-culling
// callbacks of other systems and light culling.
//
// Every job writes its own slice of one output list; only the combine job of a kind moves
// entries between slices, so no locks are needed. The scheduling calls, the completions and
// the script messages run on the main thread; the node tests are reentrant and also serve
// shadow-caster culling.

#include "runtime/camera/CullResults.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/jobs/BlockRange.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

struct ScriptableCullingParameters;
namespace Umbra
{
class OcclusionBuffer;
}

// Block sizes of the culling stages.
inline constexpr int kMinNodesPerCullingJob = 256;
inline constexpr int kMinEntriesPerSceneNodesJob = 500;
inline constexpr int kMaxCullingBlocks = 16;

// ---- The whole cull --------------------------------------------------------------------------
// Dynamic culling, scene-node preparation, light culling (when asked), the after-culling
// callbacks, "OnWillRenderObject", the renderer update and the per-type callbacks.
void CullScene(SceneCullingParameters& parameters, const ScriptableCullingParameters& scriptable,
               CullResults& results);
// One job set on fence: per non-empty kind, blocks of the kind's nodes, each behind dependsOn.
void CullDynamicScene(JobFence& fence, JobFence& dependsOn, const SceneCullingParameters& parameters,
                      CullingOutput& output);
// The static portal query through the occlusion kit (one or six jobs).
void CullStaticSceneWithUmbra(JobFence& fence, const SceneCullingParameters& parameters, CullingOutput& output);
// The callback renderers and the "OnWillRenderObject" renderers, on sceneNodesFence.
void PrepareSceneNodes(CullResults* results);
// Every camera intermediate node visible, then lights when asked.
void CullIntermediateRenderersOnly(const SceneCullingParameters& parameters, CullResults& results);
// "OnWillRenderObject" to the component of every renderer, additions and removals blocked.
void InvokeOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
// extra appended to list, then list sorted ascending.
void MergeSkipCullingList(IndexList& list, IndexList& extra);
int CountListsWithValidRendererCount(const RendererCullData* renderers);

// How a culling stage splits count items with at least minPerJob each over workers: the
// ranges filled, their number returned (0 for no items).
int ConfigureCullingBlocks(BlockRange* ranges, int count, int minPerJob, int workers);
// The global queue's worker count (0 without a queue).
int GetCullingWorkerCount();

// ---- Node tests (each keeps survivors in their order, rewriting the list in place) --------------
void ProcessCameraIndexListIsNodeVisibleStep1(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                              int begin, int end, IndexList& list);
void ProcessIndexListIsNodeVisibleStep2(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                        const AABB* bounds, IndexList& list);
bool IsNodeVisibleFast(const SceneNode& node, const SceneCullingParameters& parameters);
bool IsNodeVisible(const SceneNode& node, const AABB& bounds, const SceneCullingParameters& parameters);
void ProcessCameraIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                              const AABB* bounds, IndexList& list);
// Shadows-only nodes stay.
void ProcessShadowsIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                               const AABB* bounds, IndexList& list);
// Nodes occlusion may hide stay; the others are appended to skip.
void ProcessSkipOcclusionIndexList(const SceneNode* nodes, IndexList& list, IndexList& skip);
void CullObjectsWithoutUmbra(const SceneCullingParameters& parameters, const AABB* bounds, IndexList& list);
void CullBoundingSpheresWithoutUmbra(const CullingParameters& parameters, const Vector4f* spheres, std::size_t begin,
                                     std::size_t end, std::uint8_t* flags, std::uint8_t visibleBit,
                                     bool clearWhenCulled);
void CullDynamicObjectsUmbra(const AABB* bounds, const Umbra::OcclusionBuffer* buffer, IndexList& list);
// Empty list: minimum +infinity, maximum -infinity.
MinMaxAABB CombineBoundingVolumes(const AABB* bounds, const IndexList& list);
