// Culling as the managed pipeline drives it: the parameter record of the scene's cameras
// unpacked by Python's struct with the managed layout, the record's rules, the scriptable
// cull, the visible lights, the light index map and the shadow casters' bounds; and the
// culling results' lists and shared scene.
#include "runtime/camera/ScriptableCulling.h"

#include "runtime/camera/CullResults.h"
#include "runtime/camera/SharedLightData.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/camera/tests/CameraScene.h"
#include "runtime/camera/tests/CameraTestFixture.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using cameratest::CameraTest;
using plenxtest::RendererTest;

typedef std::map<std::string, std::vector<double>> Fields;

// Runs the peer over the records; one field map per record, none when the peer failed.
std::vector<Fields> UnpackWithPython(const std::vector<ScriptableCullingParameters>& records)
{
    peertest::TempFolder folder;
    const std::string input = folder.File("records.bin");
    {
        std::ofstream out(input, std::ios::binary);
        // Writes the records back to back as raw bytes, sizeof(ScriptableCullingParameters) each,
        // so the peer unpacks exactly the in-memory layout.
        out.write(reinterpret_cast<const char*>(records.data()),
                  static_cast<std::streamsize>(records.size() * sizeof(ScriptableCullingParameters)));
    }
    std::string output;
    // A nonzero exit gives an empty vector, which the caller's size check reports as a failed
    // peer.
    if (plenxtest::RunCameraPeer("culling_parameters_peer.py", {input}, output) != 0)
        return {};
    // Starts with one map because the first record has no separator before it.
    std::vector<Fields> result(1);
    std::stringstream lines(output);
    std::string text;
    while (std::getline(lines, text))
    {
        // A "---" line ends a record; each one opens the map for the next.
        if (text == "---")
        {
            result.emplace_back();
            continue;
        }
        // Each other line reads name=v1,v2,...; every value is parsed with stod, so integers and
        // masks arrive as doubles.
        const std::size_t equals = text.find('=');
        std::vector<double>& values = result.back()[text.substr(0, equals)];
        std::stringstream list(text.substr(equals + 1));
        std::string item;
        while (std::getline(list, item, ','))
            values.push_back(std::stod(item));
    }
    // Drops the map opened by the last "---", so the output must end each record, the last
    // included, with a separator; "a=1\n---\nb=2\n---\n" gives maps [a], [b], [] and then two
    // records, and empty output gives none.
    result.pop_back();
    return result;
}

// The 16 floats in GetPtr storage order, the order the peer prints matrices in.
std::vector<double> Of(const Matrix4x4f& m)
{
    return std::vector<double>(m.GetPtr(), m.GetPtr() + 16);
}
std::vector<double> Of(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}
// Four numbers per plane, the normal's x, y, z and then the distance, matching how the plane
// fields are flattened.
std::vector<double> Of(const Plane* planes, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), {planes[i].m_Normal.x, planes[i].m_Normal.y, planes[i].m_Normal.z, planes[i].m_Distance});
    return out;
}

// The allowed error is tolerance times max(1, |expected|): relative for large values, absolute for
// small ones; with 1e-6, an expected 1000 allows 1e-3 and 0.2 allows 1e-6, and the default 0
// demands exact equality.
void ExpectField(const Fields& fields, const std::string& name, const std::vector<double>& expected,
                 double tolerance = 0.0)
{
    const auto it = fields.find(name);
    // An ASSERT here returns only from this helper; the calling test goes on with its next field.
    ASSERT_NE(it, fields.end()) << name;
    ASSERT_EQ(it->second.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(it->second[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i])))
            << name << "[" << i << "]";
}

