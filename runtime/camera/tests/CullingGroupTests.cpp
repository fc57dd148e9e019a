// Culling groups: the manager's list, the script-facing refusals, distance bands and
// visibility per camera, and the events that arrive as spheres cross bands.

#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/CullingGroup.h"
#include "runtime/camera/CullingGroupManager.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Each test drives CullingGroup objects through the shared CullingGroupManager and inspects what
// culling sends them through RecordEvents, which the fixture installs as the send-events hook.
// SetUp builds a job queue, installs the hook and turns a perspective projection into six culling
// planes held in m_Parameters. TearDown removes the hook before the job queue goes. Cull clears
// the record and runs CullAndSendEvents for one camera ID, so after each call s_Received holds
// exactly the batches that one cull produced, in the order they were sent.
struct Received
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
// File-level so the plain function hook can append to it; it is cleared in SetUp and again by
// every Cull.
std::vector<Received> s_Received;
void RecordEvents(CullingGroup& group, const CullingGroupEvent* events, std::size_t count)
{
    // The events are copied into an owned vector, so the assertions can read them after the cull
    // without relying on the sender's array.
    s_Received.push_back(Received{&group, std::vector<CullingGroupEvent>(events, events + count)});
}

class CullingGroupTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // The queue has to exist before any Cull, and it is destroyed in TearDown only after the
        // hook has been removed.
        CreateJobQueue("Plenx Job System", "Worker Thread", 4);
        CullingGroup::SetSendEventsHook(RecordEvents);
        s_Received.clear();
        // A camera at the origin looking down -z, 60 degrees, 0.3 to 1000.
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        Plane planes[6];
        // With these planes a sphere at z = -5 lies in front of the camera and one at z = +5 lies
        // behind it, which the event test relies on.
        ExtractProjectionPlanes(projection, planes);
        SetCullingPlanes(m_Parameters, planes, 6);
    }
    void TearDown() override
    {
        CullingGroup::SetSendEventsHook(nullptr);
        DestroyJobQueue();
        plenxtest::RuntimeTest::TearDown();
    }
    void Cull(int cameraID)
    {
        s_Received.clear();
        GetCullingGroupManagerPtr()->CullAndSendEvents(m_Parameters, cameraID, m_Output, JobFence());
    }

    SceneCullingParameters m_Parameters;
    CullingOutput m_Output;
};
} // namespace

TEST_F(CullingGroupTest, GroupsJoinAndLeaveTheManagerBySwappingTheLastIn)
{
    CullingGroupManager& manager = *GetCullingGroupManagerPtr();
    // Other code may already have groups registered, so every index here is counted from this
    // size.
    const std::size_t before = manager.GetGroups().size();
    CullingGroup a, b, c;
    EXPECT_EQ(manager.GetGroups().size(), before + 3);
    // Disabling a (at index before) removes it with a swap: c, the last at before + 2, takes its
    // slot and a reports -1.
    a.SetEnabled(false);
    EXPECT_EQ(a.GetManagerIndex(), -1);
    EXPECT_EQ(c.GetManagerIndex(), static_cast<int>(before)) << "the last moved into the freed slot";
    // Re-enabling appends: two groups remain, so a lands at before + 2, and a second enable must
    // not add it again.
    a.SetEnabled(true);
    EXPECT_EQ(a.GetManagerIndex(), static_cast<int>(before + 2));
    a.SetEnabled(true);
    EXPECT_EQ(manager.GetGroups().size(), before + 3);
}

TEST_F(CullingGroupTest, ScriptInputBeyondTheArraysIsRefusedWithItsMessage)
{
    CullingGroup group;
    Vector4f spheres[4] = {Vector4f(0, 0, -5, 1), Vector4f(1, 0, -5, 1), Vector4f(2, 0, -5, 1), Vector4f(3, 0, -5, 1)};
    // The group works on the caller's array in place, which is why the erase below can be seen
    // through spheres[0].
    group.SetBoundingSpheres(spheres, 4);
    EXPECT_EQ(group.GetBoundingSphereCount(), 4u);
    // Each EXPECT_LOG is declared before the call that should log it; a count of 5 over a
    // 4-element array is refused and the count stays 4.
    EXPECT_LOG(kLogTypeWarning, "Bounding sphere count must be less or equal to the bounding sphere array.");
    group.SetBoundingSphereCount(5);
    EXPECT_EQ(group.GetBoundingSphereCount(), 4u);
    // Index 4 equals the count, so it is out of bounds and nothing is erased.
    EXPECT_LOG(kLogTypeError, "CullingGroup index is out of bounds");
    group.EraseSwapBack(4);
    // Erasing 0 moves sphere 3 (x = 3) into slot 0 and drops the count to 3; erasing 2, now the
    // last, just shrinks it to 2.
    group.EraseSwapBack(0);
    EXPECT_EQ(group.GetBoundingSphereCount(), 3u);
    EXPECT_EQ(spheres[0].x, 3.0f) << "the last sphere moved in";
    group.EraseSwapBack(2);
    EXPECT_EQ(group.GetBoundingSphereCount(), 2u);

    // 128 is one over the limit; 127 is accepted further down, so the limit is inclusive.
    std::vector<float> many(128, 1.0f);
    EXPECT_LOG(kLogTypeError, "CullingGroup only supports a maximum of 127 bounding distances.");
    group.SetBoundingDistances(many.data(), many.size());
    const float unsorted[] = {10.0f, 5.0f};
    EXPECT_LOG(kLogTypeError, "CullingGroup bounding distances must be sorted in ascending order.");
    group.SetBoundingDistances(unsorted, 2);
    // Both refused lists leave no distances; only the accepted list of 127 moves the update type
    // from 1 to 3.
    EXPECT_EQ(group.GetBoundingDistanceCount(), 0u);
    EXPECT_EQ(group.GetUpdateType(), 1);
    group.SetBoundingDistances(many.data(), 127);
    EXPECT_EQ(group.GetUpdateType(), 3);
}

