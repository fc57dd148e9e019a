#include "runtime/gamecode/CloneObject.h"

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageData.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/BlockMemoryCacheWriter.h"
#include "runtime/serialize/MemoryCacherReadBlocks.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/TransformChangeDispatch.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"
#include "runtime/transform/TransformInternal.h"

#include <cstdint>

namespace
{
constexpr std::size_t kMinimumRemapTableCapacity = 64;
// The read side of a clone's data copy: in-memory copy, clone remapping and read-back.
constexpr TransferInstructionFlags kCloneReadFlags =
    kCloneReadBackInstruction | kInMemoryCopy | kCloneRemapInstruction;
constexpr TransferInstructionFlags kCloneRemapFlags = kInMemoryCopy | kCloneRemapInstruction;

std::uint64_t SystemBit(std::int32_t handle)
{
    return handle >= 0 ? std::uint64_t(1) << handle : 0;
}

// Copies keep only the interests of the rect transform's and the has-changed systems, and
// start with the has-changed bit set: every other system must mark them anew.
std::uint64_t GetCloneChangeSystemInterestsMask()
{
    return SystemBit(gRectTransformGlobalTChangeSystem) | SystemBit(gHasChangedDeprecatedSystem);
}

std::uint64_t GetCloneChangeSystemChangesMask()
{
    return SystemBit(gHasChangedDeprecatedSystem);
}

std::uint32_t GetCloneHierarchyChangeSystemInterestsMask()
{
    return gRectTransformParentHierarchyChangeSystem >= 0 ? 1u << gRectTransformParentHierarchyChangeSystem : 0u;
}

Object* ProduceCopy(const Object& source)
{
    return Object::Produce(TypeOf<Object>(), source.GetType(), 0, kMemBaseObject, kProduceLockHeld);
}

// Destroys the copies that the table lists from index first on and drops their pairs: a
// clone that cannot be completed leaves nothing behind. Components go before their game
// object (the reverse of production). The caller holds the object-creation lock.
void DestroyProducedCopies(TempRemapTable& remapTable, std::size_t first)
{
    for (std::size_t i = remapTable.size(); i-- > first;)
        delete_object_internal(Object::IDToPointer(remapTable.begin()[i].second));
    remapTable.erase(remapTable.begin() + static_cast<std::ptrdiff_t>(first), remapTable.end());
}

// Produces the copies of every game object and component of the n transforms from
// rootSlot on in thread order; copies[i] becomes the copy of the i-th transform. Nothing
// of a hierarchy is touched yet, so a production that fails (the run-time instance IDs ran
// out) can be undone whole: false, with every copy destroyed again. The caller holds the
// object-creation lock.
bool ProduceHierarchyCopies(const TransformHierarchy& source, std::int32_t rootSlot, std::uint32_t n,
                            dynamic_array<Transform*>& copies, TempRemapTable& remapTable)
{
    const std::size_t first = remapTable.size();
    copies.resize_initialized(n, nullptr);
    std::int32_t slot = rootSlot;
    for (std::uint32_t i = 0; i < n; ++i, slot = source.nextIndex[slot])
    {
        Transform* sourceTransform = source.transforms[slot];
        GameObject* sourceObject = sourceTransform->GetGameObjectPtr();
        Transform* copyTransform = nullptr;
        if (sourceObject != nullptr)
        {
            GameObject* copyObject = static_cast<GameObject*>(ProduceCopy(*sourceObject));
            if (copyObject == nullptr)
            {
                DestroyProducedCopies(remapTable, first);
                return false;
            }
            remapTable.push_back_unsorted(std::make_pair(sourceObject->GetInstanceID(), copyObject->GetInstanceID()));
            sourceObject->CopyProperties(*copyObject);
            const GameObject::Container& components = sourceObject->GetComponentContainer();
            copyObject->GetComponentContainerInternal().reserve(components.size());
            for (const GameObject::ComponentPair& pair : components)
            {
                if (pair.component == nullptr)
                {
                    copyObject->GetComponentContainerInternal().push_back(GameObject::ComponentPair());
                    continue;
                }
                Plenx::Component* copy = static_cast<Plenx::Component*>(ProduceCopy(*pair.component));
                if (copy == nullptr)
                {
                    DestroyProducedCopies(remapTable, first);
                    return false;
                }
                GameObject::AddComponentInternal(*copyObject, *copy);
                remapTable.push_back_unsorted(std::make_pair(pair.component->GetInstanceID(), copy->GetInstanceID()));
                if (pair.component == sourceTransform)
                    copyTransform = static_cast<Transform*>(copy);
            }
        }
        if (copyTransform == nullptr)
        {
            // A transform missing from its game object's array (a damaged object) is still
            // copied, so that every copied slot has its transform.
            copyTransform = static_cast<Transform*>(ProduceCopy(*sourceTransform));
            if (copyTransform == nullptr)
            {
                DestroyProducedCopies(remapTable, first);
                return false;
            }
            remapTable.push_back_unsorted(
                std::make_pair(sourceTransform->GetInstanceID(), copyTransform->GetInstanceID()));
        }
        copies[i] = copyTransform;
    }
    return true;
}

// Produces the copies of every game object and component of the hierarchy below root and
// the copies' transform slots (in the parent's hierarchy, or a new one), linked as the
// sources are; false, with nothing produced and no hierarchy changed, when a copy cannot
// be produced. The caller holds the object-creation lock.
bool CollectAndProduceGameObjectHierarchy(Transform& root, Transform* parent, TempRemapTable& remapTable)
{
    root.EnsureTransformHierarchyExists();
    const std::uint32_t n = root.GetTransformHierarchy()->deepChildCount[root.GetTransformHierarchyIndex()];
    dynamic_array<Transform*> copies(kMemTempAlloc);
    if (!ProduceHierarchyCopies(*root.GetTransformHierarchy(), root.GetTransformHierarchyIndex(), n, copies,
                                remapTable))
        return false;

    TransformHierarchy* destination;
    std::int32_t first = 0, last = static_cast<std::int32_t>(n) - 1;
    std::int32_t insertAfter = -1;
    if (parent != nullptr)
    {
        parent->EnsureTransformHierarchyExists();
        // May move the parent's hierarchy, which can be the source's own: the source slot
        // is read only afterwards.
        parent->EnsureCapacityIncrease(n);
        insertAfter = parent->FindLastChildIndex();
        destination = parent->GetTransformHierarchy();
        TransformInternal::AddTransformSubhierarchy(*root.GetTransformHierarchy(), root.GetTransformHierarchyIndex(),
                                                    *destination, first, last, GetCloneChangeSystemInterestsMask(),
                                                    GetCloneChangeSystemChangesMask(),
                                                    GetCloneHierarchyChangeSystemInterestsMask(), true);
    }
    else
    {
        destination = TransformInternal::CreateTransformHierarchy(n, kMemTransform);
        TransformInternal::CopyTransformSubhierarchy(*root.GetTransformHierarchy(), root.GetTransformHierarchyIndex(),
                                                     *destination, GetCloneChangeSystemInterestsMask(),
                                                     GetCloneChangeSystemChangesMask(),
                                                     GetCloneHierarchyChangeSystemInterestsMask(), true);
    }

    // The copied slots still name the source transforms, in the source's thread order;
    // each gets its copy's instead.
    const TransformHierarchy& source = *root.GetTransformHierarchy();
    dynamic_array<Transform*> sourceTransforms(kMemTempAlloc);
    dynamic_array<std::int32_t> sourceToCloneSlot(kMemTempAlloc);
    sourceTransforms.resize_initialized(destination->capacity, nullptr);
    sourceToCloneSlot.resize_initialized(source.capacity, -1);
    std::int32_t slot = first;
    for (std::uint32_t i = 0; i < n; ++i, slot = destination->nextIndex[slot])
    {
        Transform* sourceTransform = destination->transforms[slot];
        sourceTransforms[slot] = sourceTransform;
        sourceToCloneSlot[sourceTransform->GetTransformHierarchyIndex()] = slot;
        destination->transforms[slot] = copies[i];
    }

    // Tree links in thread order: a parent's slot comes before its children's, which come
    // in sibling order, so appending rebuilds every child list in order.
    slot = first;
    for (std::uint32_t i = 0; i < n; ++i, slot = destination->nextIndex[slot])
    {
        Transform* copy = destination->transforms[slot];
        if (i == 0)
        {
            copy->SetParentInternal(parent);
            if (parent != nullptr)
                parent->GetChildrenInternal().push_back(ImmediatePtr<Transform>(copy));
            continue;
        }
        const Transform* sourceParent = sourceTransforms[slot]->GetParent();
        Transform* copyParent = destination->transforms[sourceToCloneSlot[sourceParent->GetTransformHierarchyIndex()]];
        copy->SetParentInternal(copyParent);
        copyParent->GetChildrenInternal().push_back(ImmediatePtr<Transform>(copy));
    }
    if (parent != nullptr)
    {
        TransformInternal::InsertTransformThreadAfter(*destination, insertAfter, first, last);
        TransformInternal::UpdateDeepChildCountUpwards(*destination, parent->GetTransformHierarchyIndex(),
                                                       static_cast<std::int32_t>(n));
    }
    // Slots, hierarchy pointers and parent slots of the copies, from their parent links.
    Transform::UpdateTransformAccessors(*destination, first);
    slot = first;
    for (std::uint32_t i = 0; i < n; ++i, slot = destination->nextIndex[slot])
        destination->transforms[slot]->ApplyRuntimeToSerializedData();
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::gTransformChangeDispatch->QueueTransformChangeIfHasChanged(*destination);
    return true;
}

// Script behaviour copies run the scripts of their sources. Binding builds the managed
// instance, whose constructor may destroy the copy, so it runs outside the creation lock
// and the copy is looked up again afterwards.
void CopyScriptBindings(const TempRemapTable& remapTable)
{
    // Without the scripting library nothing is bound.
    static const TypeByName s_MonoBehaviourType("MonoBehaviour");
    const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks();
    const Plenx::Type* behaviourType = s_MonoBehaviourType.Get();
    if (hooks == nullptr || behaviourType == nullptr)
        return;
    for (const std::pair<int, int>& pair : remapTable)
    {
        const Object* source = Object::IDToPointer(pair.first);
        Object* copy = Object::IDToPointer(pair.second);
        if (source == nullptr || copy == nullptr || source->GetType() != behaviourType)
            continue;
        if (ScriptingClassPtr klass = hooks->getClass(static_cast<const Plenx::Component&>(*source)))
            hooks->setClass(static_cast<Plenx::Component&>(*copy), klass);
    }
}

// Produces the copies of the source's island (its hierarchy, or the source alone) and
// fills the table, sorted by source ID; false, with nothing produced, when a copy cannot
// be produced.
bool CollectAndProduceClonedIsland(Object& source, Transform* parent, TempRemapTable& remapTable)
{
    if (remapTable.capacity() < kMinimumRemapTableCapacity)
        remapTable.reserve(kMinimumRemapTableCapacity);
    Transform* root = nullptr;
    if (source.Is<GameObject>())
        root = static_cast<GameObject&>(source).QueryTransform();
    else if (source.Is<Plenx::Component>())
    {
        GameObject* go = static_cast<Plenx::Component&>(source).GetGameObjectPtr();
        root = go != nullptr ? go->QueryTransform() : nullptr;
    }

    LockObjectCreation();
    bool produced = false;
    if (root != nullptr)
        produced = CollectAndProduceGameObjectHierarchy(*root, parent, remapTable);
    else if (Object* copy = ProduceCopy(source))
    {
        // A game object without a transform (a damaged one) keeps at least its properties;
        // the data copy passes game objects over.
        if (source.Is<GameObject>())
            static_cast<GameObject&>(source).CopyProperties(*static_cast<GameObject*>(copy));
        remapTable.push_back_unsorted(std::make_pair(source.GetInstanceID(), copy->GetInstanceID()));
        produced = true;
    }
    UnlockObjectCreation();
    if (!produced)
        return false;
    remapTable.sort_clear_duplicates();
    CopyScriptBindings(remapTable);
    return true;
}

// Streams each source's data into its copy and redirects the copy's references into the
// copied set. Game objects and transforms got theirs during production.
void CopyClonedData(const TempRemapTable& remapTable)
{
    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    RemapFunctorTempRemapTable functor(remapTable);
    for (const std::pair<int, int>& pair : remapTable)
    {
        Object* source = PPtr<Object>(pair.first);
        Object* copy = Object::IDToPointer(pair.second);
        if (source == nullptr || copy == nullptr)
            continue;
        const Plenx::Type* type = source->GetType();
        if (type == TypeOf<Transform>() || type == TypeOf<GameObject>())
            continue;

        StreamedBinaryWrite<false> writer;
        CachedWriter& output = writer.Init(kInMemoryCopy, BuildTargetSelection::NoTarget());
        output.InitWrite(blocks);
        source->VirtualRedirectTransfer(writer);
        const std::size_t length = output.GetPosition();
        if (!output.CompleteWriting())
        {
            ErrorString("Error while writing serialized data.");
            continue;
        }

        MemoryCacherReadBlocks input(blocks.GetBlocks(), length, BlockMemoryCacheWriter::kBlockSize);
        StreamedBinaryRead<false> reader;
        CachedReader& cache = reader.Init(kCloneReadFlags);
        reader.SetUserData(nullptr);
        reader.SetMemoryLabel(copy->GetMemoryLabel());
        cache.InitRead(input, 0, length);
        copy->VirtualRedirectTransfer(reader);
        const bool outOfBounds = cache.OutOfBoundsRead();
        if (cache.End() > length || outOfBounds)
            ErrorString("Error while reading serialized data.");

        RemapPPtrTransfer remap(kCloneRemapFlags, true);
        remap.SetGenerateIDFunctor(&functor);
        copy->VirtualRedirectTransfer(remap);
    }
}

Object* CloneObjectImpl(Object& source, Transform* parent, TempRemapTable& remapTable)
{
    if (!CollectAndProduceClonedIsland(source, parent, remapTable))
        return nullptr;
    CopyClonedData(remapTable);
    const TempRemapTable::const_iterator it = remapTable.lower_bound(source.GetInstanceID());
    if (it == remapTable.end() || it->first != source.GetInstanceID())
        return nullptr;
    return Object::IDToPointer(it->second);
}

GameObject* GameObjectOf(Object& object)
{
    if (object.Is<GameObject>())
        return static_cast<GameObject*>(&object);
    if (object.Is<Plenx::Component>())
        return static_cast<Plenx::Component&>(object).GetGameObjectPtr();
    return nullptr;
}

Transform* TransformOf(Object& object)
{
    if (object.Is<Transform>())
        return static_cast<Transform*>(&object);
    GameObject* go = GameObjectOf(object);
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// "(Clone)" after the copy's name; a component's copy renames its game object.
void AppendCloneSuffix(Object& copy)
{
    Object* named = GameObjectOf(copy);
    if (named == nullptr)
        named = &copy;
    core::string name(named->GetName(), kMemTempAlloc);
    name += "(Clone)";
    named->SetName(name.c_str());
}

void NotifyParentChildrenChanged(Transform& parent)
{
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr &&
        parent.GetTransformHierarchy() != nullptr)
        TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch->DispatchSelfAndParents(
            parent.GetTransformAccess(), TransformHierarchyChangeDispatch::kChildrenChangedInterest);
    if (GameObject* go = parent.GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessageAny(kTransformChildrenChanged, data);
    }
}
} // namespace