TEST_F(CameraTest, TheCullingRecordOfEachCameraUnpacksWithTheManagedLayout)
{
    if (!peertest::PeerPythonHasModule("struct"))
        GTEST_SKIP() << "Debian's Python is not installed";
    core::string error;
    ASSERT_TRUE(BuildFolder(cameratest::kCameraScene, error)) << error.c_str();
    QualitySettings* quality = Make<QualitySettings>();
    // This 75 reaches only the shadow planes, where it clamps the far distance, and not the
    // shadowDistance field.
    quality->GetCurrentForWriting().shadowDistance = 75.0f;
    // Registered so GetScriptableCullingParameters reads it; unregistered at the end so later
    // tests do not see it.
    SetManagerPtrInContext(ManagerContext::kQualitySettings, quality);
    std::vector<Camera*> cameras;
    std::vector<ScriptableCullingParameters> records;
    for (std::int64_t id : cameratest::kCameraSceneCameras)
    {
        Camera* camera = cameratest::LoadCamera(id);
        ASSERT_NE(camera, nullptr);
        // Only layer 5 gets a cull distance, 40; every other layer stays 0.
        float distances[32] = {};
        distances[5] = 40.0f;
        camera->SetLayerCullDistances(distances);
        // Only the camera with id 23 uses spherical layer culling, so both layerCull modes are
        // checked.
        camera->SetLayerCullSpherical(id == 23);
        cameras.push_back(camera);
        records.emplace_back();
        ASSERT_TRUE(GetScriptableCullingParameters(*camera, false, records.back()));
    }
    const std::vector<Fields> unpacked = UnpackWithPython(records);
    // Also catches a peer that printed too few or too many records.
    ASSERT_EQ(unpacked.size(), cameras.size()) << "the peer failed";
    for (std::size_t i = 0; i < cameras.size(); ++i)
    {
        const Camera& camera = *cameras[i];
        const Fields& f = unpacked[i];
        SCOPED_TRACE(camera.GetGameObject().GetName());
        // The rect feeds both the floored pixelHeight and the four screenRect values.
        const Rectf rect = camera.GetCameraRect(true, true);
        ExpectField(f, "lod.isOrthographic", {camera.GetOrthographic() ? 1.0 : 0.0});
        ExpectField(f, "lod.position", Of(camera.GetPosition()));
        ExpectField(f, "lod.fieldOfView", {camera.GetFieldOfViewSetting()});
        ExpectField(f, "lod.orthoSize", {camera.GetOrthographicSize()});
        ExpectField(f, "lod.pixelHeight", {std::floor(rect.height)});
        ExpectField(f, "cullingPlaneCount", {6});
        ExpectField(f, "cullingMask", {0xFFFFFFFFu});
        // The same value the custom-parameters test expects as 0x8000000000000000, written as a
        // double because every field is parsed with stod.
        ExpectField(f, "sceneMask", {9223372036854775808.0});
        ExpectField(f, "worldToClipMatrix", Of(camera.GetCullingMatrix()), 1e-6);
        ExpectField(f, "position", Of(camera.GetPosition()));
        Plane planes[6];
        float baseFar = 0.0f;
        // This call also writes baseFar, which the planar layer distances below add to each layer.
        camera.CalculateFrustumPlanes(planes, camera.GetCullingMatrix(), camera.GetFar(), baseFar, false);
        std::vector<double> cullingPlanes = Of(planes, 6);
        // The record's plane field holds 40 numbers, ten planes of four; the six frustum planes
        // fill 24 and the other 16 must be zero.
        cullingPlanes.resize(40, 0.0);
        ExpectField(f, "cullingPlanes", cullingPlanes, 1e-6);
        const bool spherical = camera.GetLayerCullSpherical();
        // The record stores 2 for spherical and 1 for planar layer culling.
        ExpectField(f, "layerCull", {spherical ? 2.0 : 1.0});
        // Planar culling replaces each zero distance with far + baseFar and adds baseFar to set
        // ones, e.g. far 1000 gives 1000 + baseFar; spherical keeps the raw distances, zeros
        // included.
        std::vector<double> layerDistances(32, spherical ? 0.0 : camera.GetFar() + baseFar);
        layerDistances[5] = spherical ? 40.0 : 40.0 + baseFar;
        ExpectField(f, "layerCullDistances", layerDistances, 1e-6);
        // The field holds the camera's far plane even though the quality level asks for 75.
        ExpectField(f, "shadowDistance", {camera.GetFar()});
        ExpectField(f, "cullingFlags", {6}); // shadow casters and occlusion culling
        ExpectField(f, "reflectionProbeSortOptions", {0});
        ExpectField(f, "screenRect", {rect.x, rect.y, rect.width, rect.height});
        ExpectField(f, "projectionNear", {camera.GetNear()});
        ExpectField(f, "cameraFar", {camera.GetFar()});
        ExpectField(f, "cameraAspect", {camera.GetAspect()});
        ExpectField(f, "actualWorldToClip", Of(camera.GetWorldToClipMatrix()), 1e-6);
        ExpectField(f, "cameraWorldToClip", Of(camera.GetWorldToClipMatrix()), 1e-6);
        ExpectField(f, "worldToCamera", Of(camera.GetWorldToCameraMatrix()), 1e-6);
        ExpectField(f, "cameraToWorld", Of(camera.GetCameraToWorldMatrix()), 1e-5);
        Matrix4x4f implicit;
        camera.GetImplicitProjectionMatrix(camera.GetNear(), camera.GetFar(), camera.GetFov(), camera.GetAspect(),
                                           implicit);
        ExpectField(f, "implicitProjection", Of(implicit), 1e-6);
        const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
        // The view direction is the negated, normalized z axis of the camera-to-world matrix.
        ExpectField(f, "viewDir", Of(-Normalize(cameraToWorld.GetAxisZ())), 1e-5);
        // Unlike viewDir, this is the transform's raw z axis, neither negated nor normalized.
        ExpectField(f, "transformDirection",
                    Of(camera.GetGameObject().QueryTransform()->GetLocalToWorldMatrix().GetAxisZ()), 1e-6);
        ExpectField(f, "farPlaneWorldSpaceLength", {camera.CalculateFarPlaneWorldSpaceLength()}, 1e-5);
        // Shadow planes use the world-to-clip matrix and the far plane clamped to the quality
        // level's 75; a far of 1000 gives 75. This call overwrites baseFar with the value the
        // record must hold.
        camera.CalculateFrustumPlanes(planes, camera.GetWorldToClipMatrix(), std::min(camera.GetFar(), 75.0f), baseFar,
                                      true);
        ExpectField(f, "shadowCullPlanes", Of(planes, 6), 1e-5);
        ExpectField(f, "cameraCullPlanes", Of(planes, 6), 1e-5);
        ExpectField(f, "baseFarDistance", {baseFar}, 1e-5);
        // The camera's own distances are kept as they were set, without baseFar or the far-plane
        // default.
        std::vector<double> ownDistances(32, 0.0);
        ownDistances[5] = 40.0;
        ExpectField(f, "cameraLayerCullDistances", ownDistances);
        ExpectField(f, "layerCullSpherical", {spherical ? 1.0 : 0.0});
        ExpectField(f, "coreCullingMask", {0xFFFFFFFFu});
        ExpectField(f, "cameraInstanceID", {static_cast<double>(camera.GetInstanceID())});
        ExpectField(f, "renderImmediateObjects", {0});
        ExpectField(f, "cameraType", {1});
        ExpectField(f, "stereoSeparation", {0});
    }
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
}

