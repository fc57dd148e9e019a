#pragma once
// GameObject: the entity of a scene, an ordered array of components with a name, a layer,
// a tag and its own active flag. The transform is the first component of every game
// object in use. Lookups by type are linear scans of the small array with one subtraction
// and one unsigned comparison per component, so the transform, always first, is found in
// one step. A game object is active in the hierarchy when its own flag is set, it is not a
// persistent asset object and its parent game object is active in the hierarchy; that
// state is cached and brought up to date by the activation walk, which awakens or
// deactivates the components. The transform's class lives above the object model
// (runtime/transform): the hierarchy, the transform repair and the transform replacement
// reach it through the hooks it installs (GameObjectTransformHooks.h). Main thread only.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/MessageData.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/ListNode.h"
#include "runtime/utilities/ConstantString.h"

#include <cstdint>

class AwakeFromLoadQueue;
class MessageIdentifier;
class Transform;

class GameObject : public EditorExtension
{
    PLX_DECLARE_OBJECT(GameObject, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    GameObject(MemLabelId label, ObjectCreationMode mode);
    ~GameObject() override;

    struct ComponentPair
    {
        static constexpr std::uint32_t kUnassignedTypeIndex = 0x80000000u;

        std::uint32_t typeIndex = kUnassignedTypeIndex;
        Plenx::Component* component = nullptr;

        // Stores the component and its class's runtime type index (or null and unassigned).
        void SetComponentPtr(Plenx::Component* ptr);
        std::uint32_t GetTypeIndex() const { return typeIndex; }
        Plenx::Component* GetComponentPtr() const { return component; }

        // Only the reference is stored; reading takes the type index from the class of the
        // resolved component, 0 when it resolved to nothing.
        static const char* GetTypeString() { return "ComponentPair"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    typedef dynamic_array<ComponentPair> Container;

    enum ActivationPhase : std::uint32_t
    {
        kIdle = 0,
        kActivatingChildren = 1,
        kActivatingComponents = 2,
        kDeactivatingChildren = 4,
        kDeactivatingComponents = 8,
        kDestroyingGameObject = 16,
    };

    static void InitializeClass();
    static void CleanupClass();

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    // Stores the flags and hands them to every component.
    void SetHideFlags(HideFlags flags) override;

    // ---- Components ---------------------------------------------------------------------

    // Appends the component and finalizes it (owner, hide flags, messages, awake).
    void AddComponentInternal(Plenx::Component* component);
    // Appends the pair and sets the owner only.
    static void AddComponentInternal(GameObject& gameObject, Plenx::Component& component);
    // Inserts the transform (any component of a transform class) in front and finalizes it.
    void AddFirstTransformComponentInternal(Plenx::Component* transform);
    void FinalizeAddComponentInternal(Plenx::Component* component);
    // Removes the pair (keeping the order of the others), clears the owner, tells the
    // remaining components and recomputes the supported messages. Does not destroy it.
    void RemoveComponentAtIndex(int index);

    // Repairs a damaged component array, logging every repair as an error: duplicate
    // entries, components that could not be loaded, stale type indices, broken or foreign
    // owner references, and a missing or surplus transform.
    void CheckConsistency() override;
    // Merges surplus transforms into one (a rect transform survives a mixed pair, taking the
    // plain transform's local values), adds a Transform when there is none and moves the
    // survivor to index 0. True when exactly one transform was found. A persistent game
    // object with several transforms is left as it is. False, changing nothing, without the
    // transform's hooks.
    bool EnsureUniqueTransform();
    // The replacement transform (not yet attached, without a place in a hierarchy) takes the
    // place of the transform at index 0: its parent, children, scene-root registration, pose
    // and place in the transform hierarchy. The old transform is destroyed. Without a
    // transform at index 0 the replacement is added in front.
    void ReplaceTransformComponentInternal(Plenx::Component* replacement);

    // The first component whose class is the type or derives from it; null when none.
    Plenx::Component* QueryComponentByType(const Plenx::Type* type) const;
    Plenx::Component* QueryComponentByExactType(const Plenx::Type* type) const;
    template <typename T> T* QueryComponent() const { return static_cast<T*>(QueryComponentByType(TypeOf<T>())); }
    // The first transform component, or null (a damaged loaded object may lack one). A
    // template only so that the cast to Transform is made where the caller knows the class.
    template <typename T = Transform> T* QueryTransform() const { return QueryComponent<T>(); }
    int GetComponentIndex(const Plenx::Component* component) const;
    Plenx::Component* GetComponentPtrAtIndex(int index) const { return m_Component[index].component; }
    int GetComponentCount() const { return static_cast<int>(m_Component.size()); }
    const Container& GetComponentContainer() const { return m_Component; }
    Container& GetComponentContainerInternal() { return m_Component; }

    void SetSupportedMessagesDirty();
    std::uint32_t GetSupportedMessagesMask() const { return m_SupportedMessagesMask; }

    // ---- Messages and properties ---------------------------------------------------------

    // Calls the message's handler of every component that handles it, in array order;
    // components appended during the send are reached.
    void SendMessageAny(const MessageIdentifier& message, MessageData& data);
    bool WillHandleMessage(const MessageIdentifier& message);

    std::uint32_t GetLayer() const { return m_Layer; }
    // Refuses values outside 0 to 31 with an error.
    void SetLayer(int layer);
    std::uint32_t GetTag() const { return m_Tag; }
    void SetTag(std::uint32_t tag);
    void CopyProperties(GameObject& destination) const;
    bool GetIsStaticDeprecated() const { return false; }
    void SetIsStaticDeprecated(bool) {}
    bool IsStaticBatchable() const { return false; }

    // ---- Activation ------------------------------------------------------------------------

    bool IsActive() const;
    bool IsSelfActive() const { return m_IsActive; }
    bool IsActiveIgnoreImplicitPrefab() const;
    void Activate();
    void Deactivate(DeactivateOperation operation);
    void SetSelfActive(bool active);
    void SetActiveRecursivelyDeprecated(bool active);
    void MarkActiveRecursively(bool active);
    void ActivateAwakeRecursivelyInternal(DeactivateOperation operation, AwakeFromLoadQueue& queue);
    // Called by the transform after its parent changed.
    void TransformParentHasChanged();
    void UpdateActiveGONode();
    void WillDestroyGameObject();
    std::uint32_t GetActivationPhase() const { return m_ActivationPhase; }
    bool IsActivating() const { return (m_ActivationPhase & 0xF) != 0; }
    bool IsDestroying() const { return (m_ActivationPhase & kDestroyingGameObject) != 0; }
    ListNode<GameObject>& GetActiveListNode() { return m_ActiveListNode; }

private:
    // The two halves of one game object's activation step, around the visit of its children.
    bool BeginActivationStep(bool& outActive, bool& outChanged);
    void EndActivationStep(bool active, bool changed, DeactivateOperation operation, AwakeFromLoadQueue& queue);
    void ActivateAwakeRecursively(DeactivateOperation operation);

    Container m_Component;
    std::uint32_t m_Layer;
    std::uint16_t m_Tag;
    bool m_IsActive;
    mutable std::uint8_t m_HierarchyActiveCache;
    std::uint32_t m_ActivationPhase;
    std::uint32_t m_SupportedMessagesMask;
    ConstantString m_Name;
    ListNode<GameObject> m_ActiveListNode;
};

// The messages of the object model: the game object sends three; the culling of a
// game object's scene sends "OnCullSceneChanged" once cameras and culling land.
extern MessageIdentifier kLayerChanged;
extern MessageIdentifier kCullSceneChanged;
extern MessageIdentifier kDidRemoveComponent;
extern MessageIdentifier kDidAddComponent;

// Delivers a message to one object when its class handles it.
void SendMessageDirect(Object& object, const MessageIdentifier& message, MessageData& data);

template <typename T> T* Plenx::Component::QueryComponent() const
{
    return m_GameObject != nullptr ? m_GameObject->QueryComponent<T>() : nullptr;
}
