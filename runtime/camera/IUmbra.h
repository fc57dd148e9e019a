#pragma once
// The occlusion kit as culling reaches it: one interface, set by the occlusion module while
// it is initialised (GetIUmbra in runtime/interfaces/ModuleInterfaces.h, null without the
// module). Culling calls it only while occlusion data is in use (a tome is set and the
// output culls through it). Every operation but loading, freeing, the portal set-up and the
// portal switch runs on job threads; each query makes its own query object, so the tome, the
// gate states and the visibilities are only read there.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

#include <cstddef>
#include <cstdint>

class AABB;
struct BlockRange;
struct CullingOutput;
struct IndexList;
struct LocalLightCullJobData;
struct SceneCullingParameters;
struct ShadowCullingJobData;
namespace Umbra
{
class OcclusionBuffer;
class ShadowCullerExt;
class Tome;
class Visibility;
} // namespace Umbra

class IUmbra
{
public:
    virtual ~IUmbra() = default;

    // Null for no data; a tome the kit refuses logs "Loading deprecated Occlusion Culling is
    // not supported. Please rebake the occlusion culling data." and gives null.
    virtual const Umbra::Tome* LoadUmbraTome(const std::uint8_t* data, std::size_t size) = 0;
    virtual void CleanupUmbraTomeData(const Umbra::Tome* tome) = 0;
    virtual std::size_t GetTomeSize(const Umbra::Tome* tome) = 0;
    virtual int GetUmbraObjectCount(const Umbra::Tome* tome) = 0;
    virtual int GetObjectUserID(const Umbra::Tome* tome, int index) = 0;
    virtual Umbra::ShadowCullerExt* CreateShadowCuller() = 0;
    virtual void DeleteShadowCuller(Umbra::ShadowCullerExt* culler) = 0;
    virtual const Umbra::OcclusionBuffer* GetUmbraVisibilityOutputBuffer(const Umbra::Visibility* visibility) = 0;
    // The object list uses objectIndices (object-count capacity); null: a new buffer.
    virtual Umbra::Visibility* AllocateVisibility(const Umbra::Tome* tome, std::int32_t* objectIndices,
                                                  MemLabelId label) = 0;
    virtual void FreeVisibility(Umbra::Visibility* visibility, bool freeObjectIndices, MemLabelId label) = 0;
    // "Invalid portal index" for an index past the tome's gates.
    virtual void SetOcclusionPortalEnabled(const Umbra::Tome* tome, void* gateStates, unsigned portalIndex,
                                           bool open) = 0;
    // The gate-state buffer (owned by the caller, label Culling), or null.
    virtual void* SetupPortals(const Umbra::Tome* tome) = 0;
    virtual void OcclusionCullLocalLights(LocalLightCullJobData& job, BlockRange& block) = 0;
    virtual int CullShadowCastersWithUmbraThreaded(ShadowCullingJobData& job, BlockRange& block, int jobIndex) = 0;
    virtual void RemoveDuplicatesFromMultipleIndexLists(CullingOutput& output, const Umbra::Tome* tome,
                                                        Umbra::Visibility** visibilities, int count) = 0;
    // True when the query failed (occlusion culling is then off for the frame).
    virtual bool QueryPortalVisibility(Umbra::Visibility* visibility, const SceneCullingParameters* parameters,
                                       unsigned flags, int jobIndex, int jobCount) = 0;
    virtual int BuildMaskShadowCuller(Umbra::ShadowCullerExt& culler, const Umbra::Visibility* visibility,
                                      const SceneCullingParameters* parameters, const Vector3f* a, const Vector3f* b,
                                      int count) = 0;
    virtual void CullDynamicObjectsUmbra(const AABB* bounds, const Umbra::OcclusionBuffer* buffer,
                                         IndexList& list) = 0;
    virtual void CullBoundingSpheresUmbra(const Vector4f* spheres, const Umbra::OcclusionBuffer* buffer,
                                          std::size_t begin, std::size_t end, std::uint8_t* flags,
                                          std::uint8_t visibleBit, bool clearWhenCulled) = 0;
};
