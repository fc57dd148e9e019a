/*
 * Implements the base renderer component. It keeps each renderer's node in the renderer scene in
 * step with its enabled, renderable and active state, and it also manages the renderer's
 * materials, sorting key, static-batch data, lightmap data, custom shader properties and
 * serialized form. UpdateRenderer decides whether the renderer belongs in the scene. AddToScene
 * and RemoveFromScene create and drop the node, register the renderer with the update manager, and
 * keep a count per game object so the parent-change system is interested in an object only while
 * at least one of its renderers is in the scene. Setters and the message handlers registered in
 * InitializeClass write through to the node only while the renderer is in the scene. Bounds and
 * transform info are refreshed lazily through the update manager.
 */
#include "runtime/camera/Renderer.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/containers/HashMap.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GameObjectCreation.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/shaders/Material.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cmath>

PLX_IMPLEMENT_CLASS(Renderer, 25, kClassIsAbstract)

MessageIdentifier kBecameVisible("OnBecameVisible", MessageIdentifier::kScriptMessage);
// Sent when a renderer leaves the visible set, including when it is removed from the scene while
// still flagged visible.
MessageIdentifier kBecameInvisible("OnBecameInvisible", MessageIdentifier::kScriptMessage);
// Its ID selects the bit that SupportsWillRenderObject tests in a game object's supported-messages
// mask, so the scene node can skip the call for objects without a receiver.
MessageIdentifier kWillRenderObject("OnWillRenderObject", MessageIdentifier::kScriptMessage |
                                                              MessageIdentifier::kEnabledReceiversOnly |
                                                              MessageIdentifier::kMaskedMessage);

// Stays -1 until InitializeClass registers with the hierarchy dispatch. While it is -1, AddToScene
// and RemoveFromScene never touch parent-change interest.
TransformHierarchyChangeSystemHandle Renderer::kSystemParentHierarchy = -1;

namespace
{
// Game-object instance ID to the number of its renderers in the scene.
typedef core::hash_map<int, int> RendererCountMap;
// Lets parent-change interest be switched on by the first renderer of a game object and off only
// by its last. Entries are erased when the count reaches zero.
RuntimeStatic<RendererCountMap, true> gRendererCountOnGameObjects(kMemRenderer, 16, "Renderer",
                                                                  "RendererCountOnGameObjects");

// The hidden identity transform (its instance ID); made when first needed.
PPtr<Transform> gIdentityTransform;

// Logged by SetSortingLayerID when the tag manager rejects the ID.
const char kInvalidSortingLayer[] =
    "Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).";

// A negative message ID means no bit and gives false; otherwise the ID is taken modulo 32. For
// example, ID 35 tests bit 3.
bool SupportsWillRenderObject(std::uint32_t supportedMessages)
{
    const int id = kWillRenderObject.messageID;
    return id >= 0 && (supportedMessages & (1u << (static_cast<unsigned>(id) & 31u))) != 0;
}

// Message trampolines: the receiver registered for Renderer types is cast back to a Renderer and
// forwarded.
void LayerChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<Renderer*>(receiver)->LayerChanged();
}

void CullSceneChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<Renderer*>(receiver)->CullSceneChanged();
}

// Every renderer of the game object and its children, depth first, takes its scene's mask.
void NotifyGOMovedScene(GameObject& gameObject)
{
    // Renderers not in the scene are skipped: they have no node whose mask needs writing.
    for (const GameObject::ComponentPair& pair : gameObject.GetComponentContainer())
        if (RTTI::IsDerivedFromIndex(pair.GetTypeIndex(), TypeOf<Renderer>()))
        {
            Renderer& renderer = *static_cast<Renderer*>(pair.GetComponentPtr());
            if (renderer.IsInScene())
                renderer.UpdateCullSceneMask();
        }
    // Recurses through child transforms so a moved root carries its whole hierarchy into the new
    // scene's culling mask.
    if (Transform* transform = gameObject.QueryTransform())
        for (int i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                NotifyGOMovedScene(*child);
}

// Sorting-group membership follows the parents: it is worked out again for every renderer of
// a transform whose parent changed.
void HandleParentHierarchyChanges(const TransformAccess* accesses, unsigned count)
{
    // The hooks are empty unless a sorting-group system installs them. With no clear hook, the
    // loop changes nothing.
    RendererSortingGroupHooks& hooks = GetRendererSortingGroupHooks();
    for (unsigned i = 0; i < count; ++i)
    {
        // Each access names a hierarchy and an index into its transform array. Null transforms or
        // transforms with no game object are skipped.
        const Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (const GameObject::ComponentPair& pair : gameObject->GetComponentContainer())
            if (RTTI::IsDerivedFromIndex(pair.GetTypeIndex(), TypeOf<Renderer>()) &&
                hooks.clearSortingGroupStatus != nullptr)
                hooks.clearSortingGroupStatus(*static_cast<Renderer*>(pair.GetComponentPtr()));
    }
}

// A primitive's renderer gets the default material in its first slot.
void AssignDefaultMaterial(Plenx::Component& component)
{
    // An empty material list is first grown to one slot so that slot 0 exists. Slots past 0 are
    // left as they were.
    Renderer& renderer = static_cast<Renderer&>(component);
    if (renderer.GetMaterialCount() < 1)
        renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(Material::GetDefaultMaterial()), 0);
}

