#include "runtime/gfxdevice/FastPropertyName.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstdlib>
#include <cstring>
#include <map>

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
