#pragma once
// Stand-in for the lights and their lighting until they land: the registered classes of
// lights, flares and halos (with the cameras' flare and halo layers), reflection probes, light
// probe groups and proxy volumes, and the scene's render settings, each the least the type
// registry needs (the behaviours join no update manager). The baked lighting data (the
// lightmap settings and the light probes) stands in with the graphics assets
// (runtime/graphics/LightmapSettingsStandIn.h), the skybox beside this
// (runtime/camera/SkyboxStandIn.h). Replaced when lighting lands; the classes keep their
// names and registration data.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gamecode/Behaviour.h"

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

class RenderSettings : public LevelGameManager
{
    PLX_DECLARE_OBJECT(RenderSettings, LevelGameManager)
    RenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
};
