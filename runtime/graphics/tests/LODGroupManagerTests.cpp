// The LOD group manager: masks and fades of a table of groups and camera distances against
// Python's double-precision arithmetic, the manager's own cases (bias, maximum level,
// orthographic cameras, heights of 0, animated cross-fades), renderer fades, adding and removing
// groups, per-camera records and transform changes.
#include "runtime/graphics/LODGroupManager.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/graphics/CoreCameraValues.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"
#include "runtime/transform/tests/TransformTestFixture.h"
#include "runtime/utilities/StartupClock.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The time that TestClock reports to the startup clock; SetUp starts it at 100 and each Evaluate
// advances it.
double s_Now = 0.0;
double TestClock()
{
    return s_Now;
}

// Registers LODGroup, drives a controllable clock, and in TearDown destroys every game object it
// made (components first, from the last index down) and every bare group.
class LODGroupManagerTest : public plenxtest::TransformObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<LODGroup>(); }
    void SetUp() override
    {
        plenxtest::TransformObjectModelTest::SetUp();
        // Reset in every test so that clock state does not carry over between tests.
        s_Now = 100.0;
        SetStartupClockSourceForTests(TestClock);
    }
    void TearDown() override
    {
        SetStartupClockSourceForTests(nullptr);
        for (GameObject* go : m_GameObjects)
        {
            // Destroying from the last index down means a removal never shifts the components that
            // are still to be visited.
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        // Groups from MakeGroup have no game object and are destroyed here; groups from
        // MakePlacedGroup go with their game objects.
        for (LODGroup* group : m_Groups)
            DestroySingleObject(group);
        plenxtest::TransformObjectModelTest::TearDown();
    }

    // A group of the heights (and transition widths) without a game object.
    LODGroup& MakeGroup(std::initializer_list<float> heights, int fadeMode = 0, float width = 0.0f)
    {
        LODGroup* group = Object::Produce<LODGroup>();
        m_Groups.push_back(group);
        group->m_FadeMode = fadeMode;
        for (float height : heights)
        {
            LODGroup::LOD lod;
            lod.screenRelativeHeight = height;
            // Every LOD in the group shares the same fade transition width.
            lod.fadeTransitionWidth = width;
            group->m_LODs.push_back(lod);
        }
        return *group;
    }
    // A group on a game object with a transform at the position.
    LODGroup& MakePlacedGroup(const Vector3f& position, std::initializer_list<float> heights)
    {
        // Only the game object is recorded; its transform and group are destroyed as its
        // components in TearDown.
        GameObject* go = Object::Produce<GameObject>();
        m_GameObjects.push_back(go);
        Transform* transform = Object::Produce<Transform>();
        go->AddComponentInternal(transform);
        transform->SetLocalPosition(position);
        LODGroup* group = Object::Produce<LODGroup>();
        for (float height : heights)
        {
            LODGroup::LOD lod;
            lod.screenRelativeHeight = height;
            group->m_LODs.push_back(lod);
        }
        go->AddComponentInternal(group);
        return *group;
    }
    // The camera's masks and fades a millisecond and more after the last ones.
    LODDataArray Evaluate(LODGroupManager& manager, int camera, const Vector3f& position, float deltaTime = 0.0f,
                          float fieldOfView = 60.0f)
    {
        // Advancing 2 ms gets past the manager's reuse of results computed within a millisecond,
        // which a later test checks.
        s_Now += 0.002;
        LODParameters parameters;
        parameters.cameraPosition = position;
        parameters.fieldOfView = fieldOfView;
        return manager.CalculateLODDataArray(camera, parameters, deltaTime);
    }

    std::vector<GameObject*> m_GameObjects;
    std::vector<LODGroup*> m_Groups;
};

// One comparison case: field of view, LOD bias, group size, fade mode, maximum LOD level, distance
// along z, the per-LOD heights, and one transition width shared by all of them.
struct PeerCase
{
    float fieldOfView, bias, size;
    int fadeMode, maximumLevel;
    float distance;
    std::vector<float> heights;
    float width;
};