bool AllFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

// A function-local static, so the hooks exist on first use whatever the initialisation order.
RendererSortingGroupHooks& GetRendererSortingGroupHooks()
{
    static RendererSortingGroupHooks s_Hooks;
    return s_Hooks;
}

// Defaults: enabled and renderable, sorting layer and order 0, not in any scene (handle -1),
// identity matrices, zero bounds, object motion vectors and blended light probes.
Renderer::Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode)
    : Plenx::Component(label, mode), BaseRenderer(type), m_Materials(label), m_SceneHandle(-1), m_LODGroup(nullptr),
      m_Enabled(true), m_IsRenderable(true), m_SortingLayerID(0), m_SortingOrder(0), m_SortingLayer(0)
{
    // AddToScene sets this back to -1 each time the renderer joins a scene.
    m_TransformUpdateFrame = -1;
    m_TransformInfo.worldMatrix.SetIdentity();
    m_TransformInfo.prevWorldMatrix.SetIdentity();
    m_TransformInfo.worldAABB = AABB::zero;
    m_TransformInfo.localAABB = AABB::zero;
    m_TransformInfo.transformType = kNoScaleTransform;
    SetMotionVectorGenerationMode(kMotionVectorObject);
    SetReflectionProbeUsage(1);
    SetLightProbeUsage(kLightProbeUsageBlendProbes);
}

Renderer::~Renderer()
{
    // Releases the custom property sheet. Scene removal happens earlier, in MainThreadCleanup.
    ThreadedCleanup();
}

void Renderer::ThreadedCleanup()
{
    ClearCustomProperties();
}

// ---- Class ---------------------------------------------------------------------------------

void Renderer::InitializeClass()
{
    // Layer and cull-scene changes reach every Renderer type through these callbacks, which patch
    // the node of a renderer that is in the scene.
    MessageHandler::Get().RegisterMessageCallback(TypeOf<Renderer>(), kLayerChanged, LayerChangedMessage, nullptr);
    MessageHandler::Get().RegisterMessageCallback(TypeOf<Renderer>(), kCullSceneChanged, CullSceneChangedMessage,
                                                  nullptr);
    (void)GlobalCallbacks::Get().rootGameObjectMovedScene.Register(NotifyGOMovedScene);
    // New primitives get the default material in slot 0 through AssignDefaultMaterial.
    SetPrimitiveMaterialAssigner(AssignDefaultMaterial);
    // The dispatch may be absent. The system handle then stays -1 and parent changes are not
    // tracked.
    if (TransformHierarchyChangeDispatch* dispatch =
            TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch)
        kSystemParentHierarchy = dispatch->RegisterSystem(TransformHierarchyChangeDispatch::kParentChangedInterest,
                                                          HandleParentHierarchyChanges);
}

void Renderer::PostInitializeClass() {}

void Renderer::CleanupClass()
{
    // Only drops the reference. The hidden object itself is not destroyed here.
    gIdentityTransform = PPtr<Transform>();
    if (TransformHierarchyChangeDispatch* dispatch =
            TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch)
        if (kSystemParentHierarchy != -1)
            dispatch->UnregisterSystem(kSystemParentHierarchy);
    kSystemParentHierarchy = -1;
    GlobalCallbacks::Get().rootGameObjectMovedScene.Unregister(NotifyGOMovedScene);
    SetPrimitiveMaterialAssigner(nullptr);
}

