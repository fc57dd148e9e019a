#pragma once
// The load-time method manager: the global game manager (context slot 18, persistent type
// 300) that lists the static methods of the game's and the engine's managed code that run
// once at start, before and after the player's first scene loads. The player neither sorts
// nor filters: it runs the stored order lists as they are, finding each class and method
// by name and calling it without arguments.
//
// The lists come from data, so every stored index is checked against its array before it
// is followed; an entry whose index points nowhere is skipped with an error, like a method
// whose class or method the runtime does not have (that one silently). Main thread: both
// moments come from the scene loader's main-thread integration.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

class AwakeFromLoadQueue;

enum RuntimeInitializeLoadType : std::int32_t
{
    kAfterSceneLoad = 0,
    kBeforeSceneLoad = 1,
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(RuntimeInitializeOnLoadManager, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode);
    ~RuntimeInitializeOnLoadManager() override;

    // Register and remove the before-scene-load call in the scene-loaded-before-awake list.
    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override { Super::AwakeFromLoad(mode); }
    virtual void Update() {}

    struct ClassInfo
    {
        std::int32_t m_AssemblyNameIndex = 0;
        std::int32_t m_NamespaceIndex = 0;
        core::string m_ClassName;
        std::int32_t m_NumOfMethods = 0;
        std::int32_t m_MethodIndex = 0;
        bool m_IsPlenxClass = false;

        static const char* GetTypeString() { return "ClassInfo"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
            transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
            transfer.Align();
            transfer.Transfer(m_ClassName, "m_ClassName");
            transfer.Align();
            transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
            transfer.Transfer(m_MethodIndex, "m_MethodIndex");
            transfer.Align();
            transfer.Transfer(m_IsPlenxClass, "m_IsPlenxClass");
            transfer.Align();
        }
    };

    struct ClassMethodInfo
    {
        std::int32_t m_ClassIndex = 0;
        core::string m_MethodName;
        std::int32_t m_OrderNumber = 0;

        static const char* GetTypeString() { return "ClassMethodInfo"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_ClassIndex, "m_ClassIndex");
            transfer.Transfer(m_MethodName, "m_MethodName");
            transfer.Align();
            transfer.Transfer(m_OrderNumber, "m_OrderNumber");
            transfer.Align();
        }
    };

    // Before scene load: the engine's list, then the game's; any other value: the after
    // lists in the same order.
    void ExecuteInitializeOnLoad(RuntimeInitializeLoadType loadType) const;
    // Runs the listed methods in order.
    void ExecuteInitializeOnLoad(const dynamic_array<std::int32_t>& order) const;

    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<core::string> m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    dynamic_array<std::int32_t> m_BeforePlenxMethodExecutionOrders;
    dynamic_array<std::int32_t> m_AfterPlenxMethodExecutionOrders;
    dynamic_array<std::int32_t> m_BeforeMethodExecutionOrders;
    dynamic_array<std::int32_t> m_AfterMethodExecutionOrders;

private:
    void ExecuteMethod(std::int32_t methodIndex) const;
};

// The manager of context slot 18, which must be loaded.
inline RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager()
{
    return static_cast<RuntimeInitializeOnLoadManager*>(
        GetManagerFromContext(ManagerContext::kRuntimeInitializeOnLoadManager));
}

// Registered in the scene-loaded-before-awake list: runs the before-scene-load methods for
// the player's first scene (mode 2) and mode 4; nothing for other loads. The mode is the
// scene manager's loading mode as the list carries it.
void RuntimeInitializeOnSceneLoadedBeforeAwake(int sceneHandle, AwakeFromLoadQueue& queue, int mode);