TEST_F(CameraTest, TheRecordFollowsTheCameraAndTheShadowDistanceRule)
{
    Camera& camera = MakeCamera(Vector3f(0, 0, -5));
    // Zero-initialized, with a sentinel shadow distance that shows whether the call wrote the
    // record.
    ScriptableCullingParameters p{};
    p.shadowDistance = -7.0f;
    // A zero-sized viewport makes the camera invalid, so the call must fail without touching p.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 0));
    EXPECT_FALSE(GetScriptableCullingParameters(camera, false, p));
    EXPECT_EQ(p.shadowDistance, -7.0f) << "an invalid camera writes nothing";
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));

    // Without a pipeline asset the quality level's shadow distance lowers the shadow planes.
    QualitySettings* quality = Make<QualitySettings>();
    quality->GetCurrentForWriting().shadowDistance = 150.0f;
    SetManagerPtrInContext(ManagerContext::kQualitySettings, quality);
    ASSERT_TRUE(GetScriptableCullingParameters(camera, false, p));
    // The field itself stays at 1000, this camera's far plane; only the far shadow plane,
    // planes[5], moves to 150 beyond baseFarDistance.
    EXPECT_EQ(p.shadowDistance, 1000.0f);
    EXPECT_NEAR(p.cameraProperties.shadowCullPlanes[5].m_Distance - p.cameraProperties.baseFarDistance, 150.0f,
                1e-3f);
    GraphicsSettings* graphics = Make<GraphicsSettings>();
    Object* asset = Make<GameObject>();
    // Any object id set as the pipeline reference counts as a pipeline asset here.
    graphics->SetRenderPipeline(GraphicsSettings::RenderPipelineReference(asset->GetInstanceID()));
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, graphics);
    ASSERT_TRUE(GetScriptableCullingParameters(camera, false, p));
    EXPECT_NEAR(p.cameraProperties.shadowCullPlanes[5].m_Distance - p.cameraProperties.baseFarDistance, 1000.0f,
                1e-2f) << "with a pipeline asset: the camera's far plane";

    // An oblique near plane is no plain perspective: culling takes the implicit projection.
    Matrix4x4f oblique = camera.GetProjectionMatrix();
    // Changes two entries so the projection no longer equals the implicit matrix built from near,
    // far, fov and aspect.
    oblique[2] = 0.3f;
    oblique[6] = 0.1f;
    camera.SetProjectionMatrix(oblique);
    ASSERT_TRUE(GetScriptableCullingParameters(camera, false, p));
    Matrix4x4f implicit;
    camera.GetImplicitProjectionMatrix(camera.GetNear(), camera.GetFar(), camera.GetFov(), camera.GetAspect(),
                                       implicit);
    // cameraWorldToClip uses the implicit projection, while actualWorldToClip keeps the oblique
    // one, so the two differ by more than 1e-3.
    EXPECT_TRUE(CompareApproximately(p.cameraProperties.cameraWorldToClip, implicit * camera.GetWorldToCameraMatrix(),
                                     1e-6f));
    EXPECT_FALSE(CompareApproximately(p.cameraProperties.actualWorldToClip, p.cameraProperties.cameraWorldToClip,
                                      1e-3f));
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
}

