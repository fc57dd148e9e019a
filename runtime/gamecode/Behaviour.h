#pragma once
// Behaviour: a component that can be switched on and off ("m_Enabled") and that takes part
// in the per-frame update phases while it is enabled and its game object is active in the
// hierarchy. Each subclass owns one list node per update manager it joins and adds and
// removes them in AddToManager and RemoveFromManager; the behaviour base decides when
// (enabling, awakening, deactivation). Abstract. Main thread only.

#include "runtime/baseclasses/Component.h"

#include <cstdint>

class Behaviour : public Plenx::Component
{
    PLX_DECLARE_OBJECT(Behaviour, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    Behaviour(MemLabelId label, ObjectCreationMode mode);
    ~Behaviour() override;

    // Create and destroy the three update managers.
    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Leaves the managers when added.
    void Deactivate(DeactivateOperation operation) override;
    bool HasEnabled() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    // Nothing when the value is the current one; otherwise joins the managers when enabled
    // on an active game object, and leaves them when disabled or the game object is
    // inactive or missing.
    void SetEnabled(bool enabled) override;

    // The calls of the update phases.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Each subclass adds its own list nodes to the managers it uses, and removes them.
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

    bool IsAddedToManager() const { return m_AddedToManager != 0; }

private:
    void ThreadedCleanup() {}
    void UpdateEnabledState();

    std::uint8_t m_Enabled;
    std::uint8_t m_AddedToManager;
};
