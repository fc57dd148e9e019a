/*
 * Owns the process-wide field-rename table and a generation counter, and offers registration and
 * lookup on it or on any table the caller supplies. The start-up callback creates the global table
 * only if it does not yet exist, and the cleanup callback deletes it. Both callbacks, and every
 * registration, bump the counter so that lookups cached under an older value can be recognised as
 * stale. Registrations made through the global form are dropped while no global table exists.
 */
#include "runtime/serialize/TransferNameConversions.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
AllowNameConversions* s_GlobalNameConversions = nullptr;
// Each creation, destruction or registration adds one; callers keep a copy and compare it with the
// current value.
std::uint32_t s_Generation = 1;
} // namespace

RegisterRuntimeInitializeAndCleanup s_TranferNameConversionsManagerCallbacks(InitializeGlobalNameConversion,
                                                                             CleanupGlobalNameConversion, 0);

void InitializeGlobalNameConversion(void*)
{
    if (s_GlobalNameConversions == nullptr)
        s_GlobalNameConversions = PLX_NEW(AllowNameConversions, kMemSerialization)();
    ++s_Generation;
}

void CleanupGlobalNameConversion(void*)
{
    plx_delete(s_GlobalNameConversions, kMemSerialization);
    s_GlobalNameConversions = nullptr;
    ++s_Generation;
}

AllowNameConversions* GetGlobalAllowNameConversions()
{
    return s_GlobalNameConversions;
}

void RegisterAllowNameConversion(AllowNameConversions& table, const char* typeName, const char* oldName,
                                 const char* newName)
{
    // operator[] makes an empty set for a new key, and a repeated old name leaves the set
    // unchanged. The generation is bumped even in that case.
    table.map[AllowNameConversions::Key(typeName, newName)].insert(oldName);
    ++s_Generation;
}

std::uint32_t GetAllowNameConversionsGeneration()
{
    return s_Generation;
}

void RegisterAllowNameConversion(const char* typeName, const char* oldName, const char* newName)
{
    if (s_GlobalNameConversions != nullptr)
        RegisterAllowNameConversion(*s_GlobalNameConversions, typeName, oldName, newName);
}

const OldNames* GetAllowNameConversions(const AllowNameConversions* table, const char* typeName, const char* newName)
{
    // Any null argument yields null rather than a lookup.
    if (table == nullptr || typeName == nullptr || newName == nullptr)
        return nullptr;
    AllowNameConversions::Map::const_iterator found = table->map.find(AllowNameConversions::Key(typeName, newName));
    return found != table->map.end() ? &found->second : nullptr;
}
