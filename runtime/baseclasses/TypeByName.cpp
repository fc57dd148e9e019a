/*
 * Resolves the class record by name and namespace once per registry index build: a matching build
 * counter returns the cached record, otherwise the registry is searched and the result cached with
 * the new counter.
 */
#include "runtime/baseclasses/TypeByName.h"

#include "runtime/baseclasses/TypeManager.h"

#include <cstring>

const Plenx::Type* TypeByName::Get() const
{
    const std::uint32_t generation = TypeManager::GetInitializationCount();
    if (m_Generation.load(std::memory_order_acquire) == generation)
        return m_Type.load(std::memory_order_relaxed);
    const TypeManager* manager = TypeManager::GetPtr();
    const Plenx::Type* type = manager != nullptr ? manager->FindTypeByName(m_Name, kCaseSensitive) : nullptr;
    // A class of that name in another namespace counts as not found.
    if (type != nullptr && std::strcmp(type->GetNamespace(), m_Namespace) != 0)
        type = nullptr;
    // Threads that race here find the same record and store the same values.
    m_Type.store(type, std::memory_order_relaxed);
    m_Generation.store(generation, std::memory_order_release);
    return type;
}