TEST_F(LODGroupManagerTest, MasksAndFadesAgreeWithPythonArithmetic)
{
    // The test is skipped when the peer Python lacks the math module.
    if (!peertest::PeerPythonHasModule("math"))
        GTEST_SKIP() << "Debian's Python is not installed";
    std::vector<PeerCase> cases;
    // The height sets include a zero height and a single-LOD group.
    const std::vector<std::vector<float>> heightSets = {{0.6f, 0.3f, 0.1f}, {0.5f, 0.25f, 0.125f, 0.02f},
                                                        {0.8f, 0.0f}, {0.4f}};
    for (const std::vector<float>& heights : heightSets)
        for (float size : {0.5f, 2.0f, 10.0f})
            for (int mode : {0, 1, 2})
                for (float distance : {0.5f, 1.0f, 3.5f, 7.0f, 15.0f, 40.0f, 400.0f})
                    cases.push_back(PeerCase{60.0f, mode == 1 ? 1.5f : 1.0f, size, mode, 0, distance, heights, 0.3f});
    // These two extra cases cover a non-default field of view, a maximum level and a width of 0.
    cases.push_back(PeerCase{90.0f, 0.5f, 3.0f, 1, 1, 2.0f, {0.6f, 0.3f, 0.1f}, 0.5f});
    cases.push_back(PeerCase{30.0f, 2.0f, 1.0f, 0, 2, 0.1f, {0.6f, 0.3f, 0.1f}, 0.0f});

    peertest::TempFolder folder;
    const std::string input = folder.File("cases.txt");
    std::vector<std::pair<int, float>> ours;
    {
        std::ofstream out(input);
        out.precision(9);
        int camera = 1;
        for (const PeerCase& c : cases)
        {
            // A fresh manager per case, so no bias, level or camera record carries over from the
            // previous case.
            LODGroupManager manager(kMemTempAlloc);
            manager.SetLODBias(c.bias);
            manager.SetMaximumLODLevel(c.maximumLevel);
            LODGroup& group = MakeGroup({}, c.fadeMode, c.width);
            for (float height : c.heights)
            {
                LODGroup::LOD lod;
                lod.screenRelativeHeight = height;
                lod.fadeTransitionWidth = c.width;
                group.m_LODs.push_back(lod);
            }
            // The group sits at z = distance and the camera at the origin, so the camera distance
            // equals c.distance.
            const unsigned index = manager.AddLODGroup(group, Vector3f(0, 0, c.distance), c.size, false);
            // Each case uses a new camera id.
            const LODDataArray data = Evaluate(manager, camera++, Vector3f(0, 0, 0), 0.0f, c.fieldOfView);
            ours.emplace_back(data.masks[index], data.fades[index]);
            // Writes one line per case: the six numbers, then a height and width pair per LOD, at
            // 9 significant digits so that float values survive the round trip.
            out << c.fieldOfView << ' ' << c.bias << ' ' << c.size << ' ' << c.fadeMode << ' ' << c.maximumLevel << ' '
                << c.distance;
            for (float height : c.heights)
                out << ' ' << height << ' ' << c.width;
            out << '\n';
        }
    }
    const std::string script = std::string(PLENX_GRAPHICS_TEST_PEERS) + "/lod_peer.py";
    std::FILE* pipe = popen((std::string(peertest::kPeerPython) + " '" + script + "' '" + input + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<int, double>> python;
    int mask = 0;
    double fade = 0.0;
    // Reads mask and fade pairs until one fails to parse.
    while (std::fscanf(pipe, "%d %lf", &mask, &fade) == 2)
        python.emplace_back(mask, fade);
    EXPECT_EQ(pclose(pipe), 0);
    // The script must return exactly one result per case, in the same order.
    ASSERT_EQ(python.size(), cases.size());
    int withFade = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(ours[i].first, python[i].first) << "case " << i;
        // Fades are compared against the double-precision values within 1e-4.
        EXPECT_NEAR(ours[i].second, python[i].second, 1e-4) << "case " << i;
        withFade += ours[i].second != 0.0f;
    }
    // More than 10 nonzero fades show that the table actually reaches the transition bands.
    EXPECT_GT(withFade, 10) << "the table crosses fade bands";
}

TEST_F(LODGroupManagerTest, TheShownLODFollowsDistanceBiasLevelAndProjection)
{
    // This is the global manager, in which the first group added gets index 1.
    LODGroupManager& manager = GetLODGroupManager();
    manager.SetLODBias(1.0f);
    manager.SetMaximumLODLevel(0);
    LODGroup& group = MakeGroup({0.6f, 0.3f, 0.1f});
    const unsigned index = manager.AddLODGroup(group, Vector3f(0, 0, 0), 2.0f, false);
    ASSERT_EQ(index, 1u);
    const LODGroupManager::LODGroupDesc& desc = manager.GetDescriptor(index);
    // Each distance is size over height: 2 / 0.3 ≈ 6.667 for index 1, and 2 / 0.1 = 20 for the
    // last.
    EXPECT_NEAR(desc.distances[1], 6.6666667f, 1e-5f);
    EXPECT_NEAR(desc.maximumDistance, 20.0f, 1e-5f);
    // Each mask has one bit per LOD shown (1 = LOD 0, 2 = LOD 1, 4 = LOD 2) and is 0 when culled.
    // Distance 20 culls at bias 1 but shows LOD 2 at bias 2, maximum level 1 turns a near LOD 0
    // into LOD 1, and maximum level 3 leaves nothing to show.
    const struct
    {
        float distance;
        float bias;
        int maximumLevel;
        std::uint8_t mask;
    } kCases[] = {{1, 1, 0, 1}, {4, 1, 0, 2}, {12, 1, 0, 4}, {20, 1, 0, 0}, {20, 2, 0, 4},
                  {1, 1, 1, 2}, {1, 1, 3, 0}, {19.9f, 1, 2, 0}, {11.5f, 1, 2, 4}};
    int camera = 1;
    for (const auto& c : kCases)
    {
        manager.SetLODBias(c.bias);
        manager.SetMaximumLODLevel(c.maximumLevel);
        // The camera id stays the same, but each Evaluate moves the clock 2 ms, so results are
        // recomputed.
        const LODDataArray data = Evaluate(manager, camera, Vector3f(0, 0, -c.distance));
        EXPECT_EQ(data.masks[index], c.mask) << c.distance << " bias " << c.bias << " level " << c.maximumLevel;
    }
    manager.SetLODBias(1.0f);
    manager.SetMaximumLODLevel(0);

    // An orthographic camera measures the size against its own, whatever the distance.
    LODParameters orthographic;
    orthographic.isOrthographic = 1;
    orthographic.orthoSize = 2.5f; // relative height 2 / 5 = 0.4: LOD 1
    // Both distances give LOD 1, so distance plays no part.
    for (float far : {1.0f, 1000.0f})
    {
        s_Now += 0.002;
        orthographic.cameraPosition = Vector3f(0, 0, far);
        EXPECT_EQ(manager.CalculateLODDataArray(camera + 1, orthographic, 0.0f).masks[index], 2);
    }

    // Results are reused within a millisecond.
    LODParameters nearby;
    // The clock does not advance between these two calls, so the second returns the first's masks
    // even though the camera moved 100 units.
    const LODDataArray first = manager.CalculateLODDataArray(camera + 2, nearby, 0.0f);
    nearby.cameraPosition = Vector3f(0, 0, -100);
    EXPECT_EQ(manager.CalculateLODDataArray(camera + 2, nearby, 0.0f).masks[index], first.masks[index]);
    // Removed from the shared global manager so that later tests start without this group.
    manager.RemoveLODGroup(index);
}

TEST_F(LODGroupManagerTest, AHeightOfZeroIsAnInfiniteDistance)
{
    LODGroupManager manager(kMemTempAlloc);
    LODGroup& group = MakeGroup({0.5f, 0.0f});
    const unsigned index = manager.AddLODGroup(group, Vector3f(0, 0, 0), 1.0f, false);
    // A height of 0 gives infinity, so LOD 1 (mask 2) covers every distance past LOD 0's.
    EXPECT_EQ(manager.GetDescriptor(index).distances[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, 1e15f)).masks[index], 2) << "never left by distance";

    // A size of 0 with a height of 0: infinity, not NaN.
    LODGroup& empty = MakeGroup({0.0f, 0.0f});
    // Size 0 over height 0 would be NaN; the manager gives infinity instead, so LOD 0 (mask 1)
    // shows at any distance.
    const unsigned second = manager.AddLODGroup(empty, Vector3f(0, 0, 0), 0.0f, false);
    const LODGroupManager::LODGroupDesc& desc = manager.GetDescriptor(second);
    EXPECT_EQ(desc.distances[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(desc.maximumDistance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, 5)).masks[second], 1);

    // Equal and rising heights are kept as stored.
    LODGroup& rising = MakeGroup({0.2f, 0.2f, 0.4f});
    const unsigned third = manager.AddLODGroup(rising, Vector3f(0, 0, 0), 1.0f, false);
    // Distances follow each height as stored even when they do not decrease: 1 / 0.4 = 2.5, while
    // the maximum distance is 5 = 1 / 0.2 rather than the last LOD's 2.5.
    EXPECT_FLOAT_EQ(manager.GetDescriptor(third).distances[2], 2.5f);
    EXPECT_FLOAT_EQ(manager.GetDescriptor(third).maximumDistance, 5.0f);
}