Transform* Renderer::GetIdentityTransform()
{
    // Looks up the object by instance ID rather than trusting the pointer, so a destroyed identity
    // transform is created again on the next call.
    if (Transform* existing = FindLiveObject<Transform>(gIdentityTransform.GetInstanceID()))
        return existing;
    GameObject* gameObject = Object::Produce<GameObject>(0, kMemBaseObject);
    Transform* transform = Object::Produce<Transform>(0, kMemBaseObject);
    // If either object could not be produced, both are passed to DestroySingleObject and the
    // caller gets null.
    if (gameObject == nullptr || transform == nullptr)
    {
        DestroySingleObject(transform);
        DestroySingleObject(gameObject);
        return nullptr;
    }
    gameObject->Reset();
    gameObject->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    gameObject->SetName("InternalIdentityTransform");
    transform->Reset();
    transform->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // The transform becomes a component of a hidden game object named for the purpose, with the
    // hide flags set on the game object.
    gameObject->AddComponentInternal(transform);
    gameObject->SetHideFlags(static_cast<HideFlags>(125));
    gIdentityTransform = PPtr<Transform>(transform);
    return transform;
}

// ---- Object and component ------------------------------------------------------------------

void Renderer::MainThreadCleanup()
{
    // Scene removal comes before pending-node cleanup and LOD cache removal, and all of this
    // happens before the base cleanup runs.
    if (IsInScene())
        RemoveFromScene();
    RemoveFromScenePendingNodes();
    if (m_LODGroup != nullptr)
        RemoveFromCachedRenderers(*m_LODGroup, *this);
    Super::MainThreadCleanup();
}

void Renderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A loaded or instantiated renderer may join the scene straight away, with its sorting key
    // computed.
    SetupNewRendererForScene();
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Clamps the static-batch submesh count to the loaded material count.
    CheckStaticBatchConsistency();
}

void Renderer::SmartReset()
{
    Super::SmartReset();
    // After a reset the renderer has exactly one material slot, which holds a null material for a
    // newly grown list.
    SetMaterialCount(1);
}

void Renderer::SupportedMessagesDidChange(unsigned mask)
{
    Super::SupportedMessagesDidChange(mask);
    // Only the node's will-render flag depends on the supported-message mask.
    if (IsInScene())
        GetRendererScene()->GetRendererNode(m_SceneHandle).SetNeedsWillRenderObject(SupportsWillRenderObject(mask));
}

void Renderer::Deactivate(DeactivateOperation operation)
{
    Super::Deactivate(operation);
    // A renderer that never got a node may still be waiting in the scene's pending list, so that
    // list is cleared instead.
    if (IsInScene())
        RemoveFromScene();
    else
        RemoveFromScenePendingNodes();
}

void Renderer::SetEnabled(bool enabled)
{
    // No early-out on an unchanged value: membership is re-evaluated every time.
    m_Enabled = enabled;
    UpdateRenderer();
}

void Renderer::SetIsRenderable(bool renderable)
{
    m_IsRenderable = renderable;
    UpdateRenderer();
}

// ---- Visibility --------------------------------------------------------------------------------

void Renderer::RendererBecameVisible()
{
    // Visible runs the event before the script message. Invisible runs them in the opposite order.
    BaseRenderer::RendererBecameVisible();
    InvokeEvent(kRendererBecameVisibleEvent);
    MessageData data;
    SendMessageAny(kBecameVisible, data);
}

void Renderer::RendererBecameInvisible()
{
    BaseRenderer::RendererBecameInvisible();
    MessageData data;
    SendMessageAny(kBecameInvisible, data);
    InvokeEvent(kRendererBecameInvisibleEvent);
}

int Renderer::GetLayer() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    // With no game object the layer is 0.
    return gameObject != nullptr ? static_cast<int>(gameObject->GetLayer()) : 0;
}

int Renderer::GetSubsetIndex(int index) const
{
    // With a submesh count, the index is clamped to the last batched submesh. For example, first
    // 10 and count 3 give 10 for index 0 and 12 for index 5. With count 0 the index is added
    // unclamped.
    const int first = m_StaticBatchInfo.firstSubMesh;
    const int count = m_StaticBatchInfo.subMeshCount;
    if (count != 0)
        return first + (index < count - 1 ? index : count - 1);
    return first + index;
}

