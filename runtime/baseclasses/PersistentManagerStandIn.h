#pragma once
// Stand-in for the persistent manager, which loads objects from serialized files under
// positive instance IDs: only the operations the object registry forwards to it. Without
// an installed manager every answer is "nothing": no object is loaded, none is available,
// unpersisting does nothing. Tests install a manager of their own to stand in for files.
// Replaced when the persistent manager lands; the object registry keeps these calls.

#include "runtime/baseclasses/ObjectDefines.h"

#include <cstdint>

class Object;

// A reference as a file stores it: the file (0 the referring file itself, i + 1 its
// external reference i) and the object's identifier inside that file.
struct LocalSerializedObjectIdentifier
{
    std::int32_t localSerializedFileIndex = 0;
    std::int64_t localIdentifierInFile = 0;
};

enum UnpersistMode : std::int32_t
{
    // The mapping is forgotten; the file keeps the object.
    kDontDestroyFromFile = 0,
    // The file records the object as destroyed.
    kDestroyFromFile = 1,
};

class PersistentManager
{
public:
    virtual ~PersistentManager() = default;

    // Loads the object of a mapped ID from its file; null when it cannot.
    virtual Object* ReadObject(int instanceID, AwakeFromLoadMode mode);
    // Whether the object's file can supply it.
    virtual bool IsObjectAvailable(int instanceID);
    // Cuts an object loose from its file.
    virtual void MakeObjectUnpersistent(int instanceID, UnpersistMode mode);
    // An object produced on the loading thread whose threaded awake has run and that is not
    // yet integrated; null otherwise.
    virtual Object* GetPartiallyLoadedObject(int instanceID);
    // The object of a reference met during a read on the loading thread, produced when
    // needed.
    virtual Object* PreallocateObjectThreaded(int instanceID);
    virtual void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& out);
    virtual void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                                             int& instanceID);
};

// Null when none is installed.
PersistentManager* GetPersistentManagerPtr();
// Installs a manager (null removes it); the caller keeps ownership.
void SetPersistentManagerStandIn(PersistentManager* manager);