TEST_F(LODGroupManagerTest, AnimatedCrossFadesRunOverTheDuration)
{
    LODGroupManager manager(kMemTempAlloc);
    EXPECT_LOG(kLogTypeError, "Duration must be positive.");
    // A duration of 0 is refused with the logged error and the call returns false.
    EXPECT_FALSE(manager.SetCrossFadeAnimationDuration(0.0f));
    ASSERT_TRUE(manager.SetCrossFadeAnimationDuration(0.5f));
    LODGroup& group = MakeGroup({0.6f, 0.3f, 0.1f}, 1);
    group.m_AnimateCrossFading = true;
    const unsigned index = manager.AddLODGroup(group, Vector3f(0, 0, 0), 2.0f, false);
    const LODGroupManager::LODGroupDesc& desc = manager.GetDescriptor(index);
    // With animation on, the first LOD's fade descriptor and the later ones hold distinct marker
    // bit patterns.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(desc.fadeDescriptors[0]), LODGroupManager::kAnimatedFirstBits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(desc.fadeDescriptors[2]), LODGroupManager::kAnimatedLaterBits);

    const float frame = 1.0f / 60.0f;
    // At distance 1, LOD 0 shows alone.
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, -1), frame).masks[index], 1);
    // Moving into LOD 1: both shown, fading over about 30 frames.
    LODDataArray data = Evaluate(manager, 1, Vector3f(0, 0, -4), frame);
    // Crossing into LOD 1 shows both LODs (mask 3), with the fade starting at 1.
    EXPECT_EQ(data.masks[index], 3);
    EXPECT_FLOAT_EQ(data.fades[index], 1.0f);
    int frames = 0;
    while (data.masks[index] == 3 && frames < 100)
    {
        data = Evaluate(manager, 1, Vector3f(0, 0, -4), frame);
        ++frames;
        if (data.masks[index] == 3)
        {
            // Each frame lowers the fade by frame / duration = 1/30.
            EXPECT_NEAR(data.fades[index], 1.0f - frames * (frame / 0.5f), 1e-4f);
        }
    }
    EXPECT_EQ(data.masks[index], 2);
    // The fade reaches 0 after 0.5 / (1/60) = 30 steps.
    EXPECT_GE(frames, 30) << "0.5 s at 60 frames a second";
    EXPECT_LE(frames, 31);
    // Back: both, the fade rising from 0.
    data = Evaluate(manager, 1, Vector3f(0, 0, -1), frame);
    EXPECT_EQ(data.masks[index], 3);
    // Going back starts the fade at 0, and it then rises by 1/30 per frame.
    EXPECT_EQ(data.fades[index], 0.0f);
    data = Evaluate(manager, 1, Vector3f(0, 0, -1), frame);
    EXPECT_NEAR(data.fades[index], frame / 0.5f, 1e-6f);
    // Paused (a delta time of 0) switches at once; past the last LOD the group fades out.
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, -4), 0.0f).masks[index], 2);
    // Distance 12 with no time passing shows LOD 2 only.
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, -12), 0.0f).masks[index], 4);
    data = Evaluate(manager, 1, Vector3f(0, 0, -30), frame);
    EXPECT_EQ(data.masks[index], 4 | 8) << "the last LOD fades into the culled state";
    // With a delta of 0 the switch to culled is immediate, leaving only bit 8.
    EXPECT_EQ(Evaluate(manager, 1, Vector3f(0, 0, -30), 0.0f).masks[index], 8);
}

