// The renderer scene (nodes, swap-removal, deferral while cameras render, visibility
// notifications) and the renderer update manager (bounds jobs after transform changes and the
// previous-frame roll).
#include "runtime/camera/RendererScene.h"

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Holds the visibility messages in the order they arrive, as "visible <name>" or "invisible
// <name>", so tests can compare whole sequences; TearDown empties it.
std::vector<std::string> g_VisibilityMessages;
// The receiver is cast to Renderer because the callbacks are registered only for the TestRenderer
// type.
void RecordBecameVisible(void* receiver, int, MessageData&)
{
    g_VisibilityMessages.push_back(std::string("visible ") + static_cast<Renderer*>(receiver)->GetName());
}
void RecordBecameInvisible(void* receiver, int, MessageData&)
{
    g_VisibilityMessages.push_back(std::string("invisible ") + static_cast<Renderer*>(receiver)->GetName());
}

class RendererSceneTest : public plenxtest::RendererTest
{
protected:
    void RegisterMessageCallbacks() override
    {
        // Both kinds of message go into the same log, so a test can check their relative order as
        // well as their count.
        MessageHandler::Get().RegisterMessageCallback(TypeOf<TestRenderer>(), kBecameVisible, RecordBecameVisible,
                                                      nullptr);
        MessageHandler::Get().RegisterMessageCallback(TypeOf<TestRenderer>(), kBecameInvisible, RecordBecameInvisible,
                                                      nullptr);
    }
    void TearDown() override
    {
        g_VisibilityMessages.clear();
        RendererTest::TearDown();
    }
    // The visibility log reads the name through the renderer, so the name set on its game object
    // is what appears in the messages.
    TestRenderer* MakeNamed(const char* name)
    {
        TestRenderer* renderer = MakeOnGameObject<TestRenderer>();
        renderer->GetGameObject().SetName(name);
        return renderer;
    }
    // One culled camera seeing the dynamic nodes given.
    void SeeDynamic(std::vector<int> nodes)
    {
        // Only slot 1, the dynamic renderers' list, is filled; the other four stay empty. This
        // makes the callback look like one camera's cull that saw exactly these nodes. The vector
        // is taken by value so its data stays alive through Invoke.
        IndexList lists[5];
        lists[1].indices = nodes.data();
        lists[1].size = static_cast<int>(nodes.size());
        GlobalCallbacks::Get().afterCullingOutputReady.Invoke(lists, nullptr);
    }
};

TEST_F(RendererSceneTest, RemovalMovesTheLastNodeIntoTheFreedSlotAndKeepsItsHandle)
{
    TestRenderer* a = MakeNamed("a");
    TestRenderer* b = MakeNamed("b");
    TestRenderer* c = MakeNamed("c");
    // Three enabled renderers fill handles 0, 1 and 2 in the order they were made.
    ASSERT_EQ(Scene().GetNodeCount(), 3u);
    EXPECT_EQ(Scene().GetStaticObjectCount(), 0u) << "without occlusion data every node is dynamic";
    EXPECT_EQ(c->GetSceneHandle(), 2);
    EXPECT_EQ(Scene().GetRendererNode(0).sceneCullingMask, ~std::uint64_t(0)) << "no scene: every scene's mask";

    // Removing a at handle 0 moves the last node, c at handle 2, into slot 0 and rewrites c's
    // handle; b stays at 1.
    a->SetEnabled(false);
    EXPECT_EQ(a->GetSceneHandle(), -1);
    EXPECT_EQ(c->GetSceneHandle(), 0);
    EXPECT_EQ(Scene().GetRendererNode(0).renderer, static_cast<BaseRenderer*>(c));
    // c now sits at 0, so removing it moves the last node, b at 1, into slot 0.
    c->SetEnabled(false);
    EXPECT_EQ(b->GetSceneHandle(), 0);
    b->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 0u);

    // One error is expected for each removal below: handle -1 is out of range, and handle 0 no
    // longer exists once the scene is empty.
    EXPECT_LOG(kLogTypeError, "Invalid SceneHandle");
    EXPECT_LOG(kLogTypeError, "Invalid SceneHandle");
    EXPECT_EQ(Scene().RemoveRenderer(-1), nullptr);
    EXPECT_EQ(Scene().RemoveRenderer(0), nullptr);
}