int RemapFunctorTempRemapTable::GenerateInstanceID(int instanceID, TransferMetaFlags)
{
    const TempRemapTable::const_iterator it = m_Table.find(instanceID);
    return it != m_Table.end() ? it->second : instanceID;
}

Object* CloneObject(Object& source)
{
    TempRemapTable remapTable;
    Object* copy = CloneObjectImpl(source, nullptr, remapTable);
    if (copy == nullptr)
        return nullptr;
    AppendCloneSuffix(*copy);
    AwakeAndActivateClonedObjects(copy, remapTable);
    return copy;
}

Object* CloneObject(Object& source, Transform& parent, bool worldPositionStays)
{
    TempRemapTable remapTable;
    Object* copy = CloneObjectImpl(source, &parent, remapTable);
    if (copy == nullptr)
        return nullptr;
    AppendCloneSuffix(*copy);
    if (worldPositionStays)
        CopyWorldSpaceTransformDataWithoutNotifications(source, *copy);
    AwakeAndActivateClonedObjects(copy, remapTable);
    NotifyParentChildrenChanged(parent);
    return copy;
}

Object* InstantiateObject(Object& source, Transform* parent, const Vector3f& position, const Quaternionf& rotation,
                          TempRemapTable& remapTable)
{
    Object* copy = CloneObjectImpl(source, parent, remapTable);
    if (copy == nullptr)
        return nullptr;
    AppendCloneSuffix(*copy);
    if (Transform* transform = TransformOf(*copy))
    {
        static const Plenx::Type* const s_RectTransform = RTTI::FindTypeByName("RectTransform");
        if (s_RectTransform != nullptr && transform->GetType() == s_RectTransform)
            transform->AwakeFromLoad(kDefaultAwakeFromLoad);
        transform->SetPosition(position);
        transform->SetRotation(rotation);
    }
    return copy;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    TempRemapTable remapTable;
    Object* copy = InstantiateObject(source, nullptr, position, rotation, remapTable);
    if (copy != nullptr)
        AwakeAndActivateClonedObjects(copy, remapTable);
    return copy;
}

