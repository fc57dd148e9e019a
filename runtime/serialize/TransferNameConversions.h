#pragma once
// Field renames for reading old data: for a type and the field name the code asks for
// now, the old names the same field had in stored data. The safe reader consults the
// global table when a field is not found under its current name. The table keeps the
// string pointers it is given, which must stay valid for the life of the process.
//
// The global table is created by an ordered start-up callback before the classes'
// initialisation registers their renames, and is read-only afterwards.

#include "runtime/allocator/STLAllocator.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
struct CStringPairLess
{
    bool operator()(const std::pair<const char*, const char*>& a, const std::pair<const char*, const char*>& b) const
    {
        const int first = std::strcmp(a.first, b.first);
        return first != 0 ? first < 0 : std::strcmp(a.second, b.second) < 0;
    }
};

typedef std::set<const char*, CStringLess, stl_allocator<const char*, kMemSerializationId>> OldNames;
// (type name, new field name) -> old field names.
class AllowNameConversions
{
public:
    typedef std::pair<const char*, const char*> Key;
    typedef std::map<Key, OldNames, CStringPairLess, stl_allocator<std::pair<const Key, OldNames>, kMemSerializationId>>
        Map;
    Map map;
};

void RegisterAllowNameConversion(AllowNameConversions& table, const char* typeName, const char* oldName,
                                 const char* newName);
// The same on the global table (ignored while it does not exist). The same rename for a
// whole class tree goes through the type registry (DerivedTypeNameConversions.h).
void RegisterAllowNameConversion(const char* typeName, const char* oldName, const char* newName);

// The old names of (type, new name), or null (also for a null table).
const OldNames* GetAllowNameConversions(const AllowNameConversions* table, const char* typeName, const char* newName);
AllowNameConversions* GetGlobalAllowNameConversions();
// Changes whenever a rename is registered in any table or the global table is made or
// destroyed: what was looked up under an earlier value may be stale.
std::uint32_t GetAllowNameConversionsGeneration();

void InitializeGlobalNameConversion(void* = nullptr);
void CleanupGlobalNameConversion(void* = nullptr);