TEST_F(RendererSceneTest, ChangesWhileCamerasRenderWaitForTheSceneToApplyThem)
{
    TestRenderer* a = MakeNamed("a");
    TestRenderer* b = MakeNamed("b");
    // Prevention nests: it is raised twice here, so it needs two releases before the deferred
    // changes can be applied.
    Scene().SetPreventAddRemoveRenderer(true);
    Scene().SetPreventAddRemoveRenderer(true);

    TestRenderer* late = MakeNamed("late");
    EXPECT_EQ(late->GetSceneHandle(), -1) << "added only once the scene applies its deferred changes";
    // A renderer that is added and removed while changes are deferred never gets a node at all.
    TestRenderer* dropped = MakeNamed("dropped");
    dropped->SetEnabled(false);
    // a leaves and comes back: its fresh node waits for the old one to be gone.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(a->GetSceneHandle(), -1);
    // a's old node stays in slot 0, marked for removal, until the deferred changes are applied.
    EXPECT_TRUE(Scene().GetRendererNode(0).IsPendingRemoval());
    // Removing a handle that is already pending removal still returns its renderer.
    EXPECT_EQ(Scene().RemoveRenderer(0), a) << "a second removal of the same handle";
    EXPECT_EQ(Scene().GetPendingRemovalCount(), 1u) << "is recorded once";
    // There are still only a's old node and b's node, because late's addition has not been applied
    // yet.
    EXPECT_EQ(Scene().GetNodeCount(), 2u);

    // This release brings the nesting count from 2 down to 1, so the Apply call below must not
    // take effect yet.
    Scene().SetPreventAddRemoveRenderer(false);
    Scene().ApplyPendingAddRemoveNodes();
    EXPECT_EQ(late->GetSceneHandle(), -1) << "nested: still deferred";
    Scene().SetPreventAddRemoveRenderer(false);
    // After the second release the count reaches zero, and ending the camera render applies the
    // deferred additions and removals.
    Scene().EndCameraRender();

    // late joins first (node 2), a's old node 0 goes (late moves into it), a joins last.
    EXPECT_EQ(Scene().GetNodeCount(), 3u);
    EXPECT_EQ(late->GetSceneHandle(), 0);
    EXPECT_EQ(b->GetSceneHandle(), 1);
    EXPECT_EQ(a->GetSceneHandle(), 2);
    EXPECT_FALSE(dropped->IsInScene());
    // After the swaps, each node's renderer must report the same handle as the slot that holds it.
    for (std::int32_t handle = 0; handle < 3; ++handle)
        EXPECT_EQ(static_cast<Renderer*>(Scene().GetRendererNode(handle).renderer)->GetSceneHandle(), handle);
}

TEST_F(RendererSceneTest, BecameVisibleAndInvisibleArriveOnTheirFrames)
{
    TestRenderer* seen = MakeNamed("seen");
    MakeNamed("never");
    const std::int32_t handle = seen->GetSceneHandle();
    // Frames 1 and 2: seen (by two cameras in frame 2); frame 3: not; frame 4 starts.
    Scene().NotifyInvisible();
    // A first sighting posts "visible" at once, when the culling output arrives.
    SeeDynamic({handle});
    EXPECT_EQ(g_VisibilityMessages, std::vector<std::string>{"visible seen"});
    EXPECT_TRUE(seen->IsVisibleInScene());
    // Each NotifyInvisible ends a frame. Two sightings within one frame count as being seen, and
    // produce no second message.
    Scene().NotifyInvisible();
    SeeDynamic({handle});
    SeeDynamic({handle});
    Scene().NotifyInvisible();
    EXPECT_EQ(g_VisibilityMessages.size(), 1u) << "seen again: no message";
    // Frame 3 ends without a sighting, so this call posts "invisible". The renderer "never" is
    // never seen and gets no message.
    Scene().NotifyInvisible();
    EXPECT_EQ(g_VisibilityMessages, (std::vector<std::string>{"visible seen", "invisible seen"}));
    EXPECT_FALSE(seen->IsVisibleInScene());

    // A visible renderer that leaves the scene is told it became invisible.
    Scene().NotifyInvisible();
    // This sighting posts another "visible"; then leaving the scene while visible must post
    // "invisible" at once.
    SeeDynamic({handle});
    seen->SetEnabled(false);
    EXPECT_EQ(g_VisibilityMessages.back(), "invisible seen");
}

