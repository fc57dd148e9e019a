/*
 * Gives components their default behaviour: no supported messages, no enabled state, and nothing
 * done on destruction or deactivation. Names, activity and messages are taken from or forwarded to
 * the owning game object when there is one.
 */
#include "runtime/baseclasses/Component.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

namespace Plenx
{
Component::Component(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode), m_GameObject(nullptr) {}

Component::~Component() = default;

std::uint32_t Component::CalculateSupportedMessages()
{
    return 0;
}

void Component::SupportedMessagesDidChange(unsigned) {}

void Component::WillDestroyComponent() {}

void Component::Deactivate(DeactivateOperation) {}

bool Component::HasEnabled() const
{
    return false;
}

bool Component::GetEnabled() const
{
    // Without an enabled state a component counts as enabled.
    return true;
}

void Component::SetEnabled(bool)
{
    WarningString(Format("Component of class '%s' does not support SetEnabled calls. Do not call SetEnabled on this "
                         "class.",
                         GetType()->GetName()));
}

void Component::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
}

void Component::CheckConsistency()
{
    Super::CheckConsistency();
    GameObject* owner = m_GameObject;
    // Nothing to repair without an owner or when the owner already lists this component.
    if (owner == nullptr || owner->GetComponentIndex(this) != -1)
        return;
    DebugStringToFile(
        Format("CheckConsistency: GameObject does not reference component %s. Fixing.", GetType()->GetName()), 0,
        __FILE__, __LINE__, kLogFlagError, owner->GetInstanceID());
    // The owner's member overload also relinks the component, copies hide flags, refreshes the
    // message mask and wakes the component.
    owner->AddComponentInternal(this);
}

const char* Component::GetName() const
{
    if (m_GameObject != nullptr)
        return m_GameObject->GetName();
    return GetType()->GetName();
}

void Component::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

bool Component::IsActive() const
{
    // A component without an owner is never active.
    return m_GameObject != nullptr && m_GameObject->IsActive();
}

void Component::SendMessageAny(const MessageIdentifier& message, MessageData& data)
{
    if (m_GameObject != nullptr)
        m_GameObject->SendMessageAny(message, data);
}

// The owner link stays out of in-memory copies: a copy keeps its own owner.
template <class TransferFunction> void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (!transfer.HasFlag(kInMemoryCopy))
        transfer.Transfer(m_GameObject, "m_GameObject", kStrongReferenceMeta | kHiddenFieldMeta);
}
} // namespace Plenx
PLX_IMPLEMENT_SERIALIZE(Plenx::Component)
// Subclasses in other files call this transfer first.
template void Plenx::Component::Transfer(StreamedBinaryWrite<false>& transfer);
template void Plenx::Component::Transfer(StreamedBinaryRead<false>& transfer);
template void Plenx::Component::Transfer(RemapPPtrTransfer& transfer);
template void Plenx::Component::Transfer(GenerateTypeTreeTransfer& transfer);
template void Plenx::Component::Transfer(SafeBinaryRead& transfer);
// Registered with persistent type ID 2 and no flags, so its factory produces objects.
PLX_IMPLEMENT_CLASS_IN_NAMESPACE(Plenx, Component, 2, kClassNoFlags)
