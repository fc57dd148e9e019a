#pragma once
// The loader of the objects that live in serialized files, as the object model reaches it:
// a reference to an object that is not alive yet asks it to load the object, and the
// destruction of a persistent object tells it. The persistent manager
// (runtime/serialize/persistentmanager) implements it; its creation installs the loader and
// its destruction removes it, on the main thread. Without a loader (no persistent manager)
// no object is loaded: references to file objects resolve to null.
//
// Read from any thread: the loading thread preallocates and reads partially loaded
// objects through it while the manager exists.

#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"

class Object;

class ObjectLoader
{
public:
    // The object under the ID, loaded from its file when needed; null when no file has it.
    virtual Object* ReadObject(int instanceID, AwakeFromLoadMode mode) = 0;
    // Whether the ID's file lists the object (and it was not destroyed from it).
    virtual bool IsObjectAvailable(int instanceID) = 0;
    // The loading thread's object once its read is done, else null.
    virtual Object* GetPartiallyLoadedObject(int instanceID) = 0;
    // The loading thread's object for a reference it meets, produced when needed.
    virtual Object* PreallocateObjectThreaded(int instanceID) = 0;
    // The translations of references between instance IDs and the files' identifiers.
    virtual void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& local) = 0;
    virtual void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& local,
                                                             int& instanceID) = 0;
    // A persistent object is being destroyed (or forgotten) by the object model.
    virtual void MakeObjectUnpersistent(int instanceID, UnpersistMode mode) = 0;

protected:
    ~ObjectLoader() = default;
};

// The installed loader, or null.
ObjectLoader* GetObjectLoader();
// Null removes it; the loader stays owned by the caller.
void SetObjectLoader(ObjectLoader* loader);
