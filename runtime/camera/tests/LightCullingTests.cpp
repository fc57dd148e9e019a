// Light culling: the order of a camera's active lights, the main light, visible and
// off-screen local lights with their fades, shadow eligibility and screen rectangles against
// numpy's projection of the light volumes.

#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/LightCulling.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
class LightCullingTest : public plenxtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
    }

    Light* MakeLight(LightType type, const Vector3f& position, float range = 10.0f, float intensity = 1.0f)
    {
        Light* light = MakeOnGameObject<Light>(position);
        light->SetLightType(type);
        light->SetRange(range);
        light->SetIntensity(intensity);
        return light;
    }

    // A camera at the origin looking down -z (60 degrees, aspect 1.5, 0.3 to 100).
    static void SetCamera(SceneCullingParameters& p, bool stereo = false)
    {
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
        p.worldToClipMatrix = projection;
        Plane planes[6];
        ExtractProjectionPlanes(projection, planes);
        SetCullingPlanes(p, planes, 6);
        p.position = Vector3f(0, 0, 0);
        p.cullingMask = ~0u;
        p.sceneMask = ~0ull;
        p.stereo = stereo;
        p.renderPath = 1;
    }

    void Cull(CullResults& results)
    {
        results.Init(nullptr);
        SetCamera(results.sceneCullingParameters);
        results.sceneCullingParameters.cullLights = true;
        results.InitDynamic(results.sceneCullingParameters.renderers);
        CullLights(results.sceneCullingParameters, results);
        SyncFenceCullResults(results);
    }
};

Light* LightOf(const ActiveLight& active, const std::vector<Light*>& lights)
{
    for (Light* light : lights)
        if (&light->GetLightData() == active.lightData)
            return light;
    return nullptr;
}
} // namespace

TEST_F(LightCullingTest, DirectionalLightsComeFirstWithTheBrightestAsMainLight)
{
    Light* a = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* b = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* notImportant = MakeLight(kLightDirectional, Vector3f(0, 0, 0), 10.0f, 8.0f);
    notImportant->GetWritableLightData().m_RenderMode = kLightRenderModeNotImportant;
    struct Case
    {
        bool bShadows;
        Light* main;
        bool dirShadows;
    } cases[] = {{false, a, false}, {true, b, true}};
    for (const Case& c : cases)
    {
        b->SetShadowType(c.bShadows ? kShadowHard : kShadowNone);
        const Light* lights[] = {a, b, notImportant};
        ActiveLights out;
        AddDirectionalLights(lights, 3, out);
        ASSERT_EQ(out.lights.size(), 3u);
        EXPECT_TRUE(out.hasMainLight);
        EXPECT_EQ(out.numDirLights, 3u);
        EXPECT_EQ(out.hasDirShadows, c.dirShadows);
        EXPECT_EQ(out.lights[0].lightData, &c.main->GetLightData()) << "ties keep the first; shadows count 16 times";
        EXPECT_EQ(out.lights[2].lightData, &notImportant->GetLightData()) << "render mode 2 is active, never main";
        for (const ActiveLight& light : out.lights)
        {
            EXPECT_EQ(light.screenRect[0], RectT<float>(0, 0, 1, 1));
            EXPECT_TRUE(std::isinf(light.boundingBox.GetExtent().x));
            EXPECT_TRUE(light.isVisible && light.shadowCasterInRange && !light.isOffscreen);
            EXPECT_EQ(light.fade, 1.0f);
        }
    }
    EXPECT_EQ(FindBrightestDirectionalLight(true), b);
    const Light* onlyNotImportant[] = {notImportant};
    ActiveLights none;
    AddDirectionalLights(onlyNotImportant, 1, none);
    EXPECT_FALSE(none.hasMainLight);
    EXPECT_EQ(none.numDirLights, 1u);
}

TEST_F(LightCullingTest, NoLightsScheduleNothing)
{
    CullResults results;
    results.activeLights.hasMainLight = true;
    results.activeLights.hasDirShadows = true;
    Cull(results);
    EXPECT_FALSE(results.activeLights.hasMainLight);
    EXPECT_FALSE(results.activeLights.hasDirShadows);
    EXPECT_TRUE(results.activeLights.lights.empty());
    EXPECT_TRUE(results.activeLightsFence.IsEmpty() && results.localLightCullingFence.IsEmpty());
}