TEST_F(RendererSceneTest, BoundsFollowTransformChangesInTheUpdateAndOnlyChangedRenderersAreVisited)
{
    TestRenderer* still = MakeOnGameObject<TestRenderer>(Vector3f(1, 0, 0));
    TestRenderer* moving = MakeOnGameObject<TestRenderer>(Vector3f(0, 5, 0));
    TestBoundsAsset* asset = MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 2, 3)));
    still->SetAsset(asset);
    moving->SetAsset(asset);
    // The counter is taken as a baseline, because making the objects may already have dispatched
    // jobs.
    const std::uint32_t before = Updates().GetDispatchedTransformCount();
    UpdateAll();
    EXPECT_EQ(Updates().GetDispatchedTransformCount() - before, 2u) << "new renderers get bounds unmoved";
    // The box centre is the asset's centre (0,0,0) plus the position (1,0,0), and the extent
    // (1,2,3) is unchanged.
    EXPECT_EQ(Scene().GetBoundingBox(still->GetSceneHandle()), AABB(Vector3f(1, 0, 0), Vector3f(1, 2, 3)));
    EXPECT_TRUE(Updates().IsRendererUpToDate(*still));
    UpdateAll();
    EXPECT_EQ(Updates().GetDispatchedTransformCount() - before, 2u) << "nothing changed: no job";

    Transform& transform = *moving->GetGameObject().QueryTransform();
    // A quarter turn about z, given in radians, swaps the x and y extents: (1,2,3) becomes
    // (2,1,3).
    transform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f));
    EXPECT_FALSE(Updates().IsRendererUpToDate(*moving));
    UpdateAll();
    // Only the moved renderer is dispatched, so the count goes from 2 to 3.
    EXPECT_EQ(Updates().GetDispatchedTransformCount() - before, 3u);
    const AABB& box = Scene().GetBoundingBox(moving->GetSceneHandle());
    EXPECT_NEAR(box.m_Extent.x, 2.0f, 1e-5f);
    EXPECT_NEAR(box.m_Extent.y, 1.0f, 1e-5f);

    // Bounds that change without the transform (the asset goes) follow too: empty.
    DestroyObjectHighLevel(asset, true);
    // The asset is forgotten so TearDown does not destroy it a second time.
    Forget(asset);
    // The asset's destroyed event cleared both renderers' references and marked their bounds
    // changed, so this update writes zero bounds.
    UpdateAll();
    EXPECT_EQ(Scene().GetBoundingBox(still->GetSceneHandle()).m_Extent, Vector3f(0, 0, 0));
    EXPECT_EQ(Scene().GetBoundingBox(moving->GetSceneHandle()).m_Extent, Vector3f(0, 0, 0));
}

