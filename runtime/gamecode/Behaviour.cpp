/*
 * Implements a behaviour's enabled state. SetEnabled, AwakeFromLoad and Deactivate all go through
 * the m_AddedToManager flag, which is checked before each call, so AddToManager and
 * RemoveFromManager alternate and neither runs twice in a row. The file also serializes m_Enabled.
 */
#include "runtime/gamecode/Behaviour.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/gamecode/BehaviourManager.h"

Behaviour::Behaviour(MemLabelId label, ObjectCreationMode mode)
    : Plenx::Component(label, mode), m_Enabled(1), m_AddedToManager(0)
{
}

Behaviour::~Behaviour()
{
    ThreadedCleanup();
}

void Behaviour::InitializeClass()
{
    CreateBehaviourManagers();
}

void Behaviour::CleanupClass()
{
    DestroyBehaviourManagers();
}

void Behaviour::UpdateEnabledState()
{
    const GameObject* go = GetGameObjectPtr();
    const bool active = go != nullptr && go->IsActive();
    if (active && m_Enabled != 0)
    {
        if (m_AddedToManager == 0)
        {
            // The flag is set before AddToManager and cleared before RemoveFromManager, so a
            // reentrant call during either one sees the new state and does not repeat it.
            m_AddedToManager = 1;
            AddToManager();
        }
    }
    else if (m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        RemoveFromManager();
    }
}

void Behaviour::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateEnabledState();
}

void Behaviour::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UpdateEnabledState();
}

void Behaviour::Deactivate(DeactivateOperation operation)
{
    Super::Deactivate(operation);
    if (m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        RemoveFromManager();
    }
}

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kHiddenFieldMeta | kIntegerAsBooleanMeta);
    // Aligns the stream after the one-byte m_Enabled, before subclasses transfer their own fields.
    transfer.Align();
}

PLX_IMPLEMENT_SERIALIZE(Behaviour)
// Subclasses in other files call this transfer first.
template void Behaviour::Transfer(StreamedBinaryWrite<false>& transfer);
template void Behaviour::Transfer(StreamedBinaryRead<false>& transfer);
template void Behaviour::Transfer(RemapPPtrTransfer& transfer);
template void Behaviour::Transfer(GenerateTypeTreeTransfer& transfer);
template void Behaviour::Transfer(SafeBinaryRead& transfer);
PLX_IMPLEMENT_CLASS(Behaviour, 8, kClassIsAbstract)