// Spot is turned half a turn about y to face -z. Far is 100, and radius-4 spheres reach 4 either
// side of their centres: at -102 one spans 98 to 106 and crosses the far plane, while at -106 it
// spans 102 to 110 and lies wholly beyond it. Type 7 goes into the stored data after creation and
// makes culling log "Unsupported light type".
TEST_F(LightCullingTest, LocalLightsAreOrderedVisibleThenOffscreenWithTheirFades)
{
    std::vector<Light*> lights;
    lights.push_back(MakeLight(kLightPoint, Vector3f(0, 0, -20), 2.0f));     // visible
    Light* spot = MakeLight(kLightSpot, Vector3f(0, 0, -5), 10.0f);          // visible (faces -z)
    spot->GetGameObject().QueryComponent<Transform>()->SetLocalRotation(
        AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f));
    lights.push_back(spot);
    lights.push_back(MakeLight(kLightPoint, Vector3f(0, 0, -102), 4.0f));    // beyond far by 2: visible
    lights.push_back(MakeLight(kLightPoint, Vector3f(0, 0, -106), 4.0f));    // beyond far by 6: fade 0.5
    lights.push_back(MakeLight(kLightPoint, Vector3f(0, 0, -200), 4.0f));    // dropped
    lights.push_back(MakeLight(kLightDirectional, Vector3f(0, 0, 0)));
    Light* unsupported = MakeLight(kLightPoint, Vector3f(0, 0, -10), 2.0f);
    unsupported->GetWritableLightData().m_Type = static_cast<LightType>(7);

    CullResults results;
    EXPECT_LOG(kLogTypeError, "Unsupported light type");
    Cull(results);
    const ActiveLights& active = results.activeLights;
    // Five records: the directional light, the spot, the two on-screen points and the off-screen
    // point. The -200 light, the type-7 light and the sixth local light are absent.
    ASSERT_EQ(active.lights.size(), 5u);
    EXPECT_EQ(active.numDirLights, 1u);
    EXPECT_EQ(active.numSpotLights, 1u);
    EXPECT_EQ(active.numPointLights, 2u);
    EXPECT_EQ(active.numOffScreenSpotLights, 0u);
    EXPECT_EQ(active.numOffScreenPointLights, 1u);
    EXPECT_EQ(LightOf(active.lights[0], lights), lights[5]);
    EXPECT_EQ(LightOf(active.lights[1], lights), spot);
    EXPECT_EQ(LightOf(active.lights[2], lights), lights[0]);
    EXPECT_EQ(LightOf(active.lights[3], lights), lights[2]);
    // The -102 sphere spans 98 to 106 and so crosses the far plane at 100.
    EXPECT_TRUE(active.lights[3].intersectsFar);
    // The -20 sphere spans 18 to 22, wholly between near 0.3 and far 100, so it touches neither
    // plane.
    EXPECT_FALSE(active.lights[2].intersectsNear || active.lights[2].intersectsFar);
    const ActiveLight& offscreen = active.lights[4];
    EXPECT_EQ(LightOf(offscreen, lights), lights[3]);
    EXPECT_TRUE(offscreen.isOffscreen);
    EXPECT_FALSE(offscreen.isVisible);
    EXPECT_NEAR(offscreen.fade, 0.5f, 1e-3f);
    // An off-screen light keeps a zero rectangle, unlike the visible ones checked below.
    EXPECT_EQ(offscreen.screenRect[0], RectT<float>(0, 0, 0, 0));
    EXPECT_EQ(results.lightIndexMap.size(), 6u) << "one entry per light found";
    // Indices 1 to 3 are the on-screen local lights. Each needs a non-empty rectangle and no
    // shadow record, because none of them casts shadows.
    for (std::size_t i = 1; i < 4; ++i)
    {
        EXPECT_TRUE(active.lights[i].isVisible);
        EXPECT_GT(active.lights[i].screenRect[0].width, 0.0f);
        EXPECT_EQ(active.lights[i].shadowedLightIndex, -1);
    }
    // The records hold their references until the results go.
    EXPECT_GE(lights[0]->GetLightData().GetRefCount(), 2);
}

// Only the sun and the near point light cast shadows. The expected single shadow record belongs to
// the sun.
TEST_F(LightCullingTest, ShadowCastingLightsGetShadowRecordsWhenShadowsAreOn)
{
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    sun->SetShadowType(kShadowSoft);
    Light* near = MakeLight(kLightPoint, Vector3f(0, 0, -5), 2.0f);
    near->SetShadowType(kShadowHard);
    CullResults results;
    Cull(results);
    ASSERT_EQ(results.activeLights.lights.size(), 2u);
    ASSERT_EQ(results.shadowedLights.size(), 1u) << "without a quality level local lights cast no shadows";
    // The link runs both ways: the shadow record names active light 0, and that light names shadow
    // record 0.
    EXPECT_EQ(results.shadowedLights[0].lightIndex, 0);
    EXPECT_EQ(results.activeLights.lights[0].shadowedLightIndex, 0);
    EXPECT_TRUE(results.activeLights.hasDirShadows);
}

