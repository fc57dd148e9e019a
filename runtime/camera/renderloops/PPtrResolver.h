#pragma once
// The objects a command buffer's commands refer to, kept by instance ID while recording and
// looked up again when the buffer runs (the objects may be unloaded or destroyed between).
// Commands carry the index of their entry; the same object may hold several entries.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

#include <cstddef>
#include <cstdint>

template <typename T> class PPtrResolver
{
public:
    explicit PPtrResolver(MemLabelId label) : m_InstanceIDs(label) {}
    PPtrResolver(MemLabelId label, const PPtrResolver& other) : m_InstanceIDs(other.m_InstanceIDs, label) {}

    // Appends the object's instance ID (0 for null); the entry's index.
    int Put(const T* object) { return PutInstanceID(object != nullptr ? object->GetInstanceID() : 0); }
    int PutInstanceID(std::int32_t instanceID)
    {
        m_InstanceIDs.push_back(instanceID);
        return static_cast<int>(m_InstanceIDs.size() - 1);
    }

    std::size_t size() const { return m_InstanceIDs.size(); }
    std::int32_t GetInstanceID(std::size_t index) const { return m_InstanceIDs[index]; }
    void Clear() { m_InstanceIDs.clear(); }

private:
    dynamic_array<std::int32_t> m_InstanceIDs;
};