// ---- Scene membership ------------------------------------------------------------------------

void Renderer::UpdateRenderer()
{
    const GameObject* gameObject = GetGameObjectPtr();
    // All four conditions must hold. A renderer already in the scene that should stay there is
    // left alone.
    const bool shouldBeInScene = m_Enabled && m_IsRenderable && gameObject != nullptr && gameObject->IsActive();
    if (shouldBeInScene && !IsInScene())
        AddToScene();
    else if (!shouldBeInScene)
    {
        if (IsInScene())
            RemoveFromScene();
        else
            RemoveFromScenePendingNodes();
    }
}

void Renderer::SetupNewRendererForScene()
{
    UpdateRenderer();
    // The sorting key is rebuilt on every load, even when the renderer does not join the scene.
    SetupSortingOverride();
    if (IsInScene())
        SetNodeShadowAndOccludee();
}

void Renderer::SetNodeShadowAndOccludee()
{
    // Copies the flag-held shadow mode and occludee setting onto the node, which the scene reads
    // on its own.
    SceneNode& node = GetRendererScene()->GetRendererNode(m_SceneHandle);
    node.SetShadowCastingMode(static_cast<std::uint32_t>(GetShadowCastingMode()));
    node.dynamicOccludee = GetIsDynamicOccludee() ? 1 : 0;
}

void Renderer::RemoveFromScenePendingNodes()
{
    // The scene may be missing during teardown, in which case there is nothing to remove.
    if (RendererScene* scene = GetRendererScene())
        scene->RemoveRendererFromPendingNodes(this);
}

void Renderer::AddToScene()
{
    RendererScene& scene = *GetRendererScene();
    // A handle of -1 means the scene did not take the renderer, and nothing else is set up.
    m_SceneHandle = scene.AddRenderer(this);
    if (m_SceneHandle == -1)
        return;
    GameObject& gameObject = GetGameObject();
    {
        SceneNode& node = scene.GetRendererNode(m_SceneHandle);
        node.SetNeedsWillRenderObject(SupportsWillRenderObject(gameObject.GetSupportedMessagesMask()));
    }
    SetNodeShadowAndOccludee();
    UpdateLODGroup();
    // Forces the update manager to treat the transform info as stale when it next processes the
    // renderer.
    m_TransformUpdateFrame = -1;
    GetRendererUpdateManager().AddRenderer(*this);

    // The post-increment compares the old count, so only the first renderer of a game object
    // enables parent-change interest, and only if the transform has a hierarchy.
    int& count = (*gRendererCountOnGameObjects)[gameObject.GetInstanceID()];
    if (count++ == 0 && kSystemParentHierarchy != -1)
        if (Transform* transform = gameObject.QueryTransform();
            transform != nullptr && transform->GetTransformHierarchy())
            TransformHierarchyChangeDispatch::SetSystemInterested(transform->GetTransformAccess(),
                                                                  kSystemParentHierarchy, true);
    // The scene culling mask is written afterwards, and only if the renderer is still in the scene
    // once the added hook has run.
    RendererAddedToScene();
    if (IsInScene())
        scene.GetRendererNode(m_SceneHandle).sceneCullingMask = GetCullSceneMask(gameObject);
}

void Renderer::RemoveFromScene()
{
    // The renderer leaves the update manager before the scene drops its node, and the handle is
    // cleared before the invisible callbacks run.
    GetRendererUpdateManager().RemoveRenderer(*this);
    GetRendererScene()->RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    if (IsVisibleFlagSet())
        RendererBecameInvisible();

    if (GameObject* gameObject = GetGameObjectPtr())
    {
        RendererCountMap& counts = *gRendererCountOnGameObjects;
        RendererCountMap::iterator entry = counts.find(gameObject->GetInstanceID());
        // A missing entry changes nothing. Otherwise, when the count falls to zero, interest is
        // switched off and the entry is erased.
        if (entry != counts.end() && --entry->second <= 0)
        {
            if (kSystemParentHierarchy != -1)
                if (Transform* transform = gameObject->QueryTransform();
                    transform != nullptr && transform->GetTransformHierarchy() != nullptr)
                    TransformHierarchyChangeDispatch::SetSystemInterested(transform->GetTransformAccess(),
                                                                          kSystemParentHierarchy, false);
            counts.erase(entry);
        }
    }
    RendererRemovedFromScene();
}