// The camera is set up as in the culling tests, but screen bounds are computed one light at a
// time. The numbers are compared with the Python peer's projection of the same matrix and spheres.
TEST_F(LightCullingTest, ScreenRectanglesMatchNumpyProjectionOfTheLightVolumes)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    SceneCullingParameters p;
    SetCamera(p);
    ShadowJobData job;
    // The job mirrors SetCamera: world-to-clip, the origin, a -z view direction and the 0.3 near
    // plane.
    job.worldToClip = p.worldToClipMatrix;
    job.cameraPosition = Vector3f(0, 0, 0);
    job.viewDir = Vector3f(0, 0, -1);
    job.projectionNear = 0.3f;
    const Vector4f spheres[] = {Vector4f(0, 0, -20, 2),    Vector4f(5, -3, -15, 1),  Vector4f(-30, 10, -40, 6),
                                Vector4f(12, 8, -30, 3.5f), Vector4f(40, 0, -20, 10), Vector4f(0, 0, -4, 1)};
    peertest::TempFolder folder;
    // Each case line holds the 16 matrix floats, then the sphere centre and radius. Nine
    // significant digits let the floats round-trip to the peer.
    std::ofstream cases(folder.File("lights.txt"));
    cases.precision(9);
    std::vector<RectT<float>> ours;
    std::vector<TargetEyeMask> masks;
    for (const Vector4f& s : spheres)
    {
        Light* light = MakeLight(kLightPoint, Vector3f(s.x, s.y, s.z), s.w);
        // Transforms are brought up to date first, so the light data holds this sphere's position
        // before its bounds are computed.
        light->EnsureLightDataTransformsUpToDate();
        RectT<float> rects[2];
        TargetEyeMask mask = kTargetEyeMaskNone;
        CalculateLightScreenBounds(job, light->GetLightData(), rects, mask);
        ours.push_back(rects[0]);
        masks.push_back(mask);
        for (int i = 0; i < 16; ++i)
            cases << p.worldToClipMatrix.GetPtr()[i] << " ";
        cases << s.x << " " << s.y << " " << s.z << " " << s.w << "\n";
    }
    cases.close();
    std::string output;
    ASSERT_EQ(plenxtest::RunCameraPeer("light_rects_peer.py", {folder.File("lights.txt")}, output), 0) << output;
    // The peer prints x, y, width and height per case, in the order the spheres were written.
    std::istringstream lines(output);
    for (std::size_t i = 0; i < ours.size(); ++i)
    {
        float x, y, w, h;
        ASSERT_TRUE(lines >> x >> y >> w >> h) << output;
        // A volume wholly off the screen projects to a line at the border: no rectangle.
        const bool seen = w > 0.0f && h > 0.0f;
        // Outside stereo, a visible light sets only the left-eye bit.
        EXPECT_EQ(masks[i], seen ? kTargetEyeMaskLeft : kTargetEyeMaskNone) << i;
        if (!seen)
            x = y = w = h = 0.0f;
        EXPECT_NEAR(ours[i].x, x, 1e-4f) << i;
        EXPECT_NEAR(ours[i].y, y, 1e-4f) << i;
        EXPECT_NEAR(ours[i].width, w, 1e-4f) << i;
        EXPECT_NEAR(ours[i].height, h, 1e-4f) << i;
    }

    // Wholly behind the near plane: an empty box, zero rectangles, no eye.
    Light* behind = MakeLight(kLightPoint, Vector3f(0, 0, 10), 2.0f);
    behind->EnsureLightDataTransformsUpToDate();
    // Rectangles are filled with ones and the mask set to both eyes. This shows that the call
    // overwrites them for a sphere spanning z 8 to 12, wholly behind the camera.
    RectT<float> rects[2] = {RectT<float>(1, 1, 1, 1), RectT<float>(1, 1, 1, 1)};
    TargetEyeMask mask = kTargetEyeMaskBoth;
    CalculateLightScreenBounds(job, behind->GetLightData(), rects, mask);
    EXPECT_EQ(mask, kTargetEyeMaskNone);
    EXPECT_EQ(rects[0], RectT<float>(0, 0, 0, 0));

    // In stereo a light one eye sees has that eye's bit only.
    job.stereo = true;
    // The right eye's matrix adds a move of -50 in x. The light at (0, 0, -20) lands at (-50, 0,
    // -20) for that eye, far outside a half-width of about 17.3 at that depth, so only the left
    // eye sees it.
    Matrix4x4f shift;
    shift.SetTRS(Vector3f(-50, 0, 0), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1));
    job.eyeWorldToClip[0] = p.worldToClipMatrix;
    job.eyeWorldToClip[1] = p.worldToClipMatrix * shift;
    Light* left = MakeLight(kLightPoint, Vector3f(0, 0, -20), 1.0f);
    left->EnsureLightDataTransformsUpToDate();
    CalculateLightScreenBounds(job, left->GetLightData(), rects, mask);
    EXPECT_EQ(mask, kTargetEyeMaskLeft);
    EXPECT_EQ(rects[1], RectT<float>(0, 0, 0, 0));
}
