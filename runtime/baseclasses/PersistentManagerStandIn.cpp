/*
 * Default answers of the persistent-manager interface, and the one process-wide slot that holds
 * the installed manager: each default loads nothing, reports nothing available and maps every
 * identifier to zero.
 */
#include "runtime/baseclasses/PersistentManagerStandIn.h"

namespace
{
PersistentManager* s_PersistentManager = nullptr;
}

Object* PersistentManager::ReadObject(int, AwakeFromLoadMode)
{
    return nullptr;
}

bool PersistentManager::IsObjectAvailable(int)
{
    return false;
}

void PersistentManager::MakeObjectUnpersistent(int, UnpersistMode) {}

Object* PersistentManager::GetPartiallyLoadedObject(int)
{
    return nullptr;
}

Object* PersistentManager::PreallocateObjectThreaded(int)
{
    return nullptr;
}

void PersistentManager::InstanceIDToLocalSerializedObjectIdentifier(int, LocalSerializedObjectIdentifier& out)
{
    out = LocalSerializedObjectIdentifier();
}

void PersistentManager::LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier&,
                                                                    int& instanceID)
{
    instanceID = 0;
}

PersistentManager* GetPersistentManagerPtr()
{
    return s_PersistentManager;
}

// Overwrites the slot without deleting the previous manager; null makes GetPersistentManagerPtr
// return null again.
void SetPersistentManagerStandIn(PersistentManager* manager)
{
    s_PersistentManager = manager;
}