TEST_F(LODGroupManagerTest, RendererFadesFollowTheActiveMask)
{
    // Each case gives the renderer's LOD mask, the group's active mask, the group fade and the
    // expected renderer fade. The cases expect the lower of two active LODs to get the fade and
    // the higher one 1 − fade, with 0, 0.5 and 1 pulled in to 0.001, 0.499 and 0.999. A single
    // active LOD gets the negated fade, floored at 0, and a renderer spanning both LODs, or one
    // under three active LODs, gets 0.
    const struct
    {
        std::uint8_t renderer, active;
        float fade, expected;
    } kCases[] = {{1, 3, 0.25f, 0.25f}, {2, 3, 0.25f, 0.75f}, {1, 3, 0.0f, 0.001f}, {1, 3, 0.5f, 0.499f},
                  {1, 3, 0.51f, 0.51f}, {1, 3, 1.0f, 0.999f}, {3, 3, 0.4f, 0.0f}, {1, 1, 0.3f, -0.3f},
                  {1, 1, -0.2f, 0.0f},  {1, 7, 0.3f, 0.0f},  {4, 6, 0.2f, 0.8f}};
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(LODGroupManager::CalculateLODFade(c.renderer, c.active, c.fade), c.expected)
            << int(c.renderer) << " " << int(c.active) << " " << c.fade;
}