// ---- Change handlers -----------------------------------------------------------------------

void Renderer::LayerChanged()
{
    if (IsInScene())
        GetRendererScene()->GetRendererNode(m_SceneHandle).layer = static_cast<std::uint32_t>(GetLayer());
}

void Renderer::CullSceneChanged()
{
    if (IsInScene())
        GetRendererScene()->GetRendererNode(m_SceneHandle).sceneCullingMask = GetCullSceneMask(GetGameObject());
}

void Renderer::UpdateCullSceneMask()
{
    // Unlike CullSceneChanged, this takes the mask from the scene of the game object's transform.
    // If there is no transform or scene, the mask is left unchanged.
    if (!IsInScene())
        return;
    const Transform* transform = GetGameObject().QueryTransform();
    if (const PlenxScene* scene = transform != nullptr ? transform->GetScene() : nullptr)
        GetRendererScene()->GetRendererNode(m_SceneHandle).sceneCullingMask = scene->GetCullingMask();
}

void Renderer::UpdateLODGroup()
{
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene()->GetRendererNode(m_SceneHandle);
    // With no LOD group, the node gets index 0 and mask 0.
    node.lodDataIndex = 0;
    unsigned index = 0;
    unsigned char mask = 0;
    if (m_LODGroup != nullptr)
        ::GetLODGroupIndexAndMask(*m_LODGroup, *this, &index, &mask);
    node.SetLODGroupIndex(index);
    node.lodMask = mask;
}

void Renderer::MarkTransformChangedForUpdate()
{
    // Renderers outside the scene are not queued for transform updates.
    if (IsInScene())
        GetRendererUpdateManager().DirtyDispatchUpdate(*this);
}

void Renderer::BoundsChanged()
{
    // Bounds changes go through the same dirty path as transform changes.
    MarkTransformChangedForUpdate();
}

void Renderer::SetShadowCastingMode(ShadowCastingMode mode)
{
    // Only the low two bits of the mode are kept, both in the flags and on the node. For example,
    // mode 5 is stored as 1.
    SetFlagBits(RendererFlags::kShadowCastingMask, (static_cast<std::uint32_t>(mode) & 3u)
                                                       << RendererFlags::kShadowCastingShift);
    if (IsInScene())
        GetRendererScene()->GetRendererNode(m_SceneHandle).SetShadowCastingMode(static_cast<std::uint32_t>(mode) & 3u);
}

void Renderer::SetIsDynamicOccludee(bool value)
{
    // The flags always hold the value; the node is updated only while the renderer is in the
    // scene.
    SetFlagBits(RendererFlags::kDynamicOccludee, value ? RendererFlags::kDynamicOccludee : 0);
    if (IsInScene())
        GetRendererScene()->GetRendererNode(m_SceneHandle).dynamicOccludee = value ? 1 : 0;
}

void Renderer::SetMotionVectorGenerationMode(MotionVectorGenerationMode mode)
{
    SetFlagBits(RendererFlags::kMotionVectorMask, (static_cast<std::uint32_t>(mode) & 3u)
                                                      << RendererFlags::kMotionVectorShift);
}

// ---- Materials -----------------------------------------------------------------------------

void Renderer::SetMaterialCount(int count)
{
    // Negative counts become 0. An unchanged count returns before any resize, so no consistency
    // check or update is queued.
    if (count < 0)
        count = 0;
    if (count == GetMaterialCount())
        return;
    // New slots hold null materials. Shrinking drops the trailing slots, and the static-batch
    // count is then clamped to the new size.
    m_Materials.resize_initialized(static_cast<std::size_t>(count), PPtr<Material>());
    CheckStaticBatchConsistency();
    MarkTransformChangedForUpdate();
}

void Renderer::SetMaterial(PPtr<Material> material, int index)
{
    // The index must be below GetMaterialCount. Callers grow the list first, as
    // AssignDefaultMaterial does.
    m_Materials[static_cast<std::size_t>(index)] = material;
}

void Renderer::SetMaterialArray(const dynamic_array<PPtr<Material>>& materials)
{
    // Self-assignment is skipped, but the static-batch clamp still runs.
    if (&materials != &m_Materials)
        m_Materials = materials;
    CheckStaticBatchConsistency();
}

