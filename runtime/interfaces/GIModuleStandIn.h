#pragma once
// Stand-in for realtime GI until it lands. Its module interface as scene loading calls it:
// the start of a scene load, the time-sliced load of a scene's GI data and the updates once
// the scene's lights are known; the interface pointer comes from the module interface
// registry (GetIEnlighten), which stays null until such a module sets it. And the GI
// runtime's services that lighting reads, which always exist: the runtime manager, converged
// (no system is loaded), storing no RGB9E5 irradiance, with the default light falloff table
// (made on first use from LightAttenuateNormalized); the counted base of the tables; the
// kit's falloff table record; and an ambient-probe bake that answers zero. Replaced when
// realtime GI lands; the callers keep these names. Main thread, except the counted base.

#include "runtime/math/SphericalHarmonicsL2.h"

#include <atomic>
#include <cstdint>

class LightmapSettings;
class Material;

class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
    // A scene load starts on the loading thread.
    virtual void BeginLoading() = 0;
    // True once the scene's realtime GI data is loaded. The loading mode is the scene
    // manager's (single, additive or the player's first scene).
    virtual bool LoadDataTimeSliced(int budgetMs, int sceneHandle, LightmapSettings* settings, int loadingMode) = 0;
    virtual void UpdateAllMaterials() = 0;
    virtual void ScheduleEnvironmentUpdate() = 0;
};

// A record shared by count: Retain adds one, Release takes one and calls Deallocate at 0 or
// below. Any thread.
class RefcountedData
{
public:
    RefcountedData() : m_RefCount(1) {}
    RefcountedData(const RefcountedData&) = delete;
    RefcountedData& operator=(const RefcountedData&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            Deallocate();
    }
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~RefcountedData() = default;
    // Destroys and frees the record.
    virtual void Deallocate() = 0;

private:
    std::atomic<std::int32_t> m_RefCount;
};

namespace Enlighten
{
// The kit's light falloff table: two words (0), 13 samples, and 1.
struct InputLightFalloffTable
{
    static constexpr int kSampleCount = 13;
    std::int32_t reserved[2];
    float values[kSampleCount];
    float one;
};
} // namespace Enlighten

class PlenxInputLightFalloffTable;
template <class T> class LightFalloffRefcountedDataHandle;

class EnlightenRuntimeManager
{
public:
    // Always there (made by the ordered start-up, GI label); null outside the runtime's life.
    static EnlightenRuntimeManager* Get();

    EnlightenRuntimeManager() = default;
    ~EnlightenRuntimeManager();
    EnlightenRuntimeManager(const EnlightenRuntimeManager&) = delete;
    EnlightenRuntimeManager& operator=(const EnlightenRuntimeManager&) = delete;

    bool IsConverged() const { return true; }
    bool IsUsingRGB9e5Irradiance() const { return false; }
    // The manager's handle of the default table, made on first use: its 13 samples are
    // LightAttenuateNormalized of the squared sample distances 0, 1/12, ..., 1.
    const LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>& GetDefaultFalloffTable();

private:
    LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>* m_DefaultFalloffTable = nullptr;
};

namespace AmbientProbeBaker
{
// Fills the probe with the skybox material's ambient light: zero until realtime GI lands.
void BakeAmbientProbe(Material* skyboxMaterial, SphericalHarmonicsL2& probe);
} // namespace AmbientProbeBaker