TEST_F(CullingGroupTest, EventsArriveOnTheFramesSpheresCrossBandsAndTheView)
{
    CullingGroup group;
    // Only culls for camera 7 reach this group, and the Cull(8) below checks that.
    group.SetTargetCameraID(7);
    // Distances from the origin: sphere 0 is 5 in front (band 0, below 10), sphere 1 is 5 behind
    // (band 0), and sphere 2 is 15 in front (band 1, between 10 and 20).
    Vector4f spheres[3] = {Vector4f(0, 0, -5, 1), Vector4f(0, 0, 5, 1), Vector4f(0, 0, -15, 1)};
    group.SetBoundingSpheres(spheres, 3);
    const float distances[] = {10.0f, 20.0f};
    group.SetBoundingDistances(distances, 2);
    group.SetDistanceReferencePoint(Vector3f(0, 0, 0));

    Cull(7);
    ASSERT_EQ(s_Received.size(), 2u) << "visible changes, then the rest";
    ASSERT_EQ(s_Received[0].events.size(), 2u);
    EXPECT_EQ(s_Received[0].events[0].index, 0);
    // A state is the visible bit ORed with the band index, so sphere 0 reports visible in band 0
    // and sphere 2 visible in band 1.
    EXPECT_EQ(s_Received[0].events[0].currentState, CullingGroup::kVisibleBit | 0);
    EXPECT_EQ(s_Received[0].events[1].index, 2);
    EXPECT_EQ(s_Received[0].events[1].currentState, CullingGroup::kVisibleBit | 1);
    // Sphere 1 ends invisible in band 0 and gets no event, so its starting state must already be
    // invisible in band 0.
    EXPECT_TRUE(s_Received[1].events.empty()) << "sphere 1 is behind, in band 0, as it was";
    EXPECT_TRUE(group.IsVisible(0) && !group.IsVisible(1) && group.IsVisible(2));
    EXPECT_EQ(group.GetDistance(2), 1u);

    // Nothing changed: two calls with no events.
    Cull(7);
    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_TRUE(s_Received[0].events.empty() && s_Received[1].events.empty());

    // Sphere 2 moves beyond the last (finite) distance: invisible, band 2.
    spheres[2] = Vector4f(0, 0, -30, 1);
    Cull(7);
    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_TRUE(s_Received[0].events.empty());
    // 30 is past 20, and band 2 is one past the last of the two distances. The event comes in the
    // second batch while the first stays empty.
    ASSERT_EQ(s_Received[1].events.size(), 1u);
    EXPECT_EQ(s_Received[1].events[0].previousState, CullingGroup::kVisibleBit | 1);
    EXPECT_EQ(s_Received[1].events[0].currentState, 2);

    // Another camera's cull sends this group nothing and keeps what was sent.
    Cull(8);
    // No batch at all arrives, not even an empty one.
    EXPECT_TRUE(s_Received.empty());
    EXPECT_TRUE(group.IsVisible(0));

    // With +infinity last, distance never hides a sphere.
    const float open[] = {10.0f, std::numeric_limits<float>::infinity()};
    group.SetBoundingDistances(open, 2);
    // At 900, short of the far plane at 1000, the sphere is past 10 and so falls in band 1. It
    // stays visible because that band has no upper bound.
    spheres[2] = Vector4f(0, 0, -900, 1);
    Cull(7);
    EXPECT_TRUE(group.IsVisible(2));
    EXPECT_EQ(group.GetDistance(2), 1u);

    unsigned indices[3] = {};
    // With both ignore flags set, the states filter nothing, and the arguments 1 and 2 given last
    // yield indices 1 and 2 of the three.
    EXPECT_EQ(group.QueryIndices(true, 0, CullingGroup::kQueryIgnoreVisibility | CullingGroup::kQueryIgnoreDistance,
                                 indices, 1, 2),
              2u);
    EXPECT_EQ(indices[0], 1u);
    EXPECT_EQ(indices[1], 2u);
}

TEST_F(CullingGroupTest, ManySpheresAcrossGroupsAreCulledInJobs)
{
    // The even spheres of a sit at x = 0, z = -10, inside the view, while the odd ones at x = 5000
    // are far outside the 60-degree frustum. Every third sphere of b is behind the camera at z =
    // +10.
    std::vector<Vector4f> a(3000), b(700);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = Vector4f(static_cast<float>(i % 2 == 0 ? 0 : 5000), 0, -10, 1);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = Vector4f(0, 0, i % 3 == 0 ? 10.0f : -10.0f, 1);
    CullingGroup ga, gb;
    ga.SetTargetCameraID(3);
    gb.SetTargetCameraID(3);
    ga.SetBoundingSpheres(a.data(), static_cast<int>(a.size()));
    gb.SetBoundingSpheres(b.data(), static_cast<int>(b.size()));
    Cull(3);
    // ASSERT stops at the first mismatch and reports its index.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(ga.IsVisible(static_cast<unsigned>(i)), i % 2 == 0) << i;
    for (std::size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(gb.IsVisible(static_cast<unsigned>(i)), i % 3 != 0) << i;
}