TEST_F(LODGroupManagerTest, GroupsComeAndGoWithEveryCamerasArraysAndRecordsAge)
{
    LODGroupManager manager(kMemTempAlloc);
    LODGroup& a = MakeGroup({0.5f});
    LODGroup& b = MakeGroup({0.5f, 0.2f});
    LODGroup& c = MakeGroup({0.5f, 0.2f, 0.1f});
    for (LODGroup* group : {&a, &b, &c})
        group->LODGroupManagerNotifyIndexChange(manager.AddLODGroup(*group, Vector3f(0, 0, 0), 1.0f, false));
    EXPECT_EQ(manager.GetDescriptorCount(), 4u);
    // Forces b to mask 2 regardless of distance.
    manager.SetForcedMask(b.GetLODGroupIndex(), 2);
    LODDataArray data = Evaluate(manager, 7, Vector3f(0, 0, -1));
    ASSERT_EQ(data.count, 4u);
    EXPECT_EQ(data.masks[2], 2) << "forced";
    // c, at index 3, shows LOD 0 at distance 1.
    EXPECT_EQ(data.masks[3], 1);
    // Removing index 1 moves the last group, c, into slot 1.
    manager.RemoveLODGroup(1);
    EXPECT_EQ(manager.GetDescriptorCount(), 3u);
    EXPECT_EQ(c.GetLODGroupIndex(), 1u) << "the last group takes the freed index and learns it";
    EXPECT_EQ(manager.GetDescriptor(1).group, &c);
    data = Evaluate(manager, 7, Vector3f(0, 0, -1));
    EXPECT_EQ(data.count, 3u);
    EXPECT_EQ(data.masks[1], 1) << "the camera's arrays moved the same way";
    EXPECT_EQ(data.masks[2], 2);

    // A camera that has not computed for the cross-fade duration loses its record.
    Evaluate(manager, 8, Vector3f(0, 0, 0));
    // Cameras 7 and 8 each have a record.
    EXPECT_EQ(manager.GetCameraRecordCount(), 2u);
    // Camera 8 evaluates again 0.4 s later and camera 7 does not, so after 0.2 s more camera 7 has
    // been idle for 0.6 s while camera 8 has been idle for only 0.2 s.
    s_Now += 0.4;
    Evaluate(manager, 8, Vector3f(0, 0, 0));
    s_Now += 0.2;
    manager.GarbageCollectCameraLODData();
    EXPECT_EQ(manager.GetCameraRecordCount(), 1u) << "camera 7 was idle for 0.6 s";
    // Destroying a camera's data removes its record at once.
    manager.DestroyCameraLODData(8);
    EXPECT_EQ(manager.GetCameraRecordCount(), 0u);

    // The terrain's managers reserve and clear their arrays.
    manager.ReserveInternalArrays(10);
    // Reserving 10 makes the count 10, and clearing returns it to 1, as for a fresh manager.
    EXPECT_EQ(manager.GetDescriptorCount(), 10u);
    manager.ClearInternalArrays();
    EXPECT_EQ(manager.GetDescriptorCount(), 1u);
}

