/*
 * Implements the Camera component around one copiable settings block, m_State, which holds the
 * stored fields, the cached matrices and the render target. A camera joins a list of live cameras
 * in its constructor and leaves it in MainThreadCleanup, or else in the destructor. Most setters
 * write m_State and then call SetProjectionDirty or RefreshAspect. Changes to depth or target, and
 * loading, remove and re-add the camera with the render manager. Stereo queries combine the VR
 * device, the screen manager and the camera's own mode flags, and cache per-eye matrices in
 * m_State from const methods.
 */
#include "runtime/camera/Camera.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/camera/CameraShellHooks.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/graphics/CoreCameraValues.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/Shader.h"
#include "runtime/transform/Transform.h"

#include <cmath>
#include <cstring>

// Each identifier is flagged as a script message delivered only to enabled receivers;
// kOnWillRenderObject also carries the masked flag.
MessageIdentifier kPreCull("OnPreCull", MessageIdentifier::kScriptMessage | MessageIdentifier::kEnabledReceiversOnly);
MessageIdentifier kPreRender("OnPreRender",
                             MessageIdentifier::kScriptMessage | MessageIdentifier::kEnabledReceiversOnly);
MessageIdentifier kPostRender("OnPostRender",
                              MessageIdentifier::kScriptMessage | MessageIdentifier::kEnabledReceiversOnly);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", MessageIdentifier::kScriptMessage |
                                                                MessageIdentifier::kEnabledReceiversOnly |
                                                                MessageIdentifier::kMaskedMessage);

namespace
{
// Every live camera.
dynamic_array<Camera*>& AllCameras()
{
    // A function-local static, so the list exists before the first camera is constructed, whatever
    // the order of static initialisation.
    static dynamic_array<Camera*> s_AllCameras(kMemCamera);
    return s_AllCameras;
}

int TransparencySortModeOfSettings()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Without loaded graphics settings the sort mode falls back to 0, and the axis below falls
    // back to +Z (0, 0, 1).
    return settings != nullptr ? settings->GetTransparencySortMode() : 0;
}

Vector3f TransparencySortAxisOfSettings()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr ? settings->GetTransparencySortAxis() : Vector3f(0, 0, 1);
}

// Alpha is zero. The constructor and Reset share this value.
const ColorRGBAf kDefaultBackground(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
} // namespace

// ---- The copiable state ---------------------------------------------------------------------

Camera::CopiableState::CopiableState()
{
    // Every matrix starts as identity, and both dirty flags and every Implicit flag start set.
    m_WorldToCameraMatrix = Matrix4x4f::identity;
    m_ProjectionMatrix = Matrix4x4f::identity;
    m_WorldToClipMatrix = Matrix4x4f::identity;
    m_SkyboxProjectionMatrix = Matrix4x4f::identity;
    m_PreVRFieldOfView = 0.0f;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye] = Matrix4x4f::identity;
        m_StereoProjectionMatrices[eye] = Matrix4x4f::identity;
        m_StereoWorldToClipMatrices[eye] = Matrix4x4f::identity;
    }
    m_CullingMatrix = Matrix4x4f::identity;
    m_TargetColorBufferCount = 1;
    for (RenderTexture*& texture : m_TargetColorTextures)
        texture = nullptr;
    m_TargetDisplay = 0;
    m_TargetEye = kTargetEyeMaskBoth;
    // The viewport is zero-size here; Reset widens it to the full (0, 0, 1, 1) rect.
    m_NormalizedViewPortRect = Rectf(0, 0, 0, 0);
    // All 32 layers are culled-in, and the event mask is likewise all ones.
    m_CullingMask = BitField(0xFFFFFFFFu);
    m_EventMask = 0xFFFFFFFFu;
    m_Velocity = Vector3f(0, 0, 0);
    m_LastPosition = Vector3f(0, 0, 0);
    for (float& distance : m_LayerCullDistances)
        distance = 0.0f;
    m_Aspect = 1.0f;
    m_OpaqueSortMode = 0;
    // The sort mode and axis follow the graphics settings as they are when the state is built.
    m_TransparencySortMode = TransparencySortModeOfSettings();
    m_TransparencySortAxis = TransparencySortAxisOfSettings();
    m_ImplicitTransparencySortSettings = true;
    m_DepthTextureMode = 0;
    m_DirtyProjectionMatrix = true;
    m_DirtySkyboxProjectionMatrix = true;
    m_ImplicitWorldToCameraMatrix = true;
    m_ImplicitProjectionMatrix = true;
    m_ImplicitSkyboxProjectionMatrix = true;
    m_StereoViewMatrixMode = 0;
    m_ImplicitStereoProjectionMatrices = true;
    m_ImplicitCullingMatrix = true;
    m_ImplicitAspect = true;
    m_OcclusionCulling = true;
    m_LayerCullSpherical = false;
    m_HDR = true;
    m_UsingHDR = false;
    m_AllowMSAA = true;
    m_AllowDynamicResolution = false;
    m_ForceIntoRT = false;
    m_ClearStencilAfterLightingPass = false;
    m_StereoSeparation = 0.022f;
    m_StereoConvergence = 10.0f;
    m_CameraType = kCameraTypeGame;
    m_Scene = nullptr;
    // The fields the constructor may leave to Reset take their Reset values at once.
    m_FieldOfView = 60.0f;
    m_ClearFlags = kSkybox;
    m_BackGroundColor = kDefaultBackground;
    m_Depth = 0.0f;
    m_OrthographicSize = 5.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUseGraphicsSettings;
    m_Orthographic = false;
}

