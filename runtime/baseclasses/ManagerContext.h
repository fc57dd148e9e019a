#pragma once
// The manager context: the fixed table of 28 slots through which all code finds the
// current instance of each game manager, each slot with the class it must hold. The slot
// numbers are part of the data format: in the global managers file the manager of slot s
// is the object with local identifier s + 1. Main thread only; no lock.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/String.h"

class Object;

struct ManagerContext
{
    enum Slot
    {
        kPlayerSettings = 0,
        kInputManager = 1,
        kTagManager = 2,
        kAudioManager = 3,
        kScriptMapper = 4,
        kMonoManager = 5,
        kGraphicsSettings = 6,
        kTimeManager = 7,
        kDelayedCallManager = 8,
        kPhysicsManager = 9,
        kBuildSettings = 10,
        kQualitySettings = 11,
        kResourceManager = 12,
        kNetworkManager = 13,
        kMasterServerInterface = 14,
        kNavMeshProjectSettings = 15,
        kPhysics2DSettings = 16,
        kClusterInputManager = 17,
        kRuntimeInitializeOnLoadManager = 18,
        kCloudWebServicesManager = 19,
        kPlenxAnalyticsManager = 20,
        kPlenxConnectSettings = 21,
        kCrashReportManager = 22,
        kPerformanceReportingManager = 23,
        kGlobalManagerCount = 24,
        kOcclusionCullingSettings = 24,
        kRenderSettings = 25,
        kLightmapSettings = 26,
        kNavMeshSettings = 27,
        kManagerCount = 28,
    };

    Object* m_Managers[kManagerCount] = {};
    const Plenx::Type* m_ManagerTypes[kManagerCount] = {};

    // The class name each slot must hold.
    static const char* GetSlotClassName(int slot);
    // Looks every slot's class up by its exact name; a class not registered in this
    // program leaves its slot without a type (and the loaders skip it).
    void InitializeClasses();
};

ManagerContext& GetManagerContext();
// The slot's manager or null (slots 0 to 27; no range check).
Object* GetManagerFromContext(int slot);
Object* GetManagerPtrFromContext(int slot);
Object* GetGameManagerIfExists(int slot);
bool IsManagerContextAvailable(int slot);
void SetManagerPtrInContext(int slot, Object* manager);
void ManagerContextInitializeClasses();

// True for the whole life of the player.
bool IsWorldPlaying();
