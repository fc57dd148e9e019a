/*
 * Holds the single global manager context, with its slot-to-class-name table, and offers free
 * functions that read and write slots by index; InitializeClasses turns each name into a type
 * record.
 */
#include "runtime/baseclasses/ManagerContext.h"

namespace
{
ManagerContext gContext;

// Entry s names the class of Slot s, so the order must follow the Slot enum exactly.
const char* const kSlotClassNames[ManagerContext::kManagerCount] = {
    "PlayerSettings",
    "InputManager",
    "TagManager",
    "AudioManager",
    "ScriptMapper",
    "MonoManager",
    "GraphicsSettings",
    "TimeManager",
    "DelayedCallManager",
    "PhysicsManager",
    "BuildSettings",
    "QualitySettings",
    "ResourceManager",
    "NetworkManager",
    "MasterServerInterface",
    "NavMeshProjectSettings",
    "Physics2DSettings",
    "ClusterInputManager",
    "RuntimeInitializeOnLoadManager",
    "CloudWebServicesManager",
    "PlenxAnalyticsManager",
    "PlenxConnectSettings",
    "CrashReportManager",
    "PerformanceReportingManager",
    "OcclusionCullingSettings",
    "RenderSettings",
    "LightmapSettings",
    "NavMeshSettings",
};

} // namespace

const char* ManagerContext::GetSlotClassName(int slot)
{
    return kSlotClassNames[slot];
}

void ManagerContext::InitializeClasses()
{
    // Lookup is case-sensitive by exact name; a name with no registered type leaves that slot's
    // type null.
    for (int slot = 0; slot < kManagerCount; ++slot)
        m_ManagerTypes[slot] = RTTI::FindTypeByName(kSlotClassNames[slot], kCaseSensitive);
}

ManagerContext& GetManagerContext()
{
    return gContext;
}

Object* GetManagerFromContext(int slot)
{
    return gContext.m_Managers[slot];
}

Object* GetManagerPtrFromContext(int slot)
{
    return gContext.m_Managers[slot];
}

Object* GetGameManagerIfExists(int slot)
{
    return gContext.m_Managers[slot];
}

bool IsManagerContextAvailable(int slot)
{
    // Reports whether a manager pointer is set in the slot, not whether its class was found.
    return gContext.m_Managers[slot] != nullptr;
}

void SetManagerPtrInContext(int slot, Object* manager)
{
    // Stores the pointer as given, without checking it against the slot's type record.
    gContext.m_Managers[slot] = manager;
}

void ManagerContextInitializeClasses()
{
    gContext.InitializeClasses();
}

bool IsWorldPlaying()
{
    return true;
}