TEST_F(LODGroupManagerTest, TransformChangesReachTheDescriptors)
{
    LODGroupManager& manager = GetLODGroupManager();
    LODGroup& group = MakePlacedGroup(Vector3f(1, 2, 3), {0.5f, 0.1f});
    group.m_LocalReferencePoint = Vector3f(0, 1, 0);
    group.m_Size = 2.0f;
    const unsigned index = manager.AddLODGroup(group, group.GetWorldReferencePoint(), group.GetWorldSpaceSize(), true);
    group.LODGroupManagerNotifyIndexChange(index);
    // The world reference point is the position (1, 2, 3) plus the local point (0, 1, 0).
    EXPECT_EQ(manager.GetDescriptor(index).worldReferencePoint, Vector3f(1, 3, 3));

    Transform& transform = *group.GetGameObject().QueryTransform();
    transform.SetLocalPosition(Vector3f(10, 0, 0));
    manager.UpdateLODGroupComponents();
    // After moving to (10, 0, 0), the reference point becomes (10, 1, 0).
    EXPECT_EQ(manager.GetDescriptor(index).worldReferencePoint, Vector3f(10, 1, 0));
    EXPECT_FLOAT_EQ(manager.GetDescriptor(index).worldSize, 2.0f);
    transform.SetLocalScale(Vector3f(1, -3, 2));
    manager.UpdateLODGroupComponents();
    EXPECT_FLOAT_EQ(manager.GetDescriptor(index).worldSize, 6.0f) << "the largest absolute scale";
    // LOD 0's distance is world size over height: 6 / 0.5 = 12.
    EXPECT_FLOAT_EQ(manager.GetDescriptor(index).distances[0], 12.0f);
    // The local point (0, 1, 0) scaled by y = -3 gives (10, -3, 0).
    EXPECT_EQ(manager.GetDescriptor(index).worldReferencePoint, Vector3f(10, -3, 0));

    manager.RemoveLODGroup(index);
    transform.SetLocalPosition(Vector3f(5, 5, 5));
    manager.UpdateLODGroupComponents(); // no longer interested: nothing to apply
    // The count falls back to 1 after the removal.
    EXPECT_EQ(manager.GetDescriptorCount(), 1u);
}
} // namespace
