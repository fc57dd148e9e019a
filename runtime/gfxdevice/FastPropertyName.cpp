#include "runtime/gfxdevice/FastPropertyName.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

// The bounds of the executable's static storage (.data and .bss), from the linker.
extern "C" char __data_start[];
extern "C" char _end[];

namespace Quellform
{
namespace
{
const char kNonInit[] = "<noninit>";

struct CStringCompare
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
typedef std::map<const char*, std::int32_t, CStringCompare> FastPropertyMap;

FastPropertyMap* gFastPropertyMap = nullptr;
dynamic_array<const char*>* gFastPropertyIndexArray = nullptr;
std::int32_t gFastPropertyFreeIndex = 0;
SpinReadWriteLock gFastPropertyMapLock;

// Known names are found without the lock: every name of the map is also in an
// open-addressing hash table whose slots are written once (hash and id, then the text with
// release order) and which writers replace by a larger copy before it is half full. A
// reader that finds the name is done; one that reaches an empty slot takes the locked path,
// which interns the name or finds what another thread published meanwhile. Replaced tables
// stay until cleanup, as readers may still be walking them; their sizes halve down the
// chain, so together they hold less than the current one.
struct NameSlot
{
    std::atomic<const char*> text;
    std::uint32_t hash;
    std::int32_t id;
    std::uint32_t length;
};
struct NameHashTable
{
    NameHashTable* replaced;
    std::uint32_t mask;
    std::uint32_t count;
    // The mask + 1 slots follow the header.
    NameSlot* Slots() { return reinterpret_cast<NameSlot*>(this + 1); }
    const NameSlot* Slots() const { return reinterpret_cast<const NameSlot*>(this + 1); }
};
std::atomic<NameHashTable*> gFastPropertyHashTable{nullptr};
constexpr std::uint32_t kFirstHashTableSize = 1024;

std::uint64_t Load64(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
std::uint32_t Load32(const char* p)
{
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Names are short: whole words, the last one overlapping the one before, so neither the
// hash nor the compare reads past the name or calls out.
std::uint32_t HashName(const char* name, std::size_t length)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    if (length >= 8)
    {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            mix(Load64(name + i));
        mix(Load64(name + length - 8));
    }
    else if (length >= 4)
        mix(Load32(name) | static_cast<std::uint64_t>(Load32(name + length - 4)) << 32);
    else
    {
        std::uint64_t tail = 0;
        for (std::size_t i = 0; i < length; ++i)
            tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
        mix(tail);
    }
    // The slot index takes the low bits: every input bit must reach them.
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
}

bool SameBytes(const char* a, const char* b, std::size_t length)
{
    if (length >= 8)
    {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            if (Load64(a + i) != Load64(b + i))
                return false;
        return Load64(a + length - 8) == Load64(b + length - 8);
    }
    if (length >= 4)
        return Load32(a) == Load32(b) && Load32(a + length - 4) == Load32(b + length - 4);
    for (std::size_t i = 0; i < length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

NameHashTable* NewHashTable(std::uint32_t size, NameHashTable* replaced)
{
    const std::size_t bytes = sizeof(NameHashTable) + size * sizeof(NameSlot);
    NameHashTable* table = static_cast<NameHashTable*>(PLX_MALLOC(kMemShader, bytes));
    table->replaced = replaced;
    table->mask = size - 1;
    table->count = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        new (table->Slots() + i) NameSlot{{nullptr}, 0, 0, 0};
    return table;
}

// Fills the first empty slot of the hash's chain; the table must have room.
void PlaceInHashTable(NameHashTable& table, const char* text, std::uint32_t length, std::uint32_t hash,
                      std::int32_t id)
{
    NameSlot* slots = table.Slots();
    std::uint32_t i = hash & table.mask;
    while (slots[i].text.load(std::memory_order_relaxed) != nullptr)
        i = (i + 1) & table.mask;
    slots[i].hash = hash;
    slots[i].id = id;
    slots[i].length = length;
    slots[i].text.store(text, std::memory_order_release);
    ++table.count;
}

// Under the write lock.
void AddToHashTable(const char* text, std::uint32_t length, std::uint32_t hash, std::int32_t id)
{
    NameHashTable* table = gFastPropertyHashTable.load(std::memory_order_relaxed);
    if ((table->count + 1) * 2 > table->mask + 1)
    {
        NameHashTable* grown = NewHashTable((table->mask + 1) * 2, table);
        for (std::uint32_t i = 0; i <= table->mask; ++i)
        {
            const NameSlot& slot = table->Slots()[i];
            if (const char* known = slot.text.load(std::memory_order_relaxed))
                PlaceInHashTable(*grown, known, slot.length, slot.hash, slot.id);
        }
        gFastPropertyHashTable.store(grown, std::memory_order_release);
        table = grown;
    }
    PlaceInHashTable(*table, text, length, hash, id);
}

bool FindInHashTable(const char* name, std::size_t length, std::uint32_t hash, std::int32_t& id)
{
    const NameHashTable* table = gFastPropertyHashTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return false;
    for (std::uint32_t i = hash & table->mask;; i = (i + 1) & table->mask)
    {
        const NameSlot& slot = table->Slots()[i];
        const char* text = slot.text.load(std::memory_order_acquire);
        if (text == nullptr)
            return false;
        if (slot.hash == hash && slot.length == length && SameBytes(text, name, length))
        {
            id = slot.id;
            return true;
        }
    }
}

void FreeHashTables()
{
    NameHashTable* table = gFastPropertyHashTable.exchange(nullptr, std::memory_order_acq_rel);
    while (table != nullptr)
    {
        NameHashTable* replaced = table->replaced;
        PLX_FREE(kMemShader, table);
        table = replaced;
    }
}

// The start-up queue fills during static construction, before the memory manager may be
// used, so it grows with the C library's allocator and has no fixed bound.
struct QueuedName
{
    FastPropertyName* object;
    const char* name;
};
QueuedName* gStaticInitializedFastProperties = nullptr;
std::size_t gStaticFastPropertyCount = 0;
std::size_t gStaticFastPropertyCapacity = 0;

bool IsInStaticStorage(const void* address)
{
    const char* p = static_cast<const char*>(address);
    return p >= __data_start && p < _end;
}

void QueueForStartup(FastPropertyName* object, const char* name)
{
    if (gStaticFastPropertyCount == gStaticFastPropertyCapacity)
    {
        const std::size_t capacity = gStaticFastPropertyCapacity == 0 ? 512 : gStaticFastPropertyCapacity * 2;
        void* grown = std::realloc(gStaticInitializedFastProperties, capacity * sizeof(QueuedName));
        if (grown == nullptr)
            return; // the object keeps -1, as any name asked for outside static storage
        gStaticInitializedFastProperties = static_cast<QueuedName*>(grown);
        gStaticFastPropertyCapacity = capacity;
    }
    gStaticInitializedFastProperties[gStaticFastPropertyCount++] = QueuedName{object, name};
}

char* CopyName(const char* name)
{
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(PLX_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, name, length + 1);
    return copy;
}

std::int32_t BuiltinIdOf(const char* name)
{
    int builtin = 0;
    if (IsVectorBuiltinParam(name, &builtin))
        return kBuiltinVectorPropertyBit | builtin;
    if (IsMatrixBuiltinParam(name, &builtin))
        return kBuiltinMatrixPropertyBit | builtin;
    if (IsTexEnvBuiltinParam(name, &builtin))
        return kBuiltinTexEnvPropertyBit | builtin;
    return -1;
}

RegisterRuntimeInitializeAndCleanup s_CommonPropertyNamesInitialize(CommonPropertyNames::StaticInitialize,
                                                                     CommonPropertyNames::StaticCleanup, 0);
} // namespace

void FastPropertyName::Init(const char* name)
{
    if (gFastPropertyMap == nullptr)
    {
        // Queued objects are written at start-up: only objects that outlive the wait (static
        // storage) may be, else the write would land in memory that is gone by then.
        if (name != nullptr && IsInStaticStorage(this))
            QueueForStartup(this, name);
        return;
    }
    if (name == nullptr || (name[0] == '<' && std::strcmp(name, kNonInit) == 0))
    {
        index = -1;
        return;
    }

    const std::size_t length = std::strlen(name);
    const std::uint32_t hash = HashName(name, length);
    std::int32_t known = -1;
    if (FindInHashTable(name, length, hash, known))
    {
        index = known;
        return;
    }
    {
        SpinReadWriteLock::AutoReadLock lock(gFastPropertyMapLock);
        FastPropertyMap::const_iterator found = gFastPropertyMap->find(name);
        if (found != gFastPropertyMap->end())
        {
            index = found->second;
            return;
        }
    }

    const std::int32_t builtin = BuiltinIdOf(name);
    char* copy = CopyName(name);

    SpinReadWriteLock::AutoWriteLock lock(gFastPropertyMapLock);
    const std::int32_t id = builtin != -1 ? builtin : gFastPropertyFreeIndex++;
    std::pair<FastPropertyMap::iterator, bool> inserted = gFastPropertyMap->insert(std::make_pair(copy, id));
    if (!inserted.second)
    {
        // Another thread interned it between the two locks.
        PLX_FREE(kMemShader, copy);
        if (builtin == -1)
            --gFastPropertyFreeIndex;
        index = inserted.first->second;
        return;
    }
    if (builtin == -1)
        gFastPropertyIndexArray->push_back(copy);
    AddToHashTable(copy, static_cast<std::uint32_t>(length), hash, id);
    index = id;
}

const char* FastPropertyName::GetName() const
{
    if (index == -1)
        return kNonInit;
    const std::uint32_t id = static_cast<std::uint32_t>(index);
    const int number = static_cast<int>(id & 0x3FFFFFFFu);
    switch (id & 0xC0000000u)
    {
    case 0x40000000u:
        return GetBuiltinVectorParamName(number);
    case 0x80000000u:
        return GetBuiltinMatrixParamName(number);
    case 0xC0000000u:
        return GetBuiltinTexEnvParamName(number);
    default:
        break;
    }
    if (gFastPropertyMap == nullptr)
        return kNonInit;
    SpinReadWriteLock::AutoReadLock lock(gFastPropertyMapLock);
    return id < gFastPropertyIndexArray->size() ? (*gFastPropertyIndexArray)[id] : kNonInit;
}

void FastPropertyName::InitBy28BitHash(std::uint32_t hash)
{
    index = -1;
    if (gFastPropertyMap == nullptr)
        return;
    SpinReadWriteLock::AutoReadLock lock(gFastPropertyMapLock);
    for (const FastPropertyMap::value_type& entry : *gFastPropertyMap)
        if (GenerateFastPropertyName28BitHash(entry.first) == hash)
            index = entry.second;
}

std::uint32_t GenerateFastPropertyName28BitHash(const char* name)
{
    const std::uint32_t crc =
        CRCDone(CRCFeed(CRCBegin(), reinterpret_cast<const std::uint8_t*>(name), std::strlen(name)));
    return crc & 0x0FFFFFFFu;
}

std::int32_t GetFastPropertyIndexByName(const char* name)
{
    FastPropertyName property;
    property.Init(name);
    return property.index;
}

std::int32_t GetFastPropertyNameCount()
{
    SpinReadWriteLock::AutoReadLock lock(gFastPropertyMapLock);
    return gFastPropertyFreeIndex;
}

std::size_t GetFastPropertyNameQueueLength()
{
    return gStaticFastPropertyCount;
}

void CommonPropertyNames::StaticInitialize(void*)
{
    InitializeBuiltinShaderParamNames();
    if (gFastPropertyMap != nullptr)
        return;
    gFastPropertyMap = PLX_NEW(FastPropertyMap, kMemShader)();
    gFastPropertyIndexArray = PLX_NEW(dynamic_array<const char*>, kMemShader)(kMemShader);
    gFastPropertyHashTable.store(NewHashTable(kFirstHashTableSize, nullptr), std::memory_order_release);
    FastPropertyName empty;
    empty.Init("");
    // The queue is replayed whole on every start: its objects live in static storage.
    for (std::size_t i = 0; i < gStaticFastPropertyCount; ++i)
        gStaticInitializedFastProperties[i].object->Init(gStaticInitializedFastProperties[i].name);
}

void CommonPropertyNames::StaticCleanup(void*)
{
    if (gFastPropertyMap != nullptr)
    {
        FreeHashTables();
        for (const FastPropertyMap::value_type& entry : *gFastPropertyMap)
            PLX_FREE(kMemShader, const_cast<char*>(entry.first));
        PLX_DELETE(gFastPropertyMap, kMemShader);
        gFastPropertyMap = nullptr;
        PLX_DELETE(gFastPropertyIndexArray, kMemShader);
        gFastPropertyIndexArray = nullptr;
    }
    gFastPropertyFreeIndex = 0;
    CleanupBuiltinShaderParamNames();
}
} // namespace Quellform