Material* Renderer::GetAndAssignInstantiatedMaterial(int index, bool allowInEditMode)
{
    // An index past the end starts from a null material.
    Material* current = index < GetMaterialCount() ? static_cast<Material*>(m_Materials[index]) : nullptr;
    Material* instantiated = Material::GetInstantiatedMaterial(current, *this, allowInEditMode);
    // If the slot exists and already holds the instantiated material, it is returned without
    // writing.
    if (index < GetMaterialCount() && instantiated == current)
        return instantiated;
    // Otherwise the list grows to fit the index. For example, with 2 slots and index 3, the list
    // becomes 4 slots, slot 2 stays null and slot 3 gets the new material.
    if (index + 1 > GetMaterialCount())
        m_Materials.resize_initialized(static_cast<std::size_t>(index + 1), PPtr<Material>());
    m_Materials[static_cast<std::size_t>(index)] = PPtr<Material>(instantiated);
    return instantiated;
}

void Renderer::CheckStaticBatchConsistency()
{
    const int count = GetMaterialCount();
    // The submesh count never exceeds the material count. For example, 5 batched submeshes with 3
    // materials become 3.
    if (m_StaticBatchInfo.subMeshCount > count)
        m_StaticBatchInfo.subMeshCount = static_cast<std::uint16_t>(count);
}

// ---- Static batching --------------------------------------------------------------------------

void Renderer::SetStaticBatchInfo(int firstSubMesh, int subMeshCount)
{
    // Both values are truncated to 16 bits, and no consistency clamp or update is queued here.
    m_StaticBatchInfo.firstSubMesh = static_cast<std::uint16_t>(firstSubMesh);
    m_StaticBatchInfo.subMeshCount = static_cast<std::uint16_t>(subMeshCount);
}

void Renderer::ResetStaticBatchInfo()
{
    m_StaticBatchInfo.firstSubMesh = 0;
    m_StaticBatchInfo.subMeshCount = 0;
    // Clearing batch data changes which transform GetTransform returns, so the renderer's
    // transform info is marked dirty.
    MarkTransformChangedForUpdate();
}

Transform* Renderer::GetTransform() const
{
    // A statically batched renderer takes its batch root's transform, or the shared identity
    // transform if there is no root.
    if (IsPartOfStaticBatch())
    {
        if (Transform* root = PPtrToObjectDontLoadNoThreadCheck(m_StaticBatchRoot))
            return root;
        return GetIdentityTransform();
    }
    const GameObject* gameObject = GetGameObjectPtr();
    // May return null when there is no game object. The matrix getters then return identity.
    return gameObject != nullptr ? gameObject->QueryTransform() : nullptr;
}

Matrix4x4f Renderer::GetLocalToWorldMatrix() const
{
    if (const Transform* transform = GetTransform())
        return transform->GetLocalToWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

Matrix4x4f Renderer::GetWorldToLocalMatrix() const
{
    if (const Transform* transform = GetTransform())
        return transform->GetWorldToLocalMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

// ---- Sorting -------------------------------------------------------------------------------

void Renderer::SetSortingLayerID(int id)
{
    const TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr || !tags->IsSortingLayerUniqueIDValid(id))
    {
        DebugStringToFile(kInvalidSortingLayer, 0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return;
    }
    // Stores the layer's value, not its unique ID; GetSortingLayerID maps the value back. An
    // invalid ID logs an error and keeps the previous layer.
    m_SortingLayer = static_cast<std::int16_t>(tags->GetSortingLayerValueFromUniqueID(id));
    SetupSortingOverride();
}

void Renderer::SetSortingLayerName(const core::string& name)
{
    const TagManager* tags = GetTagManagerPtr();
    // Without a tag manager, -1 is passed, which fails validation and logs the error.
    SetSortingLayerID(tags != nullptr ? tags->GetSortingLayerUniqueIDFromName(name) : -1);
}

int Renderer::GetSortingLayerID() const
{
    const TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->GetSortingLayerUniqueIDFromValue(m_SortingLayer) : 0;
}

core::string Renderer::GetSortingLayerName() const
{
    const TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->GetSortingLayerNameFromValue(m_SortingLayer) : core::string();
}

void Renderer::SetSortingOrder(std::int16_t order)
{
    // An unchanged order skips rebuilding the sorting key and the sorting-group update.
    if (order == m_SortingOrder)
        return;
    m_SortingOrder = order;
    SetupSortingOverride();
}

void Renderer::SetupSortingOverride()
{
    // Packs the layer into the high 16 bits with the sign bit flipped, and order + 0x8000 into the
    // low 16 bits, so signed values compare correctly as unsigned. For example, layer 0 and order
    // 0 give 0x80008000, while layer -1 and order 5 give 0x7FFF8005, which sorts first.
    m_GlobalLayeringData.layerAndOrder =
        ((static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_SortingLayer)) << 16) ^ 0x80000000u) |
        ((static_cast<std::uint32_t>(static_cast<int>(m_SortingOrder) + 0x8000)) & 0xFFFFu);
    const RendererSortingGroupHooks& hooks = GetRendererSortingGroupHooks();
    // Only renderers with a sorting group, and only when the update hook is installed, ask the
    // sorting-group system to refresh.
    if (GetSortingGroupID(0) != GlobalLayeringData::kNoSortingGroupID && hooks.updateSortingGroupStatus != nullptr)
        hooks.updateSortingGroupStatus(*this);
}

