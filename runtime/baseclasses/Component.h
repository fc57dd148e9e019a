#pragma once
// Plenx::Component: the base of everything attached to a game object (the transform,
// renderers, colliders, behaviours, scripts). A component belongs to at most one game
// object at a time; the game object's component array and the component's m_GameObject
// point at each other while it is attached. Main thread only.

#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/ImmediatePtr.h"
#include "runtime/baseclasses/MessageData.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

class GameObject;
class MessageIdentifier;

// Why a component is deactivated.
enum DeactivateOperation : std::int32_t
{
    kDeactivateNormal = 0,
    kDeactivateRemovingComponent = 1,
    kDeactivateDestroyingGameObject = 2,
};

namespace Plenx
{
class Component : public EditorExtension
{
    PLX_DECLARE_OBJECT(Component, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    Component(MemLabelId label, ObjectCreationMode mode);
    ~Component() override;

    // The bits of the masked messages this component handles (bit = message ID mod 32).
    virtual std::uint32_t CalculateSupportedMessages();
    virtual void SupportedMessagesDidChange(unsigned mask);
    // Told before the component is destroyed.
    virtual void WillDestroyComponent();
    virtual void Deactivate(DeactivateOperation operation);
    virtual bool HasEnabled() const;
    virtual bool GetEnabled() const;
    // Components without an enabled state log a warning and change nothing.
    virtual void SetEnabled(bool enabled);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Re-adds the component to its owner when the owner's array lacks it.
    void CheckConsistency() override;
    // The owner's name; the class name without an owner.
    const char* GetName() const override;
    void SetName(const char* name) override;

    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    GameObject& GetGameObject() const { return *m_GameObject; }
    bool IsActive() const;
    // The owner's SendMessageAny; nothing without an owner.
    void SendMessageAny(const MessageIdentifier& message, MessageData& data);

    template <typename T> T* QueryComponent() const;

private:
    friend class ::GameObject;
    ImmediatePtr<GameObject> m_GameObject;
};
} // namespace Plenx
