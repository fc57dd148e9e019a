#pragma once
// The type record of every engine class, and of the few value types that messages and
// scripts pass around. Other code names it Plenx::Type.
//
// Each class has exactly one record, a static object that its registration fills once at
// start-up and that never moves or dies. The registry (TypeManager) numbers the records
// depth-first over the class tree, siblings in class-name order, so that the subtree of a
// class occupies the runtime indices [index, index + descendant count): whether one class
// derives from another is then one subtraction and one unsigned comparison.
//
// Records are read-only after start-up and may be read from any thread.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class Object;
struct RTTI;

namespace Plenx
{
typedef ::RTTI Type;
}

// One attribute of a class: the attribute's type record and its data.
struct ConstVariantRef
{
    const RTTI* type;
    const void* data;
};

enum CaseSensitivityOptions : std::int32_t
{
    kCaseSensitive = 0,
    kCaseInsensitive = 1,
};

enum TypeFilterOptions : std::int32_t
{
    kAllTypes = 0,
    kOnlyNonAbstract = 1,
};

struct RTTI
{
    typedef Object* (*FactoryFunction)(MemLabelId label, ObjectCreationMode mode);

    static constexpr std::uint32_t kUndefinedRuntimeTypeIndex = 0x80000000u;
    static constexpr std::uint32_t kMaxRuntimeTypes = 1024;

    // The runtime type array: the record of every numbered type at its runtime index.
    struct RuntimeTypeArray
    {
        std::uint32_t count;
        RTTI* types[kMaxRuntimeTypes];
    };

    const RTTI* base = nullptr;
    FactoryFunction factory = nullptr;
    const char* className = "";
    const char* classNamespace = "";
    const char* module = "";
    std::int32_t persistentTypeID = 0;
    std::int32_t size = 0;
    std::uint32_t runtimeTypeIndex = kUndefinedRuntimeTypeIndex;
    std::uint32_t descendantCount = 0;
    bool isAbstract = false;
    bool isSealed = false;
    bool isEditorOnly = false;
    bool isStripped = false;
    const ConstVariantRef* attributes = nullptr;
    std::uint64_t attributeCount = 0;

    static RuntimeTypeArray ms_runtimeTypes;

    const RTTI* GetBaseClass() const { return base; }
    FactoryFunction GetFactory() const { return factory; }
    const char* GetName() const { return className; }
    const char* GetNamespace() const { return classNamespace; }
    const char* GetModule() const { return module; }
    std::int32_t GetPersistentTypeID() const { return persistentTypeID; }
    std::int32_t GetSize() const { return size; }
    std::uint32_t GetRuntimeTypeIndex() const { return runtimeTypeIndex; }
    std::uint32_t GetDescendantCount() const { return descendantCount; }
    bool IsAbstract() const { return isAbstract; }
    bool IsSealed() const { return isSealed; }
    bool IsEditorOnly() const { return isEditorOnly; }
    bool IsStripped() const { return isStripped; }

    // Whether this type is base or derives from it. Placeholders derive from nothing and
    // nothing derives from them.
    bool IsDerivedFrom(const RTTI* baseType) const { return IsDerivedFromIndex(runtimeTypeIndex, baseType); }
    template <typename T> bool IsDerivedFrom() const;
    // The same test for a runtime index (an object's cached type index stands for its type).
    static bool IsDerivedFromIndex(std::uint32_t typeIndex, const RTTI* baseType)
    {
        return typeIndex - baseType->runtimeTypeIndex < baseType->descendantCount;
    }

    // The data of attribute A when this type carries it, else null.
    template <typename A> const A* FindAttribute() const;

    // By class name: kCaseSensitive compares bytes through the name table; kCaseInsensitive
    // scans the table and returns the first match in table order. Null when not found;
    // stripped types are never found by name.
    static const RTTI* FindTypeByName(const char* name, CaseSensitivityOptions options = kCaseSensitive);
    // Null for an unknown ID; placeholders are not consulted.
    static const RTTI* FindTypeByPersistentTypeID(std::int32_t persistentTypeID);
    // The placeholder of an ID that files name but the program does not know; the same
    // record for every request of the same ID. Any thread.
    static const RTTI* GetDeserializationStubForPersistentTypeID(std::int32_t persistentTypeID);
    // Appends this type and every type derived from it, in runtime-index order.
    void FindAllDerivedClasses(dynamic_array<const RTTI*>& out, TypeFilterOptions options) const;

    // The number of numbered types, and the record at a runtime index.
    static std::uint32_t GetRuntimeTypeCount() { return ms_runtimeTypes.count; }
    static const RTTI* GetRuntimeTypeAtIndex(std::uint32_t index) { return ms_runtimeTypes.types[index]; }
};

namespace detail
{
// Holds the one record of T. Constant-initialised, so its address may be taken (and the
// record read) during static initialisation.
template <typename T> struct TypeContainer
{
    static RTTI rtti;
};
template <typename T> RTTI TypeContainer<T>::rtti;
} // namespace detail

// The record of class T; T may be incomplete.
template <typename T> inline const Plenx::Type* TypeOf()
{
    return &detail::TypeContainer<T>::rtti;
}

template <typename T> inline bool RTTI::IsDerivedFrom() const
{
    return IsDerivedFrom(TypeOf<T>());
}

template <typename A> inline const A* RTTI::FindAttribute() const
{
    const RTTI* attributeType = TypeOf<A>();
    for (std::uint64_t i = 0; i < attributeCount; ++i)
        if (attributes[i].type == attributeType)
            return static_cast<const A*>(attributes[i].data);
    return nullptr;
}

// A type derives from a base exactly when its runtime index lies in the base's range.
inline bool DerivesFrom(const Plenx::Type* type, const Plenx::Type* base)
{
    return type->IsDerivedFrom(base);
}