// Restores the user-facing settings only. Matrices, most Implicit flags, the culling and event
// masks, layer cull distances and the target buffers keep their values.
void Camera::CopiableState::Reset()
{
    m_NormalizedViewPortRect = Rectf(0, 0, 1, 1);
    m_BackGroundColor = kDefaultBackground;
    m_Depth = 0.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUseGraphicsSettings;
    m_Aspect = 1.0f;
    m_Orthographic = false;
    m_HDR = true;
    m_AllowMSAA = true;
    m_ForceIntoRT = false;
    m_OpaqueSortMode = 0;
    m_TransparencySortMode = TransparencySortModeOfSettings();
    m_TransparencySortAxis = TransparencySortAxisOfSettings();
    m_ImplicitTransparencySortSettings = true;
    m_OrthographicSize = 5.0f;
    m_FieldOfView = 60.0f;
    m_PreVRFieldOfView = 0.0f;
    m_ClearFlags = kSkybox;
    m_DirtyProjectionMatrix = true;
    m_DirtySkyboxProjectionMatrix = true;
    m_TargetDisplay = 0;
    m_TargetEye = kTargetEyeMaskBoth;
    m_Scene = nullptr;
}

// ---- Lifecycle --------------------------------------------------------------------------------

Camera::Camera(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_RenderPlaneCallbacks(label), m_PreviousViewProjectionMatrix(Matrix4x4f::identity),
      m_LastUsedViewProjectionMatrix(Matrix4x4f::identity), m_NonJitteredProjectionMatrix(Matrix4x4f::identity)
{
    // Per-eye history matrices live outside m_State, so CopyFrom and Reset leave them untouched.
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoPreviousViewProjectionMatrices[eye] = Matrix4x4f::identity;
        m_StereoLastUsedViewProjectionMatrices[eye] = Matrix4x4f::identity;
        m_StereoNonJitteredProjectionMatrices[eye] = Matrix4x4f::identity;
    }
    // Each camera is added here exactly once, enabled or not, so the list covers every constructed
    // camera and not only those in the render manager.
    AllCameras().push_back(this);
}

Camera::~Camera()
{
    // A camera that never reached its main-thread clean-up (destroyed while its class was
    // never initialised, in tests) leaves the list here.
    dynamic_array<Camera*>& all = AllCameras();
    // Swap-with-last removal takes constant time and does not keep the list's order. The loop can
    // stop at the first match because each camera is added once.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == this)
        {
            all[i] = all.back();
            all.pop_back();
            break;
        }
}

