#pragma once
// The two-way table between the instance IDs of objects that belong to serialized files
// and their (stream, local identifier) names, and the source of those IDs: positive even
// numbers counting up by 2 from 2, one per name anything ever asked about. Objects made at
// run time take negative IDs, so the two kinds never meet.
//
// One contiguous block of IDs can be reserved for one file: while it is active, local
// identifier x of that file is base + 2x without any table entry, so a whole scene gets its
// IDs in one step. The persistent manager owns the one remapper and calls it under its
// mutex; the remapper has no lock.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"

#include <cstdint>
#include <map>
#include <set>

class Remapper
{
public:
    Remapper() = default;
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // 0 for stream -1; the block's computed ID for the active block's stream; else the
    // mapped ID, a new one being handed out when the name is new.
    int GetOrGenerateInstanceID(const SerializedObjectIdentifier& identifier);
    // False with (-1, 0) when the ID is neither in the active block nor mapped.
    bool InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& identifier) const;
    bool IsPreallocatedID(int instanceID) const
    {
        return m_ActivePreallocatedSerializedFileIndex != -1 && instanceID >= m_ActivePreallocatedIDBase &&
               instanceID <= m_ActivePreallocatedIDEnd;
    }
    // Reserves the IDs of local identifiers 0 to highest for the stream; the counter never
    // goes back, so the IDs stay reserved after the block is cleared.
    void PreallocateIDs(std::int64_t highestLocalIdentifier, int serializedFileIndex, int& base, int& end);
    void ClearPreallocateIDs();
    void Remove(int instanceID);
    void RemoveCompleteSerializedFileIndex(int serializedFileIndex, dynamic_array<int>& removed);
    // The mapped IDs of the stream whose object is alive in the instance-ID map.
    void GetAllLoadedObjectsForSerializedFileIndex(int serializedFileIndex, std::set<int>& out) const;

    int GetHighestMappedInstanceID() const { return m_HighestMappedInstanceID; }
    std::size_t GetMappedCount() const { return m_InstanceIDToSerializedObjectIdentifier.size(); }

private:
    typedef std::map<SerializedObjectIdentifier, int, std::less<SerializedObjectIdentifier>,
                     stl_allocator<std::pair<const SerializedObjectIdentifier, int>, kMemSerializationId>>
        IdentifierToID;
    typedef std::map<int, SerializedObjectIdentifier, std::less<int>,
                     stl_allocator<std::pair<const int, SerializedObjectIdentifier>, kMemSerializationId>>
        IDToIdentifier;

    IdentifierToID m_SerializedObjectIdentifierToInstanceID;
    IDToIdentifier m_InstanceIDToSerializedObjectIdentifier;
    int m_HighestMappedInstanceID = 0;
    int m_ActivePreallocatedIDBase = 0;
    int m_ActivePreallocatedIDEnd = 0;
    int m_ActivePreallocatedSerializedFileIndex = -1;
};
