/*
 * Keeps the registry's tables and builds runtime type indices from them. Registration copies each
 * descriptor's record and files it by persistent type ID and, unless stripped, by name.
 * InitializeAllTypes links the non-stripped records into a name-sorted class tree and numbers it
 * depth-first, so each class and its descendants hold one contiguous index range. It then fills
 * the shared type array and the attribute bit sets and bumps the build counter.
 */
#include "runtime/baseclasses/TypeManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/TypePointerTransfer.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/StringUtilities.h"

#include <new>

// Records by runtime type index; the registry binds to this array by reference and sets its count.
RTTI::RuntimeTypeArray RTTI::ms_runtimeTypes = {};
TypeManager* TypeManager::ms_Instance = nullptr;
std::uint32_t TypeManager::s_InitializationCount = 0;

namespace detail
{
// Each entry pushes itself onto the front of this list when constructed, so the list runs in
// reverse construction order.
AttributeMapEntry* AttributeMapEntry::s_head = nullptr;

AttributeMapEntry::AttributeMapEntry(const RTTI* attributeType)
    : m_Bits(), m_AttributeType(attributeType), m_Next(s_head)
{
    s_head = this;
}

// Each explicitly instantiated attribute type gets one entry for its record, linked into the list.
template <typename A> AttributeMapEntry AttributeMapContainer<A>::s_Entry(TypeOf<A>());

// The one attribute whose bit set the program keeps.
template struct AttributeMapContainer<HasNoReferencesAttribute>;
} // namespace detail

namespace
{
const char* const kPlaceholderClassName = "[UNREGISTERED]";
const char* const kCoreModuleName = "Core";

// The class tree while the indices are built: one node per record, children linked in
// class-name order.
struct TypeNode
{
    RTTI* type;
    int firstChild;
    int nextSibling;
};

class Builder
{
public:
    Builder() : m_Nodes(kMemTempAlloc) {}

    // While building, runtimeTypeIndex holds the node index, and anything but undefined means the
    // record was already added. Bases are added first, so a parent's node exists before a child
    // links to it.
    void Add(RTTI* type)
    {
        if (type->runtimeTypeIndex != RTTI::kUndefinedRuntimeTypeIndex)
            return;
        RTTI* base = const_cast<RTTI*>(type->base);
        if (base != nullptr && base->runtimeTypeIndex == RTTI::kUndefinedRuntimeTypeIndex)
            Add(base);

        const int node = static_cast<int>(m_Nodes.size());
        m_Nodes.push_back(TypeNode{type, -1, -1});
        type->runtimeTypeIndex = static_cast<std::uint32_t>(node);
        if (base == nullptr)
            return;

        // Siblings stay sorted by name, whatever order the classes registered in.
        TypeNode& parent = m_Nodes[base->runtimeTypeIndex];
        // The new node goes before the first sibling whose name is not less than its own: with
        // children B and D, adding C passes B, stops at D and links between them. An equal name
        // lands before the existing one.
        int* link = &parent.firstChild;
        while (*link != -1 && std::strcmp(m_Nodes[*link].type->className, type->className) < 0)
            link = &m_Nodes[*link].nextSibling;
        m_Nodes[node].nextSibling = *link;
        *link = node;
    }

    // Numbers every tree depth-first; returns the number of numbered types.
    std::uint32_t Number()
    {
        // Clears the node indices left by Add, so that undefined now means not yet numbered.
        for (TypeNode& node : m_Nodes)
        {
            node.type->runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;
            node.type->descendantCount = 0;
        }
        std::uint32_t next = 0;
        // Bases precede children in node order, so each tree's first node numbers the whole tree.
        // A stripped record is not numbered as a root, and the children of such a root are later
        // numbered as roots of their own.
        for (std::size_t i = 0; i < m_Nodes.size(); ++i)
        {
            RTTI* type = m_Nodes[i].type;
            if (!type->isStripped && type->runtimeTypeIndex == RTTI::kUndefinedRuntimeTypeIndex)
                next = NumberSubtree(static_cast<int>(i), next);
        }
        return next;
    }

