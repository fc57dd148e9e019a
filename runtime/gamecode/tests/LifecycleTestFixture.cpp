/*
 * Implements the lifecycle fixture's two builders. One makes a single game object with a
 * transform, optionally activated. The other makes an inactive chain whose transforms are placed
 * by hand into one shared hierarchy, without any reparenting calls.
 */
#include "runtime/gamecode/tests/LifecycleTestFixture.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/TransformInternal.h"

PLX_IMPLEMENT_SERIALIZE(LinkComponent)
PLX_IMPLEMENT_CLASS(LinkComponent, 9300, kClassNoFlags)

namespace plenxtest
{
// Reset comes before the name and the transform. The object is awakened once and activated only
// when asked.
GameObject* LifecycleTest::MakeGameObject(const char* name, bool active)
{
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName(name);
    go->AddComponentInternal(Object::Produce<Transform>());
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return go;
}

GameObject* BuildGameObjectChain(int depth)
{
    // Game objects awakened inactive, transforms attached without an awake of their own:
    // the chain's one block is built here.
    dynamic_array<GameObject*> chain(kMemTempAlloc);
    // Slots start as null so they can be filled from the end.
    chain.resize_initialized(static_cast<std::size_t>(depth), nullptr);
    // Game objects are produced from the deepest slot up to the root.
    for (int i = depth - 1; i >= 0; --i)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->Reset();
        go->SetName("Link");
        GameObject::AddComponentInternal(*go, *Object::Produce<Transform>());
        go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        chain[i] = go;
    }

    const std::uint32_t count = static_cast<std::uint32_t>(depth);
    // One hierarchy holds all count transforms, and slot i holds chain[i]'s transform.
    TransformHierarchy* hierarchy = TransformInternal::CreateTransformHierarchy(count, kMemTransform);
    TransformInternal::AllocateTransformThread(*hierarchy, count);
    for (int i = 0; i < depth; ++i)
    {
        Transform& t = *chain[i]->QueryTransform();
        hierarchy->transforms[i] = &t;
        TransformInternal::InitLocalTRS(TransformAccess{hierarchy, i}, Vector3f::zero, Quaternionf::identity(),
                                        Vector3f::one);
        hierarchy->systemChanged[i] = 0;
        hierarchy->systemInterested[i] = 0;
        hierarchy->hierarchySystemInterested[i] = 0;
        // Counts the slot itself and everything below it, so a depth of 4 gives 4, 3, 2 and 1.
        hierarchy->deepChildCount[i] = count - static_cast<std::uint32_t>(i);
        if (i == 0)
            continue;
        Transform& parent = *chain[i - 1]->QueryTransform();
        // Sets the parent pointer and the children list directly, bypassing SetParent.
        t.SetParentInternal(&parent);
        parent.GetChildrenInternal().push_back(ImmediatePtr<Transform>(&t));
    }
    // Runs once after every slot is filled, starting from the root at index 0.
    Transform::UpdateTransformAccessors(*hierarchy, 0);
    return chain[0];
}
} // namespace plenxtest