void Camera::InitializeClass()
{
    // Lets data stored under the field name "is ortho graphic" load into "orthographic".
    RegisterAllowNameConversion("Camera", "is ortho graphic", "orthographic");
}

const dynamic_array<Camera*>& Camera::GetAllCameras()
{
    return AllCameras();
}

void Camera::Reset()
{
    Super::Reset();
    // The base component resets first, then the copiable state.
    m_State.Reset();
}

void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    // The rendering path is clamped to -1..3; for example, a loaded 7 becomes 3 and -4 becomes -1.
    if (m_State.m_RenderingPath < -1)
        m_State.m_RenderingPath = -1;
    else if (m_State.m_RenderingPath > 3)
        m_State.m_RenderingPath = 3;
    // An out-of-range clear flag becomes solid colour, not the skybox default.
    if (m_State.m_ClearFlags < kSkybox || m_State.m_ClearFlags > kDontClear)
        m_State.m_ClearFlags = kSolidColor;
    // Only a perspective camera gets the 0.01 minimum near plane; an orthographic one may keep a
    // zero or negative near plane.
    if (!m_State.m_Orthographic && m_State.m_NearClip < 0.01f)
        m_State.m_NearClip = 0.01f;
    // Far is kept at least 0.01 beyond near; for example, near 0.3 with far 0.2 gives far 0.31.
    if (m_State.m_FarClip < m_State.m_NearClip + 0.01f)
        m_State.m_FarClip = m_State.m_NearClip + 0.01f;
}

void Camera::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // When the low bit of the load mode is clear and the camera is already registered, it is
    // removed and re-added so its registration reflects the freshly loaded values.
    if ((mode & 1) == 0 && IsAddedToManager())
    {
        RenderManager::RemoveCamera(this);
        RenderManager::AddCamera(this);
    }
    // Cloned cameras hand the image effects of their game object's scripts to their render
    // loop; there are neither render loops nor script image effects yet.
    IVRDevice* vr = GetIVRDevice();
    // The VR reference transform is inserted only for a camera that currently renders in stereo.
    if (vr != nullptr && GetStereoEnabled())
        vr->InsertCameraReferenceTransform(*this);
    // Loaded values may change both projection and aspect, so both are refreshed.
    SetProjectionDirty();
    RefreshAspect();
}

void Camera::AddToManager()
{
    // After registering, the aspect is recomputed. The position history restarts at the
    // transform's current position, or the origin without a transform, with zero velocity, and the
    // previous view-projection matrix is reinitialised.
    RenderManager::AddCamera(this);
    RefreshAspect();
    const GameObject* go = GetGameObjectPtr();
    const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    m_State.m_LastPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    m_State.m_Velocity = Vector3f(0, 0, 0);
    InitializePreviousViewProjectionMatrix();
}

void Camera::RemoveFromManager()
{
    // Intermediate renderers keyed by this camera's instance ID are cleared before it leaves the
    // render manager.
    ClearCameraIntermediateRenderers(GetInstanceID());
    RenderManager::RemoveCamera(this);
}

void Camera::MainThreadCleanup()
{
    // Depth textures are released first. Then every LOD group manager collected for this camera's
    // culling mask and ID drops its per-camera data; null entries are skipped.
    CleanupAfterRendering(nullptr);
    CoreCameraValues values;
    values.cullingMask = GetCullingMask();
    values.cameraInstanceID = GetInstanceID();
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    LODGroupManager::CollectAllLODGroupManagers(values, managers, false);
    for (LODGroupManager* manager : managers)
        if (manager != nullptr)
            manager->DestroyCameraLODData(GetInstanceID());
    // Leaving the list here means the destructor's search later finds nothing.
    dynamic_array<Camera*>& all = AllCameras();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == this)
        {
            all[i] = all.back();
            all.pop_back();
            break;
        }
    // An instance ID of 0 has no intermediate renderers to remove.
    if (GetInstanceID() != 0)
        RemoveCameraIntermediateRenderers(GetInstanceID());
    Super::MainThreadCleanup();
}

