#pragma once
// Two object helpers for code that keeps the objects it refers to by instance ID and makes
// run-time objects from code: the live object of a class under an ID, and a new object made
// from code as the classes' factories of such objects do. Main thread.

#include "runtime/baseclasses/Object.h"

#include <cstdint>

// The live object of the class under the ID, or null (ID 0, destroyed since, or of another
// class).
template <typename T> T* FindLiveObject(std::int32_t instanceID)
{
    Object* object = instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr;
    return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

// A run-time object made by code: produced with a new instance ID, reset, awakened and given
// the hide flags; null when it cannot be produced.
template <typename T> T* CreateObjectFromCode(HideFlags flags)
{
    T* object = Object::template Produce<T>();
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    object->SetHideFlags(flags);
    return object;
}