TEST_F(RendererSceneTest, PreviousMatricesRollOnlyWhenTheMotionVectorFrameAdvances)
{
    TestRenderer* still = MakeOnGameObject<TestRenderer>(Vector3f(1, 0, 0));
    TestRenderer* moving = MakeOnGameObject<TestRenderer>(Vector3f(0, 0, 0));
    Transform& transform = *moving->GetGameObject().QueryTransform();
    UpdateAll();
    EXPECT_EQ(moving->GetTransformInfo().prevWorldMatrix.GetPosition(), Vector3f(0, 0, 0))
        << "a renderer's first update takes its matrix as the previous one";

    // No camera uses motion vectors: the frame stays, the previous matrix stays.
    transform.SetLocalPosition(Vector3f(0, 1, 0));
    // The frame has not advanced, so only the world matrix takes the new position.
    UpdateAll();
    EXPECT_EQ(moving->GetTransformInfo().prevWorldMatrix.GetPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(moving->GetTransformInfo().worldMatrix.GetPosition(), Vector3f(0, 1, 0));

    // After the frame advances, the next update rolls the old world matrix (0,1,0) into the
    // previous one.
    Updates().IncrementCurrentFrame();
    transform.SetLocalPosition(Vector3f(0, 2, 0));
    UpdateAll();
    EXPECT_EQ(moving->GetTransformInfo().prevWorldMatrix.GetPosition(), Vector3f(0, 1, 0));
    EXPECT_EQ(still->GetTransformInfo().prevWorldMatrix.GetPosition(), Vector3f(1, 0, 0));
    // Even with no transform change, advancing again rolls moving's previous matrix up to its
    // current (0,2,0).
    Updates().IncrementCurrentFrame();
    UpdateAll();
    EXPECT_EQ(moving->GetTransformInfo().prevWorldMatrix.GetPosition(), Vector3f(0, 2, 0))
        << "a renderer that stopped moving catches up";
}

TEST_F(RendererSceneTest, SingleUpdatesOutsideTheSceneAndTypesWithoutASystem)
{
    TestRenderer* outside = MakeOnGameObject<TestRenderer>(Vector3f(7, 0, 0));
    outside->SetAsset(MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    TestRenderer* inside = MakeOnGameObject<TestRenderer>();
    UpdateAll();
    const AABB insideBox = Scene().GetBoundingBox(inside->GetSceneHandle());
    // Disabling the renderer takes it out of the scene before it is moved.
    outside->SetEnabled(false);
    outside->GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(9, 0, 0));
    AABB world;
    // The box is the asset's centre (0,0,0) at the new position (9,0,0).
    outside->GetWorldAABB(world);
    EXPECT_EQ(world.m_Center, Vector3f(9, 0, 0)) << "a renderer outside the scene computes its own bounds";
    EXPECT_EQ(Scene().GetBoundingBox(inside->GetSceneHandle()), insideBox) << "and writes no box of the scene";

    // The billboard type has no dispatch registered, yet the renderer still joins the scene.
    UnregisteredTypeRenderer* billboard = MakeOnGameObject<UnregisteredTypeRenderer>();
    EXPECT_TRUE(billboard->IsInScene());
    EXPECT_FALSE(Updates().IsRendererUpToDate(*billboard)) << "a type without a system is never up to date";
}

// This is an empty dispatch that differs from the mesh type's, so types registered with it cannot
// share the mesh system.
void OtherDispatch(void*, unsigned, const TransformAccessReadOnly*, const std::uint64_t*, unsigned) {}

TEST_F(RendererSceneTest, TypesWithTheSameFunctionsShareOneTransformSystem)
{
    RendererUpdateManager& updates = Updates();
    // The mesh type is registered by TestRenderer::InitializeClass.
    const TransformChangeSystemHandle mesh = updates.GetSystemHandle(kRendererMesh);
    ASSERT_NE(mesh, -1);
    updates.RegisterDispatchUpdate(kRendererLine, OtherDispatch);
    updates.RegisterDispatchUpdate(kRendererTrail, OtherDispatch);
    EXPECT_NE(updates.GetSystemHandle(kRendererLine), mesh);
    EXPECT_EQ(updates.GetSystemHandle(kRendererTrail), updates.GetSystemHandle(kRendererLine));
    // When one of two sharers unregisters, the other must keep a valid system.
    updates.UnregisterDispatchUpdate(kRendererLine);
    EXPECT_NE(updates.GetSystemHandle(kRendererTrail), -1) << "the sharer takes the system over";
    // This leaves the manager without the two extra types, as it was before the test.
    updates.UnregisterDispatchUpdate(kRendererTrail);
}
} // namespace