TEST_F(CameraTest, TheScriptableCullRefusesBadRecordsAndKeepsTheCamerasLODData)
{
    Camera& camera = MakeCamera();
    ScriptableCullingParameters p{};
    ASSERT_TRUE(GetScriptableCullingParameters(camera, false, p));

    // Zero, a count above the record's ten planes and a negative count each make the cull refuse
    // the record.
    const int planeCounts[] = {0, 11, -1};
    for (int count : planeCounts)
    {
        ScriptableCullingParameters bad = p;
        bad.cullingParameters.cullingPlaneCount = count;
        // The expected error is registered before the call that logs it.
        EXPECT_LOG(kLogTypeError, "Culling parameters has no valid culling planes");
        EXPECT_EQ(CullScriptable(bad), nullptr) << count;
    }
    ScriptableCullingParameters noCamera = p;
    // An instance id of 0 means no camera, which the cull refuses.
    noCamera.coreCameraValues.cameraInstanceID = 0;
    EXPECT_LOG(kLogTypeError, "A valid camera must be specified to provided for per-camera intermediate renderers "
                              "& LOD fade");
    EXPECT_EQ(CullScriptable(noCamera), nullptr);

    // A result made here must be freed with CleanupScriptableCullResults.
    ScriptableCullResults* results = CullScriptable(p);
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isValid);
    EXPECT_TRUE(results->sceneCullingParameters.cullLights);
    EXPECT_TRUE(results->sceneCullingParameters.scriptableCulling);
    EXPECT_NE(results->sharedRendererScene, nullptr);
    ASSERT_EQ(results->sceneCullingParameters.lodDataArrayCount, 1u) << "the global LOD group manager";
    // The cull registered this camera with the global LOD group manager.
    EXPECT_EQ(GetLODGroupManager().GetCameraRecordCount(), 1u);
    CleanupScriptableCullResults(results);
    // Null is accepted.
    CleanupScriptableCullResults(nullptr);
}

