#pragma once
// The occlusion module: the engine's own occlusion kit behind the IUmbra interface. It reads
// no precomputed occlusion data: every tome is refused, so occlusion culling stays off and
// every culling stage takes its plane path. The module is named "Umbra"; it publishes its kit
// while initialised (GetIUmbra) and withdraws it at clean-up. Main thread for the life cycle;
// the queries are reentrant.

#include "runtime/camera/IUmbra.h"

class UmbraModule : public IUmbra
{
public:
    // Null without data; any data logs "Loading deprecated Occlusion Culling is not
    // supported. Please rebake the occlusion culling data." and gives null.
    const Umbra::Tome* LoadUmbraTome(const std::uint8_t* data, std::size_t size) override;
    void CleanupUmbraTomeData(const Umbra::Tome*) override {}
    std::size_t GetTomeSize(const Umbra::Tome*) override { return 0; }
    int GetUmbraObjectCount(const Umbra::Tome*) override { return 0; }
    int GetObjectUserID(const Umbra::Tome*, int) override { return -1; }
    Umbra::ShadowCullerExt* CreateShadowCuller() override { return nullptr; }
    void DeleteShadowCuller(Umbra::ShadowCullerExt*) override {}
    const Umbra::OcclusionBuffer* GetUmbraVisibilityOutputBuffer(const Umbra::Visibility*) override { return nullptr; }
    Umbra::Visibility* AllocateVisibility(const Umbra::Tome*, std::int32_t*, MemLabelId) override { return nullptr; }
    void FreeVisibility(Umbra::Visibility*, bool, MemLabelId) override {}
    // Without a tome nothing; the kit knows no gates, so any index is "Invalid portal index".
    void SetOcclusionPortalEnabled(const Umbra::Tome* tome, void* gateStates, unsigned portalIndex,
                                   bool open) override;
    void* SetupPortals(const Umbra::Tome*) override { return nullptr; }
    void OcclusionCullLocalLights(LocalLightCullJobData&, BlockRange&) override {}
    int CullShadowCastersWithUmbraThreaded(ShadowCullingJobData&, BlockRange&, int) override { return 0; }
    void RemoveDuplicatesFromMultipleIndexLists(CullingOutput&, const Umbra::Tome*, Umbra::Visibility**,
                                                int) override
    {
    }
    // Always a failure: the caller culls with planes.
    bool QueryPortalVisibility(Umbra::Visibility*, const SceneCullingParameters*, unsigned, int, int) override
    {
        return true;
    }
    int BuildMaskShadowCuller(Umbra::ShadowCullerExt&, const Umbra::Visibility*, const SceneCullingParameters*,
                              const Vector3f*, const Vector3f*, int) override
    {
        return 0;
    }
    // Nothing is hidden without a buffer.
    void CullDynamicObjectsUmbra(const AABB*, const Umbra::OcclusionBuffer*, IndexList&) override {}
    void CullBoundingSpheresUmbra(const Vector4f*, const Umbra::OcclusionBuffer*, std::size_t begin, std::size_t end,
                                  std::uint8_t* flags, std::uint8_t visibleBit, bool) override;
};

void RegisterModule_Umbra();
void InitializeModule_Umbra();
void CleanupModule_Umbra();