void Camera::CleanupAfterRendering(const CullResults*)
{
    // The depth textures go back to the temporary-texture pool; the command buffers, the
    // render loop and the shadow-map cache that also end a render arrive with the frame.
    m_DepthTexture = nullptr;
    m_DepthNormalsTexture = nullptr;
}

void Camera::WindowSizeHasChanged()
{
    // A window resize changes the camera rect, so the implicit aspect is recomputed and the
    // projection marked dirty.
    RefreshAspect();
}

void Camera::CopyFrom(const Camera& other)
{
    const GameObject* go = GetGameObjectPtr();
    const GameObject* otherGO = other.GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    const Transform* otherTransform = otherGO != nullptr ? otherGO->QueryTransform() : nullptr;
    // Scale, position and rotation are copied only when both objects have transforms.
    if (transform != nullptr && otherTransform != nullptr)
    {
        transform->SetLocalScale(otherTransform->GetLocalScale());
        transform->SetPosition(otherTransform->GetPosition());
        Quaternionf rotation = otherTransform->GetRotation();
        // The rotation is normalised before it is set; for example, (0, 0, 0, 2) has length 2 and
        // becomes (0, 0, 0, 1). A zero-length quaternion is passed on unchanged.
        const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                       rotation.w * rotation.w);
        if (length > 0.0f)
            rotation = Quaternionf(rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length);
        transform->SetRotation(rotation);
    }
    if (go != nullptr && otherGO != nullptr)
        GetGameObject().SetLayer(otherGO->GetLayer());
    // m_State is copied whole, so the target texture and buffers, replacement shader, scene and
    // cached matrices follow the other camera. Callbacks and history matrices held outside m_State
    // stay as they were.
    m_State = other.m_State;
}

// ---- Settings ---------------------------------------------------------------------------------

void Camera::SetDepth(float depth)
{
    m_State.m_Depth = depth;
    const GameObject* go = GetGameObjectPtr();
    // The camera re-registers only when its object is active and it is enabled. The remove/add
    // pair also reruns AddToManager's aspect refresh and position-history reset.
    if (go != nullptr && go->IsActive() && GetEnabled())
    {
        RemoveFromManager();
        AddToManager();
    }
}

void Camera::SetFov(float fov)
{
    // While the VR field of view applies, the call only warns and leaves the stored value as it
    // was.
    if (ShouldUseVRFieldOfView())
    {
        DebugStringToFile("Cannot set field of view on this camera while VR is enabled.", 0, __FILE__, __LINE__,
                          kLogFlagScriptingWarning, GetInstanceID());
        return;
    }
    m_State.m_FieldOfView = fov;
    SetProjectionDirty();
}

void Camera::ResetFieldOfView()
{
    // Unlike SetFov, this skips the VR override check.
    m_State.m_FieldOfView = 60.0f;
}

bool Camera::ShouldUseVRFieldOfView() const
{
    const IVRDevice* vr = GetIVRDevice();
    // The override needs a device that overrides the field of view and a camera rendering in
    // stereo. It then applies to game cameras while the world plays, and always to VR cameras.
    if (vr == nullptr || !vr->GetOverrideFieldOfView() || !GetStereoEnabled())
        return false;
    return (IsWorldPlaying() && m_State.m_CameraType == kCameraTypeGame) || m_State.m_CameraType == kCameraTypeVR;
}

void Camera::RestoreFovToPreVRModeValue()
{
    // A value within 1e-6 of zero means no pre-VR value was stored. The restore goes through
    // SetFov, so while the override still applies it only warns; the stored value is cleared
    // either way.
    if (std::fabs(m_State.m_PreVRFieldOfView) > 0.000001f)
        SetFov(m_State.m_PreVRFieldOfView);
    m_State.m_PreVRFieldOfView = 0.0f;
}