// A result with n visible lights and, in its shared scene, per-object light lists.
struct LightListFixture
{
    // Light i gets owner id 100 + i, only the last light is off-screen, and the index map starts
    // as the identity.
    explicit LightListFixture(int lights)
    {
        for (int i = 0; i < lights; ++i)
        {
            ActiveLight light;
            light.lightData = SharedLightData::Create(kMemTempJobAlloc);
            light.lightData->m_OwnerInstanceID = 100 + i;
            light.isOffscreen = i == lights - 1;
            results.activeLights.lights.push_back(light);
            results.lightIndexMap.push_back(i);
        }
        // The shared scene must exist before SetLists writes into its perObjectLights.
        results.GetOrCreateSharedRendererScene();
    }
    // entries: each object's light indices.
    void SetLists(const std::vector<std::vector<int>>& objects)
    {
        PerObjectLightCullingOutput& perObject = results.sharedRendererScene->perObjectLights;
        perObject.lights.clear();
        perObject.nodeLightOffsets.clear();
        for (const std::vector<int>& lights : objects)
        {
            // Each object's offset is the start of its range, with kPerObjectLightRangeFlag set;
            // {{0,1,2},{2}} gives lights [0,1,2,2] and offsets [0|flag, 3|flag, 4].
            perObject.nodeLightOffsets.push_back(static_cast<std::uint32_t>(perObject.lights.size()) | kPerObjectLightRangeFlag);
            for (int light : lights)
                perObject.lights.push_back(CulledLight{light, 1.0f});
        }
        // The closing offset, the total count, carries no flag.
        perObject.nodeLightOffsets.push_back(static_cast<std::uint32_t>(perObject.lights.size()));
    }
    std::vector<int> Entries() const
    {
        std::vector<int> out;
        for (const auto& entry : results.sharedRendererScene->perObjectLights.lights)
            out.push_back(entry.lightIndex);
        return out;
    }
    std::vector<std::uint32_t> Offsets() const
    {
        const auto& offsets = results.sharedRendererScene->perObjectLights.nodeLightOffsets;
        return std::vector<std::uint32_t>(offsets.begin(), offsets.end());
    }
    // The visible-light and index-map entry points under test all read and write this one result.
    ScriptableCullResults results;
};

