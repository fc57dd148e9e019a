/*
 * Assigns instance IDs to serialized object identifiers (a file index plus a local identifier) and
 * translates them back. Two maps, one for each direction, are kept in step. Each new identifier
 * gets the next ID, 2 past m_HighestMappedInstanceID, and is entered in both maps. While one file
 * has a preallocated block, IDs for its objects are computed as base plus twice the local
 * identifier and are entered in neither map. Removal and enumeration therefore see only mapped
 * IDs. PreallocateIDs opens that block and ClearPreallocateIDs ends it.
 */
#include "runtime/serialize/persistentmanager/Remapper.h"

#include "runtime/baseclasses/Object.h"

int Remapper::GetOrGenerateInstanceID(const SerializedObjectIdentifier& identifier)
{
    // A file index of -1 stands for no file: the result is 0 and nothing is recorded.
    if (identifier.serializedFileIndex == -1)
        return 0;
    // This check comes before the map lookup, so objects of the active block never enter the maps.
    // The sum is done unsigned, so an overflow wraps instead of being undefined.
    if (identifier.serializedFileIndex == m_ActivePreallocatedSerializedFileIndex)
        return static_cast<int>(static_cast<std::uint32_t>(m_ActivePreallocatedIDBase) +
                                2u * static_cast<std::uint32_t>(identifier.localIdentifierInFile));
    const auto found = m_SerializedObjectIdentifierToInstanceID.find(identifier);
    if (found != m_SerializedObjectIdentifierToInstanceID.end())
        return found->second;
    // Generated IDs advance by 2; for example, a highest mapped ID of 40 gives 42 to the next new
    // identifier.
    m_HighestMappedInstanceID += 2;
    m_SerializedObjectIdentifierToInstanceID.emplace(identifier, m_HighestMappedInstanceID);
    m_InstanceIDToSerializedObjectIdentifier.emplace(m_HighestMappedInstanceID, identifier);
    return m_HighestMappedInstanceID;
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& identifier) const
{
    if (IsPreallocatedID(instanceID))
    {
        identifier.serializedFileIndex = m_ActivePreallocatedSerializedFileIndex;
        // This inverts the block formula: with base 102, ID 108 gives local identifier (108 - 102)
        // / 2 = 3.
        identifier.localIdentifierInFile = (instanceID - m_ActivePreallocatedIDBase) / 2;
        return true;
    }
    const auto found = m_InstanceIDToSerializedObjectIdentifier.find(instanceID);
    if (found != m_InstanceIDToSerializedObjectIdentifier.end())
    {
        identifier = found->second;
        return true;
    }
    // An unknown ID leaves the identifier as (-1, 0) and reports false.
    identifier = SerializedObjectIdentifier(-1, 0);
    return false;
}

void Remapper::PreallocateIDs(std::int64_t highestLocalIdentifier, int serializedFileIndex, int& base, int& end)
{
    // The block starts past every ID already handed out, and the highest mapped ID jumps to its
    // end, so later generated IDs never fall inside it. For example, highest 100 and highest local
    // identifier 5 give base 102 and end 112.
    base = m_HighestMappedInstanceID + 2;
    end = static_cast<int>(static_cast<std::uint32_t>(base) + 2u * static_cast<std::uint32_t>(highestLocalIdentifier));
    m_HighestMappedInstanceID = end;
    m_ActivePreallocatedIDBase = base;
    m_ActivePreallocatedIDEnd = end;
    m_ActivePreallocatedSerializedFileIndex = serializedFileIndex;
}

void Remapper::ClearPreallocateIDs()
{
    // The highest mapped ID is not lowered, so the IDs reserved for the block are not handed out
    // again.
    m_ActivePreallocatedIDBase = 0;
    m_ActivePreallocatedIDEnd = 0;
    m_ActivePreallocatedSerializedFileIndex = -1;
}

void Remapper::Remove(int instanceID)
{
    // IDs missing from the map, block IDs included, are ignored.
    const auto found = m_InstanceIDToSerializedObjectIdentifier.find(instanceID);
    if (found == m_InstanceIDToSerializedObjectIdentifier.end())
        return;
    m_SerializedObjectIdentifierToInstanceID.erase(found->second);
    m_InstanceIDToSerializedObjectIdentifier.erase(found);
}

void Remapper::RemoveCompleteSerializedFileIndex(int serializedFileIndex, dynamic_array<int>& removed)
{
    // Identifiers order by file index first, so INT64_MIN as the local identifier finds the file's
    // first entry, and that file's entries form one contiguous range.
    const auto first = m_SerializedObjectIdentifierToInstanceID.lower_bound(
        SerializedObjectIdentifier(serializedFileIndex, INT64_MIN));
    auto last = first;
    for (; last != m_SerializedObjectIdentifierToInstanceID.end() &&
           last->first.serializedFileIndex == serializedFileIndex;
         ++last)
    {
        // Erasing from the other map leaves this iterator valid; the forward range is erased in
        // one call after the loop.
        m_InstanceIDToSerializedObjectIdentifier.erase(last->second);
        removed.push_back(last->second);
    }
    m_SerializedObjectIdentifierToInstanceID.erase(first, last);
}

void Remapper::GetAllLoadedObjectsForSerializedFileIndex(int serializedFileIndex, std::set<int>& out) const
{
    // Only IDs whose object is currently alive are added; block IDs never appear, because they are
    // not in the map.
    for (auto it = m_SerializedObjectIdentifierToInstanceID.lower_bound(
             SerializedObjectIdentifier(serializedFileIndex, INT64_MIN));
         it != m_SerializedObjectIdentifierToInstanceID.end() && it->first.serializedFileIndex == serializedFileIndex;
         ++it)
        if (Object::IDToPointer(it->second) != nullptr)
            out.insert(it->second);
}
