#pragma once
// Stand-in for the persistent object reference until it lands: a typed reference that
// stores only an instance ID. Dereferencing looks the ID up in the instance-ID map
// without a lock and otherwise asks the persistent manager to load the object; an object
// of another type reads as null. Main thread. Replaced by the real reference, which keeps
// this interface.

#include "runtime/baseclasses/Object.h"

template <typename T> class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(int instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}

    int GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }

    T* operator->() const { return static_cast<T*>(*this); }
    operator T*() const
    {
        if (m_InstanceID == 0)
            return nullptr;
        Object* object = Object::IDToPointer(m_InstanceID);
        if (object == nullptr)
            object = ReadObjectFromPersistentManager(m_InstanceID);
        return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }

private:
    int m_InstanceID = 0;
};