TEST_F(CameraTest, TheLightIndexMapRenumbersThePerObjectLists)
{
    LightListFixture lights(3);
    EXPECT_EQ(GetLightIndexMapScriptable(lights.results).size(), 3u);
    lights.SetLists({{0, 1, 2}, {2}, {}, {1, 0}});
    // Light 0 becomes 2, light 1 is dropped, light 2 becomes 0: {0,1,2}->{2,0}, {2}->{0}, {}->{},
    // {1,0}->{2}, so entries 2,0,0,2 and offsets 0,2,3,3,4.
    const std::int32_t map[] = {2, -1, 0};
    SetLightIndexMapScriptable(lights.results, map, 3);
    EXPECT_EQ(lights.Entries(), (std::vector<int>{2, 0, 0, 2}));
    EXPECT_EQ(lights.Offsets(), (std::vector<std::uint32_t>{0, 2, 3, 3, 4})) << "renumbered, without the flag bit";
    // The count is the total number of entries left, 4.
    EXPECT_EQ(GetLightIndicesCount(lights.results), 4);

    // A map shorter than the lights: the rest map to -1 (nothing past the array is read).
    lights.SetLists({{0, 1, 2}, {2, 1}});
    // Light 0 becomes 1 and lights 1 and 2 become -1: {0,1,2}->{1} and {2,1}->{}.
    const std::int32_t shortMap[] = {1};
    SetLightIndexMapScriptable(lights.results, shortMap, 1);
    EXPECT_EQ(lights.Entries(), (std::vector<int>{1}));
    EXPECT_EQ(lights.Offsets(), (std::vector<std::uint32_t>{0, 1, 1}));
    const dynamic_array<std::int32_t> stored = GetLightIndexMapScriptable(lights.results);
    // The stored map is padded to one entry per light.
    EXPECT_EQ(std::vector<std::int32_t>(stored.begin(), stored.end()), (std::vector<std::int32_t>{1, -1, -1}));

    // Every light to -1 empties every range.
    lights.SetLists({{0, 1}, {2}});
    // With every light dropped, each offset collapses to 0.
    const std::int32_t none[] = {-1, -1, -1};
    SetLightIndexMapScriptable(lights.results, none, 3);
    EXPECT_TRUE(lights.Entries().empty());
    EXPECT_EQ(lights.Offsets(), (std::vector<std::uint32_t>{0, 0, 0}));

    // The indices into a buffer of exactly four bytes each, and one byte less.
    lights.SetLists({{0, 2}, {1}});
    // Three entries, 0, 2 and 1, need 12 bytes; FillLightIndices copies the stored entries
    // unchanged, so the all -1 map set above does not affect them.
    std::int32_t buffer[3] = {};
    EXPECT_TRUE(FillLightIndices(lights.results, buffer, sizeof(buffer)));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[2], 1);
    EXPECT_LOG(kLogTypeError, "FillLightIndices Compute buffer size must be big enough to hold the full light index "
                              "count.");
    // One byte short of the full count fails with an error and returns false.
    EXPECT_FALSE(FillLightIndices(lights.results, buffer, sizeof(buffer) - 1));

    // The visible lights, split by the off-screen vertex flag; the array grows only when short.
    ManagedListOf<VisibleLight> visible;
    // False selects the on-screen lights, 0 and 1, owners 100 and 101; the first fill sets version
    // to 1.
    CullResultsToVisibleLights(lights.results, false, visible);
    ASSERT_EQ(visible.count, 2);
    EXPECT_EQ(visible.items[1].lightInstanceID, 101);
    EXPECT_EQ(visible.version, 1);
    // True selects the off-screen light 2, owner 102. The items keep their size of 2 because the
    // array is not short, and each fill raises version by one.
    CullResultsToVisibleLights(lights.results, true, visible);
    EXPECT_EQ(visible.count, 1);
    EXPECT_EQ(visible.items.size(), 2u) << "reused";
    EXPECT_EQ(visible.items[0].lightInstanceID, 102);
    EXPECT_EQ(visible.version, 2);
}