void Camera::SetNear(float nearClip)
{
    m_State.m_NearClip = nearClip;
    SetProjectionDirty();
}

void Camera::SetFar(float farClip)
{
    m_State.m_FarClip = farClip;
    SetProjectionDirty();
}

void Camera::SetOrthographicSize(float size)
{
    m_State.m_OrthographicSize = size;
    SetProjectionDirty();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_State.m_Orthographic = orthographic;
    SetProjectionDirty();
}

void Camera::SetTargetDisplay(int display)
{
    m_State.m_TargetDisplay = display;
    RefreshAspect();
}

bool Camera::IsTargetDisplayActive() const
{
    return IsCameraDisplayActive(m_State.m_TargetDisplay);
}

void Camera::SetStereoTargetEye(int mask)
{
    // An unchanged mask returns early, so the device does not receive a repeated insert.
    if (m_State.m_TargetEye == mask)
        return;
    m_State.m_TargetEye = mask;
    if (IVRDevice* vr = GetIVRDevice())
    {
        // The none mask removes the camera's reference transform; any other mask inserts it.
        if (mask != kTargetEyeMaskNone)
            vr->InsertCameraReferenceTransform(*this);
        else
            vr->RemoveCameraReferenceTransform(*this);
    }
}

void Camera::SetLayerCullDistances(const float distances[32])
{
    // Copies exactly 32 floats, one per layer, so the caller's array must hold at least 32.
    std::memcpy(m_State.m_LayerCullDistances, distances, sizeof(m_State.m_LayerCullDistances));
}

void Camera::SetReplacementShader(Shader* shader, const core::string& tag)
{
    m_State.m_ReplacementShader = PPtr<Shader>(shader);
    m_State.m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
    m_State.m_ReplacementShader = PPtr<Shader>();
    // Clearing both the shader reference and the tag returns the camera to its own shaders.
    m_State.m_ReplacementTag.clear();
}

CameraTemporarySettings Camera::GetTemporarySettings() const
{
    // Only these four values make up the snapshot. Setting it back also marks the projection
    // dirty, because field of view and aspect feed it.
    CameraTemporarySettings settings;
    settings.renderingPath = m_State.m_RenderingPath;
    settings.fieldOfView = m_State.m_FieldOfView;
    settings.aspect = m_State.m_Aspect;
    settings.implicitAspect = m_State.m_ImplicitAspect;
    return settings;
}

void Camera::SetTemporarySettings(const CameraTemporarySettings& settings)
{
    m_State.m_RenderingPath = settings.renderingPath;
    m_State.m_FieldOfView = settings.fieldOfView;
    m_State.m_Aspect = settings.aspect;
    m_State.m_ImplicitAspect = settings.implicitAspect;
    SetProjectionDirty();
}

void Camera::RefreshAspect()
{
    // With an implicit aspect, the rect's width over height is used; for example, 1920 by 1080
    // gives about 1.778, and a zero height gives 1. An explicit aspect is kept, but the projection
    // is still marked dirty.
    if (m_State.m_ImplicitAspect)
    {
        const Rectf rect = GetCameraRect(true, true);
        m_State.m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    }
    SetProjectionDirty();
}

// ---- The target -------------------------------------------------------------------------------

RenderTexture* Camera::GetTargetTexture() const
{
    return m_State.m_TargetTexture;
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    // A plain texture target is stored as one empty colour handle and an empty depth handle.
    const RenderSurfaceHandle none;
    SetTargetTextureBuffers(texture, 1, &none, none, nullptr);
}

void Camera::SetTargetBuffers(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                              RenderTexture* const* colorTextures)
{
    SetTargetTextureBuffers(nullptr, count, colors, depth, colorTextures);
}