// ---- Lightmaps, probes and bounds ------------------------------------------------------------

void Renderer::SetLightmapST(const Vector4f& st, LightmapType type)
{
    const Vector4f& current = m_LightmapST[type];
    // A NaN component compares unequal and so always stores.
    if (!(st.x == current.x && st.y == current.y && st.z == current.z && st.w == current.w))
        m_LightmapST[type] = st;
}

Vector3f Renderer::GetLightProbeInterpolationPosition()
{
    // The probe anchor's position wins. Otherwise the world bounds centre is used, and
    // GetWorldAABB updates the transform info first.
    if (const Transform* anchor = PPtrToObjectDontLoadNoThreadCheck(m_ProbeAnchor))
        return anchor->GetPosition();
    AABB bounds;
    GetWorldAABB(bounds);
    // Bounds with any infinite or NaN component fall back to the origin.
    if (!AllFinite(bounds.m_Center) || !AllFinite(bounds.m_Extent))
        return Vector3f(0.0f, 0.0f, 0.0f);
    return bounds.m_Center;
}

void Renderer::EnsureTransformInfoUpToDate()
{
    // Without both the update manager and a scene, the cached transform info is returned as it
    // stands.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        if (RendererScene* scene = GetRendererScene())
            manager->UpdateSingleRenderer(*this, *scene);
}

void Renderer::GetWorldAABB(AABB& result)
{
    EnsureTransformInfoUpToDate();
    result = m_TransformInfo.worldAABB;
}

void Renderer::GetLocalAABB(AABB& result)
{
    EnsureTransformInfoUpToDate();
    result = m_TransformInfo.localAABB;
}

const TransformInfo& Renderer::GetTransformInfoAndUpdateSlow()
{
    EnsureTransformInfoUpToDate();
    return m_TransformInfo;
}

void Renderer::GetLODGroupIndexAndMask(unsigned* index, unsigned char* mask) const
{
    *index = static_cast<unsigned>(-1);
    *mask = 0;
    if (m_LODGroup != nullptr)
        ::GetLODGroupIndexAndMask(*m_LODGroup, *this, index, mask);
}

// ---- Custom properties ---------------------------------------------------------------------

ShaderPropertySheet* Renderer::GetCustomPropertiesRememberToUpdateHash()
{
    // Copy on write: a sheet shared with other owners (reference count above 1) is cloned, the
    // shared reference is released, and the renderer keeps the copy. As the name says, callers
    // must recompute the hash after editing.
    if (m_CustomProperties == nullptr)
        m_CustomProperties = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    else if (m_CustomProperties->GetRefCount() > 1)
    {
        ShaderPropertySheet* copy = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader, *m_CustomProperties);
        copy->ComputeHash();
        m_CustomProperties->Release();
        m_CustomProperties = copy;
    }
    return m_CustomProperties;
}

void Renderer::CopyCustomPropertiesFrom(const ShaderPropertySheet& sheet)
{
    // An equal hash is taken to mean equal contents, and the copy is skipped.
    if (m_CustomProperties != nullptr && m_CustomProperties->GetHash() == sheet.GetHash())
        return;
    ShaderPropertySheet* own = GetCustomPropertiesRememberToUpdateHash();
    own->CopyFrom(sheet);
    // The hash is recomputed after the copy so that later hash comparisons see the new contents.
    own->ComputeHash();
}

