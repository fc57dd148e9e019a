#pragma once
// The module interface registry. Optional modules are reached from the rest of the engine
// only through abstract interfaces, so that no module links against another: for each
// interface one process-wide pointer with a getter and a setter. The owning module sets it
// when it initialises and sets it back to null when it cleans up; every user tests the
// pointer for null before each use and skips the work without it. The interface types are
// declared by the modules that implement them.
//
// Plain globals, written on the main thread while modules initialise and clean up and read
// without a lock.

class IAnimation;
class IAnimationStateNetworkProvider;
class IApplication;
class IAudio;
class ICaptureScreenshot;
class ICloth;
class IClusterRenderer;
class IEnlighten;
class IIMGUI;
class INetwork;
class IParticleSystem;
class IPhysics;
class IPhysics2D;
class IRaycast;
class ITerrainManager;
class ITerrainPhysics;
class IUISystem;
class IUmbra;
class IVehicles;
class IVideo;
class IVRDevice;
namespace TextRendering
{
class ITextRendering;
}

// (interface, getter, setter) of every interface in the global namespace.
#define PLENX_MODULE_INTERFACES(INTERFACE)                                                                             \
    INTERFACE(IAnimation, GetIAnimation, SetIAnimation)                                                                \
    INTERFACE(IAnimationStateNetworkProvider, GetIAnimationStateNetworkProvider, SetIAnimationStateNetworkProvider)    \
    INTERFACE(IApplication, GetIApplication, SetIApplication)                                                          \
    INTERFACE(IAudio, GetIAudio, SetIAudio)                                                                            \
    INTERFACE(ICaptureScreenshot, GetICaptureScreenshot, SetICaptureScreenshot)                                        \
    INTERFACE(ICloth, GetICloth, SetICloth)                                                                            \
    INTERFACE(IClusterRenderer, GetIClusterRenderer, SetIClusterRenderer)                                              \
    INTERFACE(IEnlighten, GetIEnlighten, SetIEnlighten)                                                                \
    INTERFACE(IIMGUI, GetIIMGUI, SetIIMGUI)                                                                            \
    INTERFACE(INetwork, GetINetwork, SetINetwork)                                                                      \
    INTERFACE(IParticleSystem, GetIParticleSystem, SetIParticleSystem)                                                 \
    INTERFACE(IPhysics, GetIPhysics, SetIPhysics)                                                                      \
    INTERFACE(IPhysics2D, GetIPhysics2D, SetIPhysics2D)                                                                \
    INTERFACE(IRaycast, GetRaycastInterface, SetRaycastInterface)                                                      \
    INTERFACE(ITerrainManager, GetITerrainManager, SetITerrainManager)                                                 \
    INTERFACE(ITerrainPhysics, GetITerrainPhysics, SetITerrainPhysics)                                                 \
    INTERFACE(IUISystem, GetIUISystem, SetIUISystem)                                                                   \
    INTERFACE(IUmbra, GetIUmbra, SetIUmbra)                                                                            \
    INTERFACE(IVehicles, GetIVehicles, SetIVehicles)                                                                   \
    INTERFACE(IVideo, GetIVideo, SetIVideo)                                                                            \
    INTERFACE(IVRDevice, GetIVRDevice, SetIVRDevice)

// The pointer as set, or null. The setter stores its argument, null included.
#define PLENX_DECLARE_MODULE_INTERFACE(TYPE, GETTER, SETTER)                                                          \
    TYPE* GETTER();                                                                                                    \
    void SETTER(TYPE* value);
PLENX_MODULE_INTERFACES(PLENX_DECLARE_MODULE_INTERFACE)
#undef PLENX_DECLARE_MODULE_INTERFACE

namespace TextRendering
{
ITextRendering* GetITextRendering();
void SetITextRendering(ITextRendering* value);
} // namespace TextRendering
