#pragma once
// Tests of cameras: the object model with transforms and the game code's classes, the
// cameras' own classes (the graphics settings register the render manager with them, as the
// engine start does), the texture, shader and quality classes the cameras refer to, a screen
// of the test's size and a data folder the project's writer fills. Cameras made here sit on
// active game objects with transforms; everything made is destroyed at the end.

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/Light.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"
#include "runtime/misc/tests/FakePreloadData.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/ShaderVariantCollectionStandIn.h"
#include "runtime/shaders/Shader.h"
#include "runtime/transform/Transform.h"
#include "tools/serializedfilewriter/tests/WriteDataFolderForTests.h"

#include <gtest/gtest.h>

#include <vector>

namespace cameratest
{
// A null device that keeps its viewport and counts its stereo saves.
class RecordingDevice : public GfxDeviceNull
{
public:
    RecordingDevice() : GfxDeviceNull(kMemGfxDevice) { SetGfxDevice(this); }
    ~RecordingDevice() override
    {
        if (GetMainGfxDevice() == this)
            SetGfxDevice(nullptr);
    }
    void SetViewport(const RectInt& rect) override { m_Viewport = rect; }
    RectInt GetViewport() const override { return m_Viewport; }
    void SaveStereoConstants() override { ++stereoSaves; }
    void RestoreStereoConstants() override { ++stereoRestores; }
    using GfxDevice::SetSinglePassStereoModeInternal;

    int stereoSaves = 0;
    int stereoRestores = 0;

private:
    RectInt m_Viewport;
};

// A VR device that drives cameras as the test says.
class CameraVRDevice : public plenxtest::FakeVRDevice
{
public:
    bool GetActive() const override { return active; }
    bool GetOverrideFieldOfView() const override { return overrideFieldOfView; }
    float GetFieldOfView() const override { return fieldOfView; }
    int GetEyeTextureWidth() const override { return eyeWidth; }
    int GetEyeTextureHeight() const override { return eyeHeight; }
    void InsertCameraReferenceTransform(Camera&) override { ++referenceInsertions; }
    void RemoveCameraReferenceTransform(Camera&) override { ++referenceRemovals; }

    bool active = true;
    bool overrideFieldOfView = false;
    float fieldOfView = 110.0f;
    int eyeWidth = 1200;
    int eyeHeight = 1000;
    int referenceInsertions = 0;
    int referenceRemovals = 0;
};

class CameraTest : public plenxtest::DataFolderTest
{
protected:
    void RegisterClasses() override
    {
        plenxtest::RegisterObjectModelClassesForTests();
        plenxtest::RegisterGameCodeClassesForTests();
        RegisterClass<Texture>();
        RegisterClass<RenderTexture>();
        RegisterClass<Shader>();
        RegisterClass<Material>();
        RegisterClass<ShaderVariantCollection>();
        RegisterClass<QualitySettings>();
        RegisterClass<LODGroup>();
        RegisterClass<GraphicsSettings>();
        RegisterClass<Camera>();
        RegisterClass<Flare>();
        RegisterClass<Light>();
        // The record the data folders' shared-assets file holds.
        plenxtest::RegisterFakePreloadDataForTests();
    }
    void SetUp() override
    {
        plenxtest::DataFolderTest::SetUp();
        m_Screen = new plenxtest::FakeScreenManager();
        m_Screen->SetSize(800, 600);
        SetScreenManager(m_Screen);
        // Culling runs in jobs, as in the player.
        if (!JobQueueCreated())
        {
            CreateJobQueue("Plenx Job System", "Worker Thread", 2);
            m_OwnsJobQueue = true;
        }
    }
    void TearDown() override
    {
        SetIVRDevice(nullptr);
        for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
        {
            GameObject* go = *it;
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        SetScreenManager(nullptr);
        if (m_OwnsJobQueue)
            DestroyJobQueue();
        m_OwnsJobQueue = false;
        plenxtest::DataFolderTest::TearDown();
    }
    bool m_OwnsJobQueue = false;

    // An active game object with a transform at the position and rotation, and an enabled
    // camera added as scripts add one.
    Camera& MakeCamera(const Vector3f& position = Vector3f(0, 0, 0),
                       const Quaternionf& rotation = Quaternionf::identity())
    {
        GameObject* go = Object::Produce<GameObject>();
        m_GameObjects.push_back(go);
        Transform* transform = Object::Produce<Transform>();
        go->AddComponentInternal(transform);
        transform->SetLocalPosition(position);
        transform->SetLocalRotation(rotation);
        go->Activate();
        core::string error;
        Camera* camera = static_cast<Camera*>(AddComponent(*go, "Camera", &error));
        EXPECT_NE(camera, nullptr) << error.c_str();
        return *camera;
    }
    // An object to destroy at the end.
    template <typename T> T* Make()
    {
        T* object = Object::Produce<T>();
        m_Objects.push_back(object);
        return object;
    }

    // Writes the description's files into the folder and names them for the persistent
    // manager; false with the writer's error.
    bool BuildFolder(const char* description, core::string& error)
    {
        return plenxtest::WriteDataFolderForTests(description, m_Folder, error);
    }

    plenxtest::FakeScreenManager* m_Screen = nullptr;
    std::vector<GameObject*> m_GameObjects;
    std::vector<Object*> m_Objects;
};
} // namespace cameratest