void Camera::SetTargetTextureBuffers(RenderTexture* texture, int count, const RenderSurfaceHandle* colors,
                                     RenderSurfaceHandle depth, RenderTexture* const* colorTextures)
{
    // The count is clamped to 1..kMaxSupportedRenderTargets; colors must hold at least the clamped
    // count.
    if (count < 1)
        count = 1;
    else if (count > kMaxSupportedRenderTargets)
        count = kMaxSupportedRenderTargets;
    const int textureID = texture != nullptr ? texture->GetInstanceID() : 0;
    // For the same texture, a non-null texture returns at once. With no texture on either side,
    // the call returns only when the count, depth and every colour handle match. Switching from
    // one texture to another always proceeds.
    if (textureID == m_State.m_TargetTexture.GetInstanceID())
    {
        if (texture != nullptr)
            return;
        bool same = count == m_State.m_TargetColorBufferCount && depth == m_State.m_TargetDepthBuffer;
        for (int i = 0; same && i < count; ++i)
            same = colors[i] == m_State.m_TargetColorBuffers[i];
        if (same)
            return;
    }
    m_State.m_TargetTexture = PPtr<RenderTexture>(texture);
    m_CurrentTargetTexture = texture;
    // Every slot is rewritten. Slots past the count get empty handles and null textures, so stale
    // buffers from an earlier, larger count do not remain.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
    {
        m_State.m_TargetColorBuffers[i] = i < count ? colors[i] : RenderSurfaceHandle();
        m_State.m_TargetColorTextures[i] = i < count && colorTextures != nullptr ? colorTextures[i] : nullptr;
    }
    m_State.m_TargetColorBufferCount = count;
    m_State.m_TargetDepthBuffer = depth;
    // The target size changes the camera rect, so the aspect is refreshed.
    RefreshAspect();
    // The camera moves between the render manager's on-screen and off-screen cameras; the
    // current stack of a camera's frame takes a target changed during the render once the
    // frame lands.
    if (IsAddedToManager())
    {
        RenderManager::RemoveCamera(this);
        RenderManager::AddCamera(this);
    }
}

// ---- Stereo -----------------------------------------------------------------------------------

bool Camera::GetStereoEnabled() const
{
    const IVRDevice* vr = GetIVRDevice();
    const ScreenManager* screen = GetScreenManagerPtr();
    // Stereo needs an active VR device with a target eye, or a stereoscopic screen.
    const bool device = (vr != nullptr && vr->GetActive() && m_State.m_TargetEye != kTargetEyeMaskNone) ||
                        (screen != nullptr && screen->IsStereoscopic());
    if (!device)
        return false;
    // Given such a device, stereo applies to a VR camera outside world play this frame, to a
    // camera without a target texture, or to one that is rendering multi-eye.
    return (!IsCameraWorldPlayingThisFrame() && m_State.m_CameraType == kCameraTypeVR) ||
           GetTargetTexture() == nullptr || m_IsRenderingMultiEye;
}

bool Camera::UsesStereoRenderTarget() const
{
    const IVRDevice* vr = GetIVRDevice();
    return GetStereoEnabled() && vr != nullptr && vr->IsSinglePassStereoAllowed();
}

bool Camera::GetStereoSingleCullEnabled() const
{
    // Single culling is off under explicit view matrices (mode 1). It is also off under explicit
    // projections unless both eyes have non-jittered projections.
    if (!GetStereoEnabled() || m_State.m_StereoViewMatrixMode == 1)
        return false;
    if (!m_State.m_ImplicitStereoProjectionMatrices &&
        !(m_HasStereoNonJitteredProjectionMatrix[0] && m_HasStereoNonJitteredProjectionMatrix[1]))
        return false;
    return m_State.m_TargetEye == kTargetEyeMaskBoth || UsesStereoRenderTarget();
}

float Camera::GetStereoSeparation() const
{
    const IVRDevice* vr = GetIVRDevice();
    // The device's separation override is ignored while explicit view matrices are set.
    if (m_State.m_StereoViewMatrixMode != 1 && vr != nullptr && vr->GetOverrideStereoSeparation())
        return vr->GetStereoSeparation();
    return m_State.m_StereoSeparation;
}

