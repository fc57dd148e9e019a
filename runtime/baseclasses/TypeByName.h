#pragma once
// The record of a class that a library above the caller's registers: a library cannot name
// such a class (its header lies above it), so it finds the record through the type registry
// by the registered name and namespace. Null while no class of that name is registered (the
// library that brings it is not linked, or its class list was not registered). The lookup is
// kept until the registry's next index build (TypeManager::InitializeAllTypes). Meant for
// objects of static storage duration; any thread once the registry is built.

#include "runtime/baseclasses/RTTI.h"

#include <atomic>
#include <cstdint>

class TypeByName
{
public:
    explicit constexpr TypeByName(const char* name, const char* nameSpace = "") : m_Name(name), m_Namespace(nameSpace)
    {
    }
    TypeByName(const TypeByName&) = delete;
    TypeByName& operator=(const TypeByName&) = delete;

    const Plenx::Type* Get() const;
    const char* GetName() const { return m_Name; }
    // Whether the type is exactly the found class; false while it is not registered.
    bool IsExactly(const Plenx::Type* type) const
    {
        const Plenx::Type* record = Get();
        return record != nullptr && type == record;
    }

private:
    const char* m_Name;
    const char* m_Namespace;
    // The index build the lookup was made for; the generation is published after the type.
    mutable std::atomic<std::uint32_t> m_Generation{0xFFFFFFFFu};
    mutable std::atomic<const Plenx::Type*> m_Type{nullptr};
};

// Whether the type is the found class or derives from it; false while that class is not
// registered.
inline bool IsDerivedFromTypeByName(const Plenx::Type* type, const TypeByName& base)
{
    const Plenx::Type* record = base.Get();
    return record != nullptr && type != nullptr && type->IsDerivedFrom(record);
}