TEST_F(CameraTest, ShadowCasterBoundsNeedAShadowedLightWithCasters)
{
    LightListFixture lights(2);
    // Nonzero start values show that a failed call resets the bounds to zero.
    AABB bounds(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
    EXPECT_LOG(kLogTypeError, "Out of range light index");
    // Index 2 is past the two lights, and -1 is below them; both log and fail.
    EXPECT_FALSE(GetShadowCasterBounds(lights.results, 2, bounds));
    EXPECT_EQ(bounds, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    EXPECT_LOG(kLogTypeError, "Out of range light index");
    EXPECT_FALSE(GetShadowCasterBounds(lights.results, -1, bounds));
    // Light 0 has no shadowed entry, so the call fails without logging.
    EXPECT_FALSE(GetShadowCasterBounds(lights.results, 0, bounds)) << "no shadow culling";

    ShadowedLight shadowed;
    shadowed.lightIndex = 1;
    RendererCullData kinds[kCullingNodeKindCount];
    kinds[kDynamicRenderers].count = 4;
    // Reserves room for four dynamic casters, with none visible yet.
    CreateCullingOutput(kinds, shadowed.visibleCasters);
    // Enclosing (-1,0,2) and (3,4,6) gives min (-1,0,2) and max (3,4,6), which is center (1,2,4)
    // and extent (2,2,2).
    shadowed.casterBounds.Encapsulate(Vector3f(-1, 0, 2));
    shadowed.casterBounds.Encapsulate(Vector3f(3, 4, 6));
    lights.results.shadowedLights.push_back(shadowed);
    // Links light 1 to shadowedLights[0].
    lights.results.activeLights.lights[1].shadowedLightIndex = 0;
    EXPECT_FALSE(GetShadowCasterBounds(lights.results, 1, bounds)) << "no casters found";
    // One visible dynamic caster is enough for the bounds to be returned.
    lights.results.shadowedLights[0].visibleCasters.visible[kDynamicRenderers].size = 1;
    EXPECT_TRUE(GetShadowCasterBounds(lights.results, 1, bounds));
    EXPECT_EQ(bounds, AABB(Vector3f(1, 2, 4), Vector3f(2, 2, 2)));
}

TEST_F(CameraTest, CullResultsHoldTheirListsAndShareTheirSceneByReference)
{
    CullingParameters parameters;
    parameters.layerCullDistances[3] = 42.0f;
    parameters.position = Vector3f(1, 2, 3);
    LODParameters lod;
    lod.fieldOfView = 33.0f;
    // A custom cull with mask 0x0F and no planes sets the count, masks and layerCull, copies the
    // LOD parameters, and leaves the layer distances and position as they were.
    CalculateCustomCullingParameters(parameters, lod, 0x0Fu, nullptr, 0);
    EXPECT_EQ(parameters.cullingPlaneCount, 0);
    EXPECT_EQ(parameters.cullingMask, 0x0Fu);
    EXPECT_EQ(parameters.sceneMask, 0x8000000000000000ull);
    EXPECT_EQ(parameters.layerCull, CullingParameters::kLayerCullNone);
    EXPECT_EQ(parameters.lodParameters.fieldOfView, 33.0f);
    EXPECT_EQ(parameters.layerCullDistances[3], 42.0f) << "left as it was";
    EXPECT_EQ(parameters.position, Vector3f(1, 2, 3));
    Plane many[12];
    // Twelve planes are clamped to the record's ten.
    SetCullingPlanes(parameters, many, 12);
    EXPECT_EQ(parameters.cullingPlaneCount, 10) << "at most the record's ten";

    CullResults results;
    SyncFenceCullResults(results);
    results.Init(nullptr);
    EXPECT_EQ(results.sceneCullingOutput.umbraVisibility, nullptr);
    RendererCullData kinds[kCullingNodeKindCount];
    // Kind k reserves 10 * (k + 1) entries; each visible list must reserve exactly that, start
    // empty and be 16-byte aligned.
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
        kinds[kind].count = static_cast<std::size_t>(10 * (kind + 1));
    results.InitDynamic(kinds);
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
    {
        EXPECT_EQ(results.sceneCullingOutput.visible[kind].reservedSize, 10 * (kind + 1)) << kind;
        EXPECT_EQ(results.sceneCullingOutput.visible[kind].size, 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(results.sceneCullingOutput.visible[kind].indices) % 16, 0u);
    }

    // Drops any earlier scene, so the one built next copies the light added below.
    results.DestroySharedRendererScene();
    SharedLightData* light = SharedLightData::Create(kMemTempJobAlloc);
    ActiveLight active;
    active.lightData = light;
    results.activeLights.lights.push_back(active);
    results.activeLights.numDirLights = 1;
    SharedRendererScene* scene = results.GetOrCreateSharedRendererScene();
    EXPECT_EQ(results.GetOrCreateSharedRendererScene(), scene) << "built once";
    // One reference is the Create reference held through results.activeLights, and the other is
    // the snapshot's copy.
    EXPECT_EQ(light->GetRefCount(), 2) << "the snapshot's copy holds its own reference";
    EXPECT_EQ(scene->activeLights.numDirLights, 1u);
    CopyActiveLights(scene->activeLights, scene->activeLights);
    EXPECT_EQ(light->GetRefCount(), 2) << "copying onto itself changes nothing";
    // A render pass keeps the snapshot beyond the results.
    scene->AddRef();
    results.DestroySharedRendererScene();
    EXPECT_EQ(light->GetRefCount(), 2);
    scene->Release();
    EXPECT_EQ(light->GetRefCount(), 1);
}
TEST_F(RendererTest, AScriptableCullReadsTheRendererSceneAfterItsUpdateAndSnapshotsTheAmbientProbe)
{
    // Two renderers at x 1 and x 5 with unit bounds; UpdateAll enters them into the scene before
    // the move below.
    TestRenderer* a = MakeOnGameObject<TestRenderer>(Vector3f(1, 0, 0));
    a->SetAsset(MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    TestRenderer* b = MakeOnGameObject<TestRenderer>(Vector3f(5, 0, 0));
    b->SetAsset(MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    UpdateAll();
    RenderSettings* settings = Make<RenderSettings>();
    // Flat ambient with a non-black sky colour gives a nonzero final probe, so the equality below
    // is not a trivial match of zeros.
    settings->SetAmbientMode(RenderSettings::kAmbientFlat);
    settings->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.25f, 0.125f, 1.0f));
    SetManagerPtrInContext(ManagerContext::kRenderSettings, settings);
    // Moved since the last update: the cull updates the bounds before it reads them.
    a->GetGameObject().QueryTransform()->SetPosition(Vector3f(-3, 0, 0));

    ScriptableCullingParameters p{};
    // A hand-made record: six planes and a nonzero camera id pass the checks, and every other
    // field is zero, the culling mask included.
    p.cullingParameters.cullingPlaneCount = 6;
    p.coreCameraValues.cameraInstanceID = 1234;
    ScriptableCullResults* results = CullScriptable(p);
    ASSERT_NE(results, nullptr);
    const RendererCullData* kinds = results->sceneCullingParameters.renderers;
    EXPECT_EQ(kinds[kStaticRenderers].count, 0u) << "without occlusion data every node is dynamic";
    ASSERT_EQ(kinds[kDynamicRenderers].count, 2u);
    // The cull points at the scene's own node and bounds arrays rather than at copies.
    EXPECT_EQ(kinds[kDynamicRenderers].nodes, Scene().GetDynamicSceneNodes());
    EXPECT_EQ(kinds[kDynamicRenderers].bounds, Scene().GetDynamicBoundingBoxes());
    // The center at -3 shows that the cull refreshed a's bounds after the move.
    EXPECT_EQ(kinds[kDynamicRenderers].bounds[a->GetSceneHandle()].GetCenter(), Vector3f(-3, 0, 0));
    // The dynamic visible list reserves exactly the two dynamic nodes.
    EXPECT_EQ(results->sceneCullingOutput.visible[kDynamicRenderers].reservedSize, 2);
    for (int kind = kSceneIntermediateRenderers; kind < kCullingNodeKindCount; ++kind)
        EXPECT_EQ(kinds[kind].count, 0u) << kind;

    const SharedRendererScene* scene = results->sharedRendererScene;
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->renderNodeQueue.GetNodeCount(), 0u) << "a culling mask of 0 sees nothing";
    SphericalHarmonicsL2 zero;
    zero.SetZero();
    EXPECT_FALSE(settings->GetFinalAmbientProbe() == zero);
    // The shared scene takes the probe as RenderSettings reports it at cull time.
    EXPECT_TRUE(scene->lightProbes.ambientProbe == settings->GetFinalAmbientProbe());
    CleanupScriptableCullResults(results);
}
} // namespace
