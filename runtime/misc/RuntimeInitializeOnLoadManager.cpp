/*
 * Stores the tables of load-time methods that Transfer reads, and runs them. InitializeClass hooks
 * the scene-loaded-before-awake list; on the first-scene load the hook runs the before lists, the
 * engine's first. Each order entry is a method index that ExecuteMethod follows through the
 * method, class, assembly and namespace tables, checking each index with IsInRange. It then looks
 * up the class and method by name and invokes the method.
 */
#include "runtime/misc/RuntimeInitializeOnLoadManager.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

namespace
{
// The scene callbacks pass the scene manager's loading mode; this one is the player's first
// scene.
constexpr int kLoadFirstSceneMode = 2;

// Rejects negatives before the cast, so -1 never wraps to a huge size; with 3 elements, indices 0
// to 2 pass and 3 fails.
template <class T> bool IsInRange(const dynamic_array<T>& array, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < array.size();
}
} // namespace

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_AssemblyNames(kMemManager), m_NamespaceNames(kMemManager),
      m_ClassInfos(kMemManager), m_ClassMethodInfos(kMemManager), m_BeforePlenxMethodExecutionOrders(kMemManager),
      m_AfterPlenxMethodExecutionOrders(kMemManager), m_BeforeMethodExecutionOrders(kMemManager),
      m_AfterMethodExecutionOrders(kMemManager)
{
}

RuntimeInitializeOnLoadManager::~RuntimeInitializeOnLoadManager() = default;

// The scene handle and the queue are not used.
void RuntimeInitializeOnSceneLoadedBeforeAwake(int, AwakeFromLoadQueue&, int mode)
{
    if (mode != kLoadFirstSceneMode && mode != 4)
        return;
    // A player whose data has no such manager runs no load-time methods.
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager())
        manager->ExecuteInitializeOnLoad(kBeforeSceneLoad);
}

// Paired with CleanupClass, which removes the same function from the same list.
void RuntimeInitializeOnLoadManager::InitializeClass()
{
    GlobalCallbacks::Get().sceneLoadedBeforeAwake.Register(RuntimeInitializeOnSceneLoadedBeforeAwake);
}

void RuntimeInitializeOnLoadManager::CleanupClass()
{
    GlobalCallbacks::Get().sceneLoadedBeforeAwake.Unregister(RuntimeInitializeOnSceneLoadedBeforeAwake);
}

void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(RuntimeInitializeLoadType loadType) const
{
    if (loadType == kBeforeSceneLoad)
    {
        ExecuteInitializeOnLoad(m_BeforePlenxMethodExecutionOrders);
        ExecuteInitializeOnLoad(m_BeforeMethodExecutionOrders);
    }
    else
    {
        ExecuteInitializeOnLoad(m_AfterPlenxMethodExecutionOrders);
        ExecuteInitializeOnLoad(m_AfterMethodExecutionOrders);
    }
}

void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(const dynamic_array<std::int32_t>& order) const
{
    // By index: a called method may run code that reads this manager.
    for (std::size_t i = 0; i < order.size(); ++i)
        ExecuteMethod(order[i]);
}

void RuntimeInitializeOnLoadManager::ExecuteMethod(std::int32_t methodIndex) const
{
    // An out-of-range entry logs an error naming the index and the list size, and the loop then
    // moves on to the next entry.
    if (!IsInRange(m_ClassMethodInfos, methodIndex))
    {
        ErrorString(Format("Load-time method %d does not exist; the list names %zu methods.", methodIndex,
                           m_ClassMethodInfos.size()));
        return;
    }
    const ClassMethodInfo& method = m_ClassMethodInfos[methodIndex];
    // Each stored index is checked before it indexes the next table, so a negative or too-large
    // value from the data never reaches operator[].
    if (!IsInRange(m_ClassInfos, method.m_ClassIndex))
    {
        ErrorString(Format("The load-time method %s names class %d, which does not exist.", method.m_MethodName.c_str(),
                           method.m_ClassIndex));
        return;
    }
    const ClassInfo& info = m_ClassInfos[method.m_ClassIndex];
    if (!IsInRange(m_AssemblyNames, info.m_AssemblyNameIndex) || !IsInRange(m_NamespaceNames, info.m_NamespaceIndex))
    {
        ErrorString(Format("The class %s of load-time methods names an assembly or namespace that does not exist.",
                           info.m_ClassName.c_str()));
        return;
    }
    // Copies: the call below runs managed code.
    const core::string methodName(method.m_MethodName);
    ScriptingClassPtr klass =
        scripting_class_from_fullname(m_AssemblyNames[info.m_AssemblyNameIndex].c_str(),
                                      m_NamespaceNames[info.m_NamespaceIndex].c_str(), info.m_ClassName.c_str());
    // A class or method that the runtime lacks ends the call silently, without an error.
    if (klass == nullptr)
        return;
    ScriptingMethodPtr scriptingMethod = scripting_class_get_method_from_name(klass, methodName.c_str(), -1);
    if (scriptingMethod == nullptr)
        return;
    ScriptingInvocation invocation(scriptingMethod);
    // Any exception lands in this local and is not inspected here; the caller's loop goes on to
    // the next method.
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(exception, true);
}

template <class TransferFunction> void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 1 is written with the data. The fields follow in this fixed order, with alignment
    // after each group, and reading uses the same sequence.
    transfer.SetVersion(1);
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
    transfer.Align();
    transfer.Transfer(m_ClassInfos, "m_ClassInfos");
    transfer.Align();
    transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
    transfer.Align();
    transfer.Transfer(m_BeforePlenxMethodExecutionOrders, "m_BeforePlenxMethodExecutionOrders");
    transfer.Transfer(m_AfterPlenxMethodExecutionOrders, "m_AfterPlenxMethodExecutionOrders");
    transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
    transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
    transfer.Align();
}

PLX_IMPLEMENT_SERIALIZE(RuntimeInitializeOnLoadManager)
PLX_IMPLEMENT_CLASS(RuntimeInitializeOnLoadManager, 300, kClassNoFlags)