Object* InstantiateObject(Object& source, Transform& parent, const Vector3f& position, const Quaternionf& rotation)
{
    GameObject* parentObject = parent.GetGameObjectPtr();
    if (parentObject != nullptr && parentObject->IsDestroying())
    {
        DebugStringToFile("Cannot instantiate objects with a parent which is being destroyed. New object will be "
                          "created without a parent.",
                          0, __FILE__, __LINE__, kLogFlagError, parentObject->GetInstanceID());
        return InstantiateObject(source, position, rotation);
    }
    TempRemapTable remapTable;
    Object* copy = InstantiateObject(source, &parent, position, rotation, remapTable);
    if (copy == nullptr)
        return nullptr;
    AwakeAndActivateClonedObjects(copy, remapTable);
    NotifyParentChildrenChanged(parent);
    return copy;
}

void AwakeAndActivateClonedObjects(Object*& copy, const TempRemapTable& remapTable)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Reserve(remapTable.size());
    GameObject* transformOwner = nullptr;
    if (copy != nullptr && copy->Is<Transform>())
        transformOwner = static_cast<Transform*>(copy)->GetGameObjectPtr();
    for (const std::pair<int, int>& pair : remapTable)
    {
        Object* object = Object::IDToPointer(pair.second);
        if (object == nullptr)
            continue;
        object->SetHideFlags(kHideFlagsNone);
        queue.Add(*object);
    }
    queue.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (transformOwner != nullptr)
        copy = transformOwner->QueryTransform();
}
