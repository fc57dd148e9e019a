#pragma once
// Stand-in for the lights and their lighting until they land: the registered classes of
// lights, flares and halos (with the cameras' flare and halo layers), reflection probes, light
// probe groups and proxy volumes, and the scene's render settings, each the least the type
// registry needs (the behaviours join no update manager); a light's shared record as culling
// counts it, and the refresh of every light that the graphics settings ask for. The baked
// lighting data (the lightmap settings and the light probes) stands in with the graphics
// assets (runtime/graphics/LightmapSettingsStandIn.h), the skybox beside this
// (runtime/camera/SkyboxStandIn.h). Replaced when lighting lands; the classes keep their
// names and registration data.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gamecode/Behaviour.h"

#include <atomic>

#define PLX_STAND_IN_LIGHTING_BEHAVIOUR(TYPE)                                                                          \
    class TYPE : public Behaviour                                                                                      \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, Behaviour)                                                                            \
        TYPE(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}                                    \
        void AddToManager() override {}                                                                                \
        void RemoveFromManager() override {}                                                                           \
    };

PLX_STAND_IN_LIGHTING_BEHAVIOUR(Light)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(Halo)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LensFlare)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(FlareLayer)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(HaloLayer)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(ReflectionProbe)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LightProbeGroup)
PLX_STAND_IN_LIGHTING_BEHAVIOUR(LightProbeProxyVolume)
#undef PLX_STAND_IN_LIGHTING_BEHAVIOUR

class Flare : public NamedObject
{
    PLX_DECLARE_OBJECT(Flare, NamedObject)
    Flare(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

// A light's shared record as culling holds it: counted by everyone who keeps it (culling
// results take one reference per visible light); the last release frees it under its label.
// The lights fill it once they land. Any thread.
struct SharedLightData
{
    explicit SharedLightData(MemLabelId label) : m_Label(label) {}
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

private:
    MemLabelId m_Label;
    std::atomic<int> m_RefCount{1};
};

// Every light recomputes its derived values (the graphics settings' light switches changed).
// The stand-in only counts the calls.
void UpdateAllLights();
int GetUpdateAllLightsCountStandIn();

class RenderSettings : public LevelGameManager
{
    PLX_DECLARE_OBJECT(RenderSettings, LevelGameManager)
    RenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
};