const Matrix4x4f& Camera::GetStereoViewMatrix(StereoscopicEye eye) const
{
    // In mode 0 with stereo on, the cached matrix is refreshed from the device on every call;
    // otherwise the last stored matrix is returned.
    if (m_State.m_StereoViewMatrixMode == 0 && GetStereoEnabled())
        if (const IVRDevice* vr = GetIVRDevice())
            m_State.m_StereoViewMatrices[eye] = vr->GetViewMatrix(*this, eye);
    return m_State.m_StereoViewMatrices[eye];
}

const Matrix4x4f& Camera::GetStereoProjectionMatrix(StereoscopicEye eye) const
{
    // While the projections are implicit and stereo is on, each call refreshes from the device; an
    // explicit matrix set by SetStereoProjectionMatrix is returned as stored.
    if (m_State.m_ImplicitStereoProjectionMatrices && GetStereoEnabled())
        if (const IVRDevice* vr = GetIVRDevice())
            m_State.m_StereoProjectionMatrices[eye] = vr->GetProjectionMatrix(*this, eye);
    return m_State.m_StereoProjectionMatrices[eye];
}

const Matrix4x4f& Camera::GetStereoWorldToClipMatrix(StereoscopicEye eye) const
{
    // Recomputed on every call as projection times view, so it reflects any refresh the two
    // getters just made.
    m_State.m_StereoWorldToClipMatrices[eye] = GetStereoProjectionMatrix(eye) * GetStereoViewMatrix(eye);
    return m_State.m_StereoWorldToClipMatrices[eye];
}

void Camera::SetStereoViewMatrix(StereoscopicEye eye, const Matrix4x4f& matrix)
{
    m_State.m_StereoViewMatrices[eye] = matrix;
    // Setting one eye switches both eyes to mode 1, which stops the device refresh for the other
    // eye too.
    m_State.m_StereoViewMatrixMode = 1;
}

void Camera::SetStereoViewMatricesAndMode(const Matrix4x4f& left, const Matrix4x4f& right, int mode)
{
    m_State.m_StereoViewMatrices[0] = left;
    m_State.m_StereoViewMatrices[1] = right;
    m_State.m_StereoViewMatrixMode = mode;
}

void Camera::ResetStereoViewMatrices()
{
    // The old matrices stay in place until the next getter call refreshes them from the device.
    m_State.m_StereoViewMatrixMode = 0;
}

void Camera::SetStereoProjectionMatrix(StereoscopicEye eye, const Matrix4x4f& matrix)
{
    m_State.m_StereoProjectionMatrices[eye] = matrix;
    // Setting one eye makes both eyes' projections explicit.
    m_State.m_ImplicitStereoProjectionMatrices = false;
}

void Camera::ResetStereoProjectionMatrices()
{
    m_State.m_ImplicitStereoProjectionMatrices = true;
}

void Camera::SaveMatrixState(MatrixState& state) const
{
    // Only the mono matrices and their Implicit flags are captured; the stereo and culling
    // matrices are not.
    state.worldToCamera = m_State.m_WorldToCameraMatrix;
    state.projection = m_State.m_ProjectionMatrix;
    state.skyboxProjection = m_State.m_SkyboxProjectionMatrix;
    state.implicitWorldToCamera = m_State.m_ImplicitWorldToCameraMatrix;
    state.implicitProjection = m_State.m_ImplicitProjectionMatrix;
    state.implicitSkyboxProjection = m_State.m_ImplicitSkyboxProjectionMatrix;
}

void Camera::RestoreMatrixState(const MatrixState& state)
{
    m_State.m_WorldToCameraMatrix = state.worldToCamera;
    m_State.m_ProjectionMatrix = state.projection;
    m_State.m_SkyboxProjectionMatrix = state.skyboxProjection;
    m_State.m_ImplicitWorldToCameraMatrix = state.implicitWorldToCamera;
    m_State.m_ImplicitProjectionMatrix = state.implicitProjection;
    m_State.m_ImplicitSkyboxProjectionMatrix = state.implicitSkyboxProjection;
    // The projection is marked dirty after a restore so the restored matrices and flags take
    // effect.
    SetProjectionDirty();
}