    const dynamic_array<TypeNode>& GetNodes() const { return m_Nodes; }

private:
    // Preorder: the node takes the next index, then its children take theirs in sibling order, and
    // descendantCount counts the node too. With A over B (over C) and D: A=0, B=1, C=2, D=3; A's
    // count is 4 and B's is 2, so A's subtree is indices 0 to 3.
    std::uint32_t NumberSubtree(int node, std::uint32_t index)
    {
        RTTI* type = m_Nodes[node].type;
        type->runtimeTypeIndex = index;
        std::uint32_t next = index + 1;
        for (int child = m_Nodes[node].firstChild; child != -1; child = m_Nodes[child].nextSibling)
            next = NumberSubtree(child, next);
        type->descendantCount = next - index;
        return next;
    }

    dynamic_array<TypeNode> m_Nodes;
};
} // namespace

// 32-bit FNV-1a over the bytes up to the terminator, consistent with NameEqual's exact byte
// comparison.
std::uint32_t TypeManager::NameHash::operator()(const char* name) const
{
    std::uint32_t hash = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

TypeManager::TypeManager()
    : m_RuntimeTypes(RTTI::ms_runtimeTypes), m_NameToType(kMemHashMap), m_IDToType(kMemHashMap),
      m_Placeholders(kMemHashMap)
{
    m_RuntimeTypes.count = 0;
}

TypeManager::~TypeManager()
{
    // Placeholders live as long as the registry: nothing that read a file survives it.
    for (IDToTypeMap::iterator it = m_Placeholders.begin(); it != m_Placeholders.end(); ++it)
        plx_delete(it->second, kMemBaseObject);
    m_RuntimeTypes.count = 0;
}

namespace
{
// The "Type*" fields of every transfer name their types through the registry.
const RTTI* PersistentTypeIDToRegisteredType(std::int32_t persistentTypeID)
{
    // -1 stands for a null pointer in both directions. An unknown ID still yields a non-null
    // placeholder that keeps the ID.
    if (persistentTypeID == -1)
        return nullptr;
    if (const RTTI* type = RTTI::FindTypeByPersistentTypeID(persistentTypeID))
        return type;
    return RTTI::GetDeserializationStubForPersistentTypeID(persistentTypeID);
}

std::int32_t RegisteredTypeToPersistentTypeID(const RTTI* type)
{
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

constexpr TypePointerTranslation kRegistryTypePointers = {&PersistentTypeIDToRegisteredType,
                                                          &RegisteredTypeToPersistentTypeID};
} // namespace

void TypeManager::InitializeGlobalInstance()
{
    Assert(ms_Instance == nullptr);
    ms_Instance = PLX_NEW(TypeManager, kMemBaseObject)();
    // The translation is installed only after the instance exists, since it calls into the
    // registry.
    SetTypePointerTranslation(&kRegistryTypePointers);
}

void TypeManager::CleanupGlobalInstance()
{
    // Removed before deletion, so no transfer reaches a freed registry.
    SetTypePointerTranslation(nullptr);
    plx_delete(ms_Instance, kMemBaseObject);
    ms_Instance = nullptr;
}

void TypeManager::RegisterType(const TypeRegistrationDesc& desc)
{
    RTTI* type = desc.type;
    const std::int32_t id = desc.init.persistentTypeID;

    IDToTypeMap::iterator existing = m_IDToType.find(id);
    if (existing != m_IDToType.end())
    {
        // Logged as fatal, yet registration continues, and the ID table ends up naming the new
        // record.
        const core::string message =
            Format("ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.", id,
                   desc.init.className, existing->second->className);
        DebugStringToFile(message.c_str(), 0, __FILE__, __LINE__,
                          kLogFlagError | kLogFlagFatal | kLogFlagInternalFault);
    }

    *type = desc.init;

    // The record now holds copies of all the descriptor's fields; an existing ID entry is
    // repointed rather than inserted again.
    if (existing != m_IDToType.end())
        existing->second = type;
    else
        m_IDToType.insert(id, type);

    const TypeCallbackStruct& hooks = desc.callbacks;
    // Classes without hooks take no slot in the hook table; a re-registered ID that has hooks
    // replaces the earlier ones.
    if (hooks.initialize != nullptr || hooks.postInitialize != nullptr || hooks.cleanup != nullptr)
        m_Callbacks[id] = hooks;

    // The key is the record's own className pointer, so that text must outlive the registry.
    if (!type->isStripped)
        m_NameToType[type->className] = type;
}

void TypeManager::RegisterNonObjectType(std::int32_t persistentTypeID, RTTI* record, const char* name,
                                        const char* nameSpace)
{
    TypeRegistrationDesc desc;
    desc.init.className = name;
    desc.init.classNamespace = nameSpace;
    desc.init.module = kCoreModuleName;
    desc.init.persistentTypeID = persistentTypeID;
    desc.init.size = 0;
    desc.type = record;
    RegisterType(desc);
}

void TypeManager::RegisterStrippedType(std::int32_t persistentTypeID, RTTI* record, const char* name,
                                       const char* nameSpace)
{
    TypeRegistrationDesc desc;
    desc.init.className = name;
    desc.init.classNamespace = nameSpace;
    desc.init.module = kCoreModuleName;
    desc.init.persistentTypeID = persistentTypeID;
    desc.init.size = -1;
    // Stripped records stay out of the name table and are never added to the class tree on their
    // own. They keep their ID entry, so files naming the ID find this record.
    desc.init.isStripped = true;
    desc.type = record;
    RegisterType(desc);
}

void TypeManager::InitializeAllTypes()
{
    // Every record starts unnumbered, bases included, so that a second build (or a base
    // whose stale index survived an earlier run) cannot point into the node array.
    for (IDToTypeMap::iterator it = m_IDToType.begin(); it != m_IDToType.end(); ++it)
        for (RTTI* type = it->second; type != nullptr; type = const_cast<RTTI*>(type->base))
            type->runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;

    // ID 0 is added first, so its tree is numbered before any other.
    Builder builder;
    IDToTypeMap::iterator objectEntry = m_IDToType.find(0);
    if (objectEntry != m_IDToType.end())
        builder.Add(objectEntry->second);
    for (IDToTypeMap::iterator it = m_IDToType.begin(); it != m_IDToType.end(); ++it)
        if (!it->second->isStripped)
            builder.Add(it->second);

    std::uint32_t count = builder.Number();
    // With a limit of M and M + 5 numbered types, the last five in depth-first order lose their
    // index and the count is clamped to M.
    if (count > RTTI::kMaxRuntimeTypes)
    {
        const core::string message =
            Format("%u types are registered but at most %u can have a runtime type index; the types beyond the "
                   "limit are left without one.",
                   count, RTTI::kMaxRuntimeTypes);
        ErrorString(message.c_str());
        for (const TypeNode& node : builder.GetNodes())
        {
            if (node.type->runtimeTypeIndex != RTTI::kUndefinedRuntimeTypeIndex &&
                node.type->runtimeTypeIndex >= RTTI::kMaxRuntimeTypes)
            {
                node.type->runtimeTypeIndex = RTTI::kUndefinedRuntimeTypeIndex;
                node.type->descendantCount = 0;
            }
        }
        count = RTTI::kMaxRuntimeTypes;
    }
    m_RuntimeTypes.count = count;

    // Bits from an earlier build are cleared before any record sets its own.
    for (detail::AttributeMapEntry* map = detail::AttributeMapEntry::s_head; map != nullptr; map = map->GetNext())
        map->Clear();
    for (const TypeNode& node : builder.GetNodes())
    {
        RTTI* type = node.type;
        if (type->runtimeTypeIndex == RTTI::kUndefinedRuntimeTypeIndex)
            continue;
        m_RuntimeTypes.types[type->runtimeTypeIndex] = type;
        // Each attribute is matched against every bit set; attributes without an instantiated bit
        // set are ignored.
        for (std::uint64_t a = 0; a < type->attributeCount; ++a)
            for (detail::AttributeMapEntry* map = detail::AttributeMapEntry::s_head; map != nullptr;
                 map = map->GetNext())
                if (map->GetAttributeType() == type->attributes[a].type)
                    map->Set(type->runtimeTypeIndex);
    }
    // Bumped last, after the array and bit sets are filled, so caches of name lookups see a new
    // build only once it is complete.
    ++s_InitializationCount;
}

void TypeManager::CallInitializeTypes()
{
    for (CallbackMap::iterator it = m_Callbacks.begin(); it != m_Callbacks.end(); ++it)
        if (it->second.initialize != nullptr)
            it->second.initialize();
}

void TypeManager::CallPostInitializeTypes()
{
    for (CallbackMap::iterator it = m_Callbacks.begin(); it != m_Callbacks.end(); ++it)
        if (it->second.postInitialize != nullptr)
            it->second.postInitialize();
}

void TypeManager::CleanupAllTypes()
{
    // Decrements before use, so clean-up runs in descending ID order and an empty map runs
    // nothing.
    for (CallbackMap::iterator it = m_Callbacks.end(); it != m_Callbacks.begin();)
    {
        --it;
        if (it->second.cleanup != nullptr)
            it->second.cleanup();
    }
}

const RTTI* TypeManager::FindTypeByName(const char* name, CaseSensitivityOptions options) const
{
    if (name == nullptr)
        return nullptr;
    if (options == kCaseSensitive)
    {
        NameToTypeMap::const_iterator it = m_NameToType.find(name);
        return it != m_NameToType.end() ? it->second : nullptr;
    }
    // Without case sensitivity each name is compared in turn; names that differ only in case give
    // whichever record the table iterates first.
    for (NameToTypeMap::const_iterator it = m_NameToType.begin(); it != m_NameToType.end(); ++it)
        if (StrICmp(it->first, name) == 0)
            return it->second;
    return nullptr;
}

const RTTI* TypeManager::FindTypeByPersistentTypeID(std::int32_t persistentTypeID) const
{
    IDToTypeMap::const_iterator it = m_IDToType.find(persistentTypeID);
    return it != m_IDToType.end() ? it->second : nullptr;
}

const RTTI* TypeManager::GetDeserializationStubForPersistentTypeID(std::int32_t persistentTypeID)
{
    {
        ReadWriteLock::AutoReadLock lock(m_PlaceholderLock);
        IDToTypeMap::const_iterator it = m_Placeholders.find(persistentTypeID);
        if (it != m_Placeholders.end())
            return it->second;
    }

    // Made outside the lock: no reader or writer waits on an allocation.
    RTTI* placeholder = PLX_NEW(RTTI, kMemBaseObject)();
    placeholder->className = kPlaceholderClassName;
    placeholder->classNamespace = "";
    placeholder->module = kCoreModuleName;
    placeholder->persistentTypeID = persistentTypeID;
    placeholder->size = -1;

    RTTI* stored;
    {
        ReadWriteLock::AutoWriteLock lock(m_PlaceholderLock);
        // If another thread inserted the ID between the two locks, insert keeps and returns that
        // thread's record and this copy is deleted, so all callers share one record per ID.
        std::pair<IDToTypeMap::iterator, bool> inserted = m_Placeholders.insert(persistentTypeID, placeholder);
        stored = inserted.first->second;
    }
    if (stored != placeholder)
        plx_delete(placeholder, kMemBaseObject);
    return stored;
}

// Get dereferences the instance without a check, so the registry must already exist.
void GlobalRegisterType(const TypeRegistrationDesc& desc)
{
    TypeManager::Get().RegisterType(desc);
}

// ---- Queries of Plenx::Type -------------------------------------------------------------

const RTTI* RTTI::FindTypeByName(const char* name, CaseSensitivityOptions options)
{
    return TypeManager::Get().FindTypeByName(name, options);
}

const RTTI* RTTI::FindTypeByPersistentTypeID(std::int32_t persistentTypeID)
{
    return TypeManager::Get().FindTypeByPersistentTypeID(persistentTypeID);
}

const RTTI* RTTI::GetDeserializationStubForPersistentTypeID(std::int32_t persistentTypeID)
{
    return TypeManager::Get().GetDeserializationStubForPersistentTypeID(persistentTypeID);
}

void RTTI::FindAllDerivedClasses(dynamic_array<const RTTI*>& out, TypeFilterOptions options) const
{
    if (runtimeTypeIndex == kUndefinedRuntimeTypeIndex)
        return;
    out.reserve(out.size() + descendantCount);
    // The type and its descendants fill the indices from runtimeTypeIndex up to, but not
    // including, runtimeTypeIndex plus descendantCount, the type itself included. kOnlyNonAbstract
    // skips abstract ones, the type too. Results are appended to out.
    for (std::uint32_t i = runtimeTypeIndex; i < runtimeTypeIndex + descendantCount; ++i)
    {
        const RTTI* type = ms_runtimeTypes.types[i];
        if (options == kOnlyNonAbstract && type->isAbstract)
            continue;
        out.push_back(type);
    }
}