void Renderer::ClearCustomProperties()
{
    // Drops this renderer's reference. Other holders of a shared sheet keep theirs.
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
    m_CustomProperties = nullptr;
}

// ---- Serialized form -------------------------------------------------------------------------

namespace
{
// A bit field of the flags as its own byte; read back masked to the field's bits.
template <class TransferFunction>
void TransferFlagBits(TransferFunction& transfer, std::uint32_t& flags, int shift, std::uint32_t fieldMask,
                      const char* name, TransferMetaFlags meta)
{
    // Writes the field as a byte. On read, only the field's bits are replaced, and the read value
    // is masked. For example, a stored 7 in a two-bit field restores as 3, and the other flags are
    // kept.
    std::uint8_t value = static_cast<std::uint8_t>((flags >> shift) & fieldMask);
    transfer.Transfer(value, name, meta);
    if (transfer.IsReading())
        flags = (flags & ~(fieldMask << shift)) | ((static_cast<std::uint32_t>(value) & fieldMask) << shift);
}
} // namespace

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    // The field order here is the serialized layout, and the Align calls pad after the byte-sized
    // fields, so reordering changes the format.
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kHiddenFieldMeta);
    TransferFlagBits(transfer, m_RendererFlags, RendererFlags::kShadowCastingShift, 3u, "m_CastShadows",
                     kNoTransferFlags);
    // Receive shadows and dynamic occludee each occupy a single bit, at positions 8 and 18 of the
    // flags.
    TransferFlagBits(transfer, m_RendererFlags, 8, 1u, "m_ReceiveShadows", kIntegerAsBooleanMeta);
    TransferFlagBits(transfer, m_RendererFlags, 18, 1u, "m_DynamicOccludee", kIntegerAsBooleanMeta);
    TransferFlagBits(transfer, m_RendererFlags, RendererFlags::kMotionVectorShift, 3u, "m_MotionVectors",
                     kNoTransferFlags);
    TransferFlagBits(transfer, m_RendererFlags, RendererFlags::kLightProbeUsageShift, 3u, "m_LightProbeUsage",
                     kNoTransferFlags);
    TransferFlagBits(transfer, m_RendererFlags, RendererFlags::kReflectionProbeUsageShift, 3u, "m_ReflectionProbeUsage",
                     kNoTransferFlags);
    transfer.Align();
    const TransferMetaFlags hiddenBitwise = static_cast<TransferMetaFlags>(kHiddenFieldMeta | kCompareBitwiseMeta);
    // Lightmap index and tiling data are hidden and compared bitwise, so a NaN tiling value
    // compares equal to itself.
    transfer.Transfer(m_LightmapIndex[kStaticLightmap], "m_LightmapIndex", hiddenBitwise);
    transfer.Transfer(m_LightmapIndex[kDynamicLightmap], "m_LightmapIndexDynamic", hiddenBitwise);
    transfer.Transfer(m_LightmapST[kStaticLightmap], "m_LightmapTilingOffset", hiddenBitwise);
    transfer.Transfer(m_LightmapST[kDynamicLightmap], "m_LightmapTilingOffsetDynamic", hiddenBitwise);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Transfer(m_StaticBatchInfo, "m_StaticBatchInfo", kHiddenFieldMeta);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHiddenFieldMeta);
    transfer.Transfer(m_ProbeAnchor, "m_ProbeAnchor");
    transfer.Transfer(m_LightProbeVolumeOverride, "m_LightProbeVolumeOverride");
    // Both the sorting layer ID and the layer value are stored. SetupSortingOverride builds the
    // key from the value and the order.
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", hiddenBitwise);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", kHiddenFieldMeta);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", kHiddenFieldMeta);
    transfer.Align();
}

PLX_IMPLEMENT_SERIALIZE(Renderer)
// Renderer kinds in other files call this transfer first.
template void Renderer::Transfer(StreamedBinaryWrite<false>& transfer);
template void Renderer::Transfer(StreamedBinaryRead<false>& transfer);
template void Renderer::Transfer(RemapPPtrTransfer& transfer);
template void Renderer::Transfer(GenerateTypeTreeTransfer& transfer);
template void Renderer::Transfer(SafeBinaryRead& transfer);
