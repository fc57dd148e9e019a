#pragma once
// The type registry: every type record by persistent type ID (the class identifier that
// serialized files store) and by class name, the runtime type indices built from the
// class tree, the classes' initialise, post-initialise and clean-up hooks, attribute bit
// sets over runtime indices, and placeholder records for IDs that files name but the
// program does not know.
//
// One instance per process, created by the object model's ordered start-up and destroyed
// by its shut-down. Registration, index building and the hooks run on the main thread
// during start-up and shut-down, before other threads use the registry; afterwards only
// the placeholder table changes, from any thread, under its reader-writer lock.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/threads/ReadWriteLock.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

typedef void (*TypeCallback)();

// The hooks of one class; each may be null.
struct TypeCallbackStruct
{
    TypeCallback initialize = nullptr;
    TypeCallback postInitialize = nullptr;
    TypeCallback cleanup = nullptr;
};

// What one registration passes: the record's fields (copied verbatim into the record),
// the record to fill and the class's hooks.
struct TypeRegistrationDesc
{
    RTTI init;
    RTTI* type = nullptr;
    TypeCallbackStruct callbacks;
};

namespace detail
{
// One bit per runtime type index for one attribute type: bit i is set exactly when the
// type with runtime index i carries the attribute. Entries link themselves into one list
// when their static storage is initialised; the index build fills them.
class AttributeMapEntry
{
public:
    explicit AttributeMapEntry(const RTTI* attributeType);
    AttributeMapEntry(const AttributeMapEntry&) = delete;
    AttributeMapEntry& operator=(const AttributeMapEntry&) = delete;

    bool Test(std::uint32_t runtimeTypeIndex) const
    {
        return runtimeTypeIndex < RTTI::kMaxRuntimeTypes &&
               (m_Bits[runtimeTypeIndex / 32] >> (runtimeTypeIndex % 32)) & 1u;
    }
    void Set(std::uint32_t runtimeTypeIndex) { m_Bits[runtimeTypeIndex / 32] |= 1u << (runtimeTypeIndex % 32); }
    void Clear() { std::memset(m_Bits, 0, sizeof(m_Bits)); }
    const RTTI* GetAttributeType() const { return m_AttributeType; }
    AttributeMapEntry* GetNext() const { return m_Next; }

    static AttributeMapEntry* s_head;

private:
    std::uint32_t m_Bits[RTTI::kMaxRuntimeTypes / 32];
    const RTTI* m_AttributeType;
    AttributeMapEntry* m_Next;
};

// The bit set of attribute type A; it exists only for attribute types that are
// explicitly instantiated beside the registry.
template <typename A> struct AttributeMapContainer
{
    static AttributeMapEntry s_Entry;

    // One bit test.
    static bool HasAttribute(const Plenx::Type* type) { return s_Entry.Test(type->GetRuntimeTypeIndex()); }
};
} // namespace detail

class TypeManager
{
public:
    struct NameHash
    {
        std::uint32_t operator()(const char* name) const;
    };
    struct NameEqual
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
    };
    typedef core::hash_map<const char*, RTTI*, NameHash, NameEqual> NameToTypeMap;
    typedef core::hash_map<std::int32_t, RTTI*> IDToTypeMap;
    typedef vector_map<std::int32_t, TypeCallbackStruct, std::less<std::int32_t>,
                       stl_allocator<std::pair<std::int32_t, TypeCallbackStruct>, kMemBaseObjectId>>
        CallbackMap;

    static void InitializeGlobalInstance();
    static void CleanupGlobalInstance();
    static TypeManager& Get() { return *ms_Instance; }
    static TypeManager* GetPtr() { return ms_Instance; }

    // A persistent type ID registered before logs the conflict; the later registration
    // wins in the ID table, its hooks (when it has any) replace the earlier ones, and the
    // name table keeps both records unless their names are equal too.
    void RegisterType(const TypeRegistrationDesc& desc);
    // A value type: no base, no factory, size 0, module "Core".
    void RegisterNonObjectType(std::int32_t persistentTypeID, RTTI* record, const char* name, const char* nameSpace);
    // A class compiled out: known by ID only, size -1.
    void RegisterStrippedType(std::int32_t persistentTypeID, RTTI* record, const char* name, const char* nameSpace);

    // Numbers every registered record and fills the runtime type array and the attribute
    // bit sets; called once after the classes are registered.
    void InitializeAllTypes();
    // Hooks in ascending persistent-type-ID order; clean-up in descending order.
    void CallInitializeTypes();
    void CallPostInitializeTypes();
    void CleanupAllTypes();

    const RTTI* FindTypeByName(const char* name, CaseSensitivityOptions options) const;
    const RTTI* FindTypeByPersistentTypeID(std::int32_t persistentTypeID) const;
    const RTTI* GetDeserializationStubForPersistentTypeID(std::int32_t persistentTypeID);

    // Rises with every index build (of any registry the process creates), so that caches
    // of records found by name can tell they are stale.
    static std::uint32_t GetInitializationCount() { return s_InitializationCount; }

    ~TypeManager();

private:
    TypeManager();
    TypeManager(const TypeManager&) = delete;
    TypeManager& operator=(const TypeManager&) = delete;

    static TypeManager* ms_Instance;

    RTTI::RuntimeTypeArray& m_RuntimeTypes;
    CallbackMap m_Callbacks;
    NameToTypeMap m_NameToType;
    IDToTypeMap m_IDToType;
    ReadWriteLock m_PlaceholderLock;
    IDToTypeMap m_Placeholders;
    static std::uint32_t s_InitializationCount;
};

// Registers with the single registry.
void GlobalRegisterType(const TypeRegistrationDesc& desc);