// ---- Render-plane callbacks -------------------------------------------------------------------

void Camera::AddRenderPlaneCallback(RenderPlaneCallback callback, void* userData, int plane)
{
    // A null callback is ignored, and an entry equal to one already present (same callback, user
    // data and plane) is not added twice.
    if (callback == nullptr)
        return;
    const RenderPlaneCallbackItem item{callback, userData, plane};
    for (const RenderPlaneCallbackItem& present : m_RenderPlaneCallbacks)
        if (present == item)
            return;
    m_RenderPlaneCallbacks.push_back(item);
}

void Camera::RemoveRenderPlaneCallback(RenderPlaneCallback callback, void* userData, int plane)
{
    const RenderPlaneCallbackItem item{callback, userData, plane};
    for (std::size_t i = 0; i < m_RenderPlaneCallbacks.size(); ++i)
        if (m_RenderPlaneCallbacks[i] == item)
        {
            // Erase keeps the order of the remaining callbacks, and only the first match is
            // removed.
            m_RenderPlaneCallbacks.erase(m_RenderPlaneCallbacks.begin() + i);
            return;
        }
}

void Camera::InvokeRenderPlaneCallbacks(int plane)
{
    for (std::size_t i = 0; i < m_RenderPlaneCallbacks.size(); ++i)
    {
        // The entry is copied before the call, and the size is re-read on each pass.
        const RenderPlaneCallbackItem item = m_RenderPlaneCallbacks[i];
        if (item.plane == plane)
            item.callback(*this, item.userData);
    }
}

// ---- The stored form --------------------------------------------------------------------------

template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    // The base class transfers first; the fields below follow version 2 in this fixed order.
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Clear flags pass through an unsigned 32-bit value, so they are stored as uint32 and written
    // back only when reading.
    std::uint32_t clearFlags = static_cast<std::uint32_t>(m_State.m_ClearFlags);
    transfer.Transfer(clearFlags, "m_ClearFlags");
    if (transfer.IsReading())
        m_State.m_ClearFlags = static_cast<std::int32_t>(clearFlags);
    transfer.Transfer(m_State.m_BackGroundColor, "m_BackGroundColor");
    transfer.Transfer(m_State.m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    // The stored names, spaces included, are the keys that data is read by. Renaming one needs a
    // name conversion like the one in InitializeClass.
    transfer.Transfer(m_State.m_NearClip, "near clip plane");
    transfer.Transfer(m_State.m_FarClip, "far clip plane");
    transfer.Transfer(m_State.m_FieldOfView, "field of view");
    transfer.Transfer(m_State.m_Orthographic, "orthographic");
    // Alignment follows each run of bools so the next float starts on an aligned boundary.
    transfer.Align();
    transfer.Transfer(m_State.m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_State.m_Depth, "m_Depth");
    transfer.Transfer(m_State.m_CullingMask, "m_CullingMask");
    // The fields passed kCompareBitwiseMeta carry that flag into the stored form; the others are
    // transferred plainly.
    transfer.Transfer(m_State.m_RenderingPath, "m_RenderingPath", kCompareBitwiseMeta);
    transfer.Transfer(m_State.m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_State.m_TargetDisplay, "m_TargetDisplay", kCompareBitwiseMeta);
    transfer.Transfer(m_State.m_TargetEye, "m_TargetEye");
    transfer.Transfer(m_State.m_HDR, "m_HDR");
    transfer.Transfer(m_State.m_AllowMSAA, "m_AllowMSAA");
    transfer.Transfer(m_State.m_AllowDynamicResolution, "m_AllowDynamicResolution", kCompareBitwiseMeta);
    transfer.Transfer(m_State.m_ForceIntoRT, "m_ForceIntoRT");
    transfer.Transfer(m_State.m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_State.m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_State.m_StereoSeparation, "m_StereoSeparation");
}

PLX_IMPLEMENT_SERIALIZE(Camera)
PLX_IMPLEMENT_CLASS(Camera, 20, kClassIsSealed)
