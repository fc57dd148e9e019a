#pragma once
// The camera: the component that owns everything one viewpoint needs to be culled and drawn:
// its projection settings, its viewport on its target, its clear mode, its target (the
// back buffer, a render texture or explicit colour and depth surfaces), stereo settings,
// culling options and the matrices derived from all of these.
//
// Its state falls in two blocks. CopiableState is what CopyFrom copies in one piece; the
// rest is per-instance working state. Matrices are implicit (derived from the settings and
// the transform, refreshed when read) or explicit (set by a script or by the stereo and
// pipeline set-ups) until reset; getters may therefore write the cached matrices of a
// logically const camera. Camera space looks down negative z; projections map depth to clip
// -1 to 1 and are converted to a device's convention only by the device.
//
// Screen coordinates are pixels from the bottom left of the target; viewport coordinates are
// 0 to 1 over the camera's pixel rectangle; the z of both is a distance in front of the
// camera in world units.
//
// Every live camera is in AllCameras, enabled or not; an enabled camera on an active game
// object is also registered with the render manager. Main thread only: the getters write
// caches, so two threads must never read one camera's matrices at once (culling jobs get
// copies).

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/geometry/Plane.h"
#include "runtime/geometry/Ray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/BitField.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/transform/Rectf.h"

#include <cstdint>

class MessageIdentifier;
class PlenxScene;
class RenderTexture;
class Shader;
namespace Umbra
{
class DebugRenderer;
class Tome;
}
struct CullingParameters;
struct CullResults;
struct CameraCullingParameters;

// A camera's settings that the standalone render changes for one render and restores.
struct CameraTemporarySettings
{
    std::int32_t renderingPath = -1;
    float fieldOfView = 60.0f;
    float aspect = 1.0f;
    bool implicitAspect = true;
};

class Camera : public Behaviour
{
    PLX_DECLARE_OBJECT(Camera, Behaviour)
    PLX_DECLARE_SERIALIZE()

    enum ClearMode : std::int32_t
    {
        kSkybox = 1,
        kSolidColor = 2,
        kDepthOnly = 3,
        kDontClear = 4,
    };
    // -1: the graphics settings' path of the active tier; 2 and 3 are the two deferred paths.
    enum RenderingPath : std::int32_t
    {
        kRenderPathUseGraphicsSettings = -1,
        kRenderPathVertexLit = 0,
        kRenderPathForward = 1,
        kRenderPathPrePass = 2,
        kRenderPathDeferred = 3,
    };
    enum CameraType : std::int32_t
    {
        kCameraTypeGame = 1,
        kCameraTypeSceneView = 2,
        kCameraTypePreview = 4,
        kCameraTypeVR = 8,
        kCameraTypeReflection = 16,
    };
    enum DepthTextureMode : std::uint32_t
    {
        kDepthTexDepthBit = 1,
        kDepthTexDepthNormalsBit = 2,
        kDepthTexMotionVectorsBit = 4,
    };

    typedef void (*RenderPlaneCallback)(Camera& camera, void* userData);
    struct RenderPlaneCallbackItem
    {
        RenderPlaneCallback callback = nullptr;
        void* userData = nullptr;
        std::int32_t plane = 0;
        bool operator==(const RenderPlaneCallbackItem& o) const
        {
            return callback == o.callback && userData == o.userData && plane == o.plane;
        }
    };

    // The matrices a stereo or pipeline set-up replaces for a while and puts back.
    struct MatrixState
    {
        Matrix4x4f worldToCamera;
        Matrix4x4f projection;
        Matrix4x4f skyboxProjection;
        bool implicitWorldToCamera;
        bool implicitProjection;
        bool implicitSkyboxProjection;
    };

    // Everything CopyFrom copies. A stand-alone block starts as a new camera does; Reset
    // writes the values of Camera::Reset.
    struct CopiableState
    {
        CopiableState();
        void Reset();

        Matrix4x4f m_WorldToCameraMatrix;
        Matrix4x4f m_ProjectionMatrix;
        Matrix4x4f m_WorldToClipMatrix;
        Matrix4x4f m_SkyboxProjectionMatrix;
        float m_FieldOfView;
        float m_PreVRFieldOfView;
        Matrix4x4f m_StereoViewMatrices[2];
        Matrix4x4f m_StereoProjectionMatrices[2];
        Matrix4x4f m_StereoWorldToClipMatrices[2];
        Matrix4x4f m_CullingMatrix;
        PPtr<RenderTexture> m_TargetTexture;
        RenderSurfaceHandle m_TargetColorBuffers[kMaxSupportedRenderTargets];
        std::int32_t m_TargetColorBufferCount;
        RenderSurfaceHandle m_TargetDepthBuffer;
        RenderTexture* m_TargetColorTextures[kMaxSupportedRenderTargets];
        std::int32_t m_TargetDisplay;
        std::int32_t m_TargetEye;
        PPtr<Shader> m_ReplacementShader;
        core::string m_ReplacementTag;
        std::int32_t m_ClearFlags;
        ColorRGBAf m_BackGroundColor;
        Rectf m_NormalizedViewPortRect;
        BitField m_CullingMask;
        std::uint32_t m_EventMask;
        float m_Depth;
        Vector3f m_Velocity;
        Vector3f m_LastPosition;
        float m_OrthographicSize;
        float m_NearClip;
        float m_FarClip;
        std::int32_t m_RenderingPath;
        float m_LayerCullDistances[32];
        float m_Aspect;
        std::int32_t m_OpaqueSortMode;
        std::int32_t m_TransparencySortMode;
        Vector3f m_TransparencySortAxis;
        bool m_ImplicitTransparencySortSettings;
        std::uint32_t m_DepthTextureMode;
        bool m_DirtyProjectionMatrix;
        bool m_DirtySkyboxProjectionMatrix;
        bool m_ImplicitWorldToCameraMatrix;
        bool m_ImplicitProjectionMatrix;
        bool m_ImplicitSkyboxProjectionMatrix;
        std::int32_t m_StereoViewMatrixMode;
        bool m_ImplicitStereoProjectionMatrices;
        bool m_ImplicitCullingMatrix;
        bool m_ImplicitAspect;
        bool m_Orthographic;
        bool m_OcclusionCulling;
        bool m_LayerCullSpherical;
        bool m_HDR;
        bool m_UsingHDR;
        bool m_AllowMSAA;
        bool m_AllowDynamicResolution;
        bool m_ForceIntoRT;
        bool m_ClearStencilAfterLightingPass;
        float m_StereoSeparation;
        float m_StereoConvergence;
        std::int32_t m_CameraType;
        PlenxScene* m_Scene;
    };

    Camera(MemLabelId label, ObjectCreationMode mode);
    ~Camera() override;

    // Registers the stored name "is ortho graphic" as an older name of "orthographic".
    static void InitializeClass();
    static void CleanupClass() {}

    // Every live camera, in creation order except for removals (the last one takes the
    // removed camera's place).
    static const dynamic_array<Camera*>& GetAllCameras();

    // ---- Lifecycle (Camera.cpp) ------------------------------------------------------------
    void Reset() override;
    // Rendering path into -1..3; unknown clear modes become a solid-colour clear (which clears
    // colour, depth and stencil, as any unknown mode would); a perspective near plane of at
    // least 0.01; a far plane at least 0.01 beyond the near one.
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void MainThreadCleanup() override;
    // Ends one render of the camera (the results' lights, when given, clean up too).
    void CleanupAfterRendering(const CullResults* results);
    // The aspect follows a new screen size.
    void WindowSizeHasChanged();
    // The other camera's transform (scale, position, normalised rotation), layer and whole
    // copiable state.
    void CopyFrom(const Camera& other);

    // ---- Settings (Camera.cpp) ---------------------------------------------------------------
    float GetDepth() const { return m_State.m_Depth; }
    // Re-registers an enabled camera on an active game object at its new depth.
    void SetDepth(float depth);
    // The camera's own field of view (GetFov answers the VR device's while it drives the camera).
    float GetFieldOfViewSetting() const { return m_State.m_FieldOfView; }
    // Refused with a warning while a VR device overrides the field of view.
    void SetFov(float fov);
    // 60 without marking the projection dirty: it follows at the next change that does.
    void ResetFieldOfView();
    bool ShouldUseVRFieldOfView() const;
    void RestoreFovToPreVRModeValue();
    float GetPreVRFieldOfView() const { return m_State.m_PreVRFieldOfView; }
    float GetNear() const { return m_State.m_NearClip; }
    void SetNear(float nearClip);
    float GetFar() const { return m_State.m_FarClip; }
    void SetFar(float farClip);
    float GetOrthographicSize() const { return m_State.m_OrthographicSize; }
    void SetOrthographicSize(float size);
    bool GetOrthographic() const { return m_State.m_Orthographic; }
    void SetOrthographic(bool orthographic);
    const ColorRGBAf& GetBackgroundColor() const { return m_State.m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_State.m_BackGroundColor = color; }
    int GetClearFlags() const { return m_State.m_ClearFlags; }
    void SetClearFlags(int flags) { m_State.m_ClearFlags = flags; }
    std::uint32_t GetCullingMask() const { return m_State.m_CullingMask.m_Bits; }
    void SetCullingMask(std::uint32_t mask) { m_State.m_CullingMask.m_Bits = mask; }
    std::uint32_t GetEventMask() const { return m_State.m_EventMask; }
    void SetEventMask(std::uint32_t mask) { m_State.m_EventMask = mask; }
    int GetTargetDisplay() const { return m_State.m_TargetDisplay; }
    void SetTargetDisplay(int display);
    // Whether the target display is active: display 0 always is, a negative index never.
    bool IsTargetDisplayActive() const;
    int GetStereoTargetEye() const { return m_State.m_TargetEye; }
    void SetStereoTargetEye(int mask);
    int GetRenderingPath() const { return m_State.m_RenderingPath; }
    void SetRenderingPath(int path) { m_State.m_RenderingPath = path; }
    bool GetHDR() const { return m_State.m_HDR; }
    bool GetAllowMSAA() const { return m_State.m_AllowMSAA; }
    bool GetAllowDynamicResolution() const { return m_State.m_AllowDynamicResolution; }
    void SetAllowDynamicResolution(bool allow) { m_State.m_AllowDynamicResolution = allow; }
    bool GetForceIntoRT() const { return m_State.m_ForceIntoRT; }
    bool GetUseOcclusionCulling() const { return m_State.m_OcclusionCulling; }
    float GetStereoSeparationSetting() const { return m_State.m_StereoSeparation; }
    float GetStereoConvergence() const { return m_State.m_StereoConvergence; }
    int GetCameraType() const { return m_State.m_CameraType; }
    void SetCameraType(int type) { m_State.m_CameraType = type; }
    std::uint32_t GetDepthTextureMode() const { return m_State.m_DepthTextureMode; }
    int GetOpaqueSortMode() const { return m_State.m_OpaqueSortMode; }
    int GetTransparencySortMode() const { return m_State.m_TransparencySortMode; }
    const Vector3f& GetTransparencySortAxis() const { return m_State.m_TransparencySortAxis; }
    const float* GetLayerCullDistances() const { return m_State.m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    bool GetLayerCullSpherical() const { return m_State.m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool spherical) { m_State.m_LayerCullSpherical = spherical; }
    const Vector3f& GetVelocity() const { return m_State.m_Velocity; }
    PlenxScene* GetScene() const { return m_State.m_Scene; }
    void SetScene(PlenxScene* scene) { m_State.m_Scene = scene; }
    // False: this camera never culls its intermediate renderers alone.
    bool GetRenderImmediateObjects() const { return false; }
    const CopiableState& GetCopiableState() const { return m_State; }

    // Stores the shader's instance ID (0 for null) and a copy of the tag.
    void SetReplacementShader(Shader* shader, const core::string& tag);
    void ResetReplacementShader();
    const PPtr<Shader>& GetReplacementShader() const { return m_State.m_ReplacementShader; }
    const core::string& GetReplacementTag() const { return m_State.m_ReplacementTag; }

    CameraTemporarySettings GetTemporarySettings() const;
    void SetTemporarySettings(const CameraTemporarySettings& settings);

    // ---- The target ------------------------------------------------------------------------
    // The resolved target texture, or null for the screen or explicit buffers.
    RenderTexture* GetTargetTexture() const;
    void SetTargetTexture(RenderTexture* texture);
    // Explicit buffers (count 1 to 8; colour textures may be null for screen surfaces).
    void SetTargetBuffers(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                          RenderTexture* const* colorTextures);
    // The one writer of the target state: nothing when it would not change; otherwise the
    // state, the aspect, and a re-registration that moves the camera between the render
    // manager's on-screen and off-screen cameras.
    void SetTargetTextureBuffers(RenderTexture* texture, int count, const RenderSurfaceHandle* colors,
                                 RenderSurfaceHandle depth, RenderTexture* const* colorTextures);
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }
    bool IsCurrentlyRendering() const { return m_IsRendering; }

    // ---- Stereo ------------------------------------------------------------------------------
    // A VR device is active for a camera with eyes, or the screen is stereoscopic; and the
    // camera renders to the screen (or is inside a multi-eye render, or is a VR-type camera
    // while the world does not play).
    bool GetStereoEnabled() const;
    bool UsesStereoRenderTarget() const;
    bool GetStereoSingleCullEnabled() const;
    float GetStereoSeparation() const;
    const Matrix4x4f& GetStereoViewMatrix(StereoscopicEye eye) const;
    const Matrix4x4f& GetStereoProjectionMatrix(StereoscopicEye eye) const;
    const Matrix4x4f& GetStereoWorldToClipMatrix(StereoscopicEye eye) const;
    void SetStereoViewMatrix(StereoscopicEye eye, const Matrix4x4f& matrix);
    void SetStereoViewMatricesAndMode(const Matrix4x4f& left, const Matrix4x4f& right, int mode);
    void ResetStereoViewMatrices();
    void SetStereoProjectionMatrix(StereoscopicEye eye, const Matrix4x4f& matrix);
    void ResetStereoProjectionMatrices();
    bool IsRenderingMultiEye() const { return m_IsRenderingMultiEye; }
    void SetRenderingMultiEye(bool multiEye) { m_IsRenderingMultiEye = multiEye; }
    void SaveMatrixState(MatrixState& state) const;
    void RestoreMatrixState(const MatrixState& state);

    // ---- Render-plane callbacks ------------------------------------------------------------
    // A null callback, or one equal to an item present, is not added.
    void AddRenderPlaneCallback(RenderPlaneCallback callback, void* userData, int plane);
    // Removes the first equal item, keeping the order of the rest.
    void RemoveRenderPlaneCallback(RenderPlaneCallback callback, void* userData, int plane);
    // Calls, in order, every item of that plane.
    void InvokeRenderPlaneCallbacks(int plane);
    std::size_t GetRenderPlaneCallbackCount() const { return m_RenderPlaneCallbacks.size(); }

    // ---- Matrices (CameraMatrices.cpp) -----------------------------------------------------
    // The view; refreshed from the transform first while implicit.
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    // Scale(1, 1, -1) times the transform's world-to-local matrix without scale, computed
    // without touching the camera.
    void GetImplicitWorldToCameraMatrix(Matrix4x4f& out) const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    Matrix4x4f GetCameraToWorldMatrix() const;
    bool IsImplicitWorldToCameraMatrix() const { return m_State.m_ImplicitWorldToCameraMatrix; }

    // The projection; rebuilt from the settings first while implicit and dirty.
    const Matrix4x4f& GetProjectionMatrix() const;
    // Explicit from now on; a projection without an oblique near plane also becomes the
    // skybox's.
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    bool IsImplicitProjectionMatrix() const { return m_State.m_ImplicitProjectionMatrix; }
    // The implicit projection with this near plane and the camera's far plane.
    void GetImplicitProjectionMatrix(float nearClip, Matrix4x4f& out) const;
    void GetImplicitProjectionMatrix(float nearClip, float farClip, float fieldOfView, float aspect,
                                     Matrix4x4f& out) const;
    // The settings while implicit; read off a plain explicit projection otherwise.
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    void SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix);
    Matrix4x4f GetNonJitteredProjectionMatrix() const;
    Matrix4x4f GetStereoNonJitteredProjectionMatrix(StereoscopicEye eye) const;
    void CopyStereoDeviceProjectionMatrixToNonJittered(StereoscopicEye eye);
    // The skybox projection with its depth range moved to (nearClip, far clip plane).
    void GetSkyboxProjectionMatrix(float nearClip, Matrix4x4f& out) const;
    void GetStereoSkyboxProjectionMatrix(StereoscopicEye eye, float nearClip, Matrix4x4f& out) const;

    float GetAspect() const { return m_State.m_Aspect; }
    void SetAspect(float aspect);
    // Implicit again: width / height of the camera rectangle (1 when the height is 0).
    void ResetAspect();

    // Projection times view, recomputed on every call.
    const Matrix4x4f& GetWorldToClipMatrix() const;
    void GetClipToWorldMatrix(Matrix4x4f& out) const;
    void SetCullingMatrix(const Matrix4x4f& matrix);
    void ResetCullingMatrix();
    // The world-to-clip matrix while implicit.
    const Matrix4x4f& GetCullingMatrix() const;

    // Motion vectors: seeded when the camera joins the render manager, rolled once a frame,
    // stashed by the motion-vector pass.
    void InitializePreviousViewProjectionMatrix();
    void UpdatePreviousViewProjectionMatrix();
    void StashLastUsedViewProjectionMatrix(const Matrix4x4f& matrix);
    void StashStereoLastUsedViewProjectionMatrices(StereoscopicEye eye, const Matrix4x4f& matrix);
    const Matrix4x4f& GetPreviousViewProjectionMatrix() const { return m_PreviousViewProjectionMatrix; }
    const Matrix4x4f& GetStereoPreviousViewProjectionMatrix(StereoscopicEye eye) const
    {
        return m_StereoPreviousViewProjectionMatrices[eye];
    }

    // Six planes (left, right, bottom, top, near, far) of the culling matrix; with an
    // implicit view or exactNearFar the near and far planes come exactly from the camera.
    // The far plane's distance is baseFarDistance + farDistance in both cases.
    // cameraToWorld, when given, is the inverse of the current view (callers that hold it
    // spare the inversion).
    void CalculateFrustumPlanes(Plane planes[6], const Matrix4x4f& cullingMatrix, float farDistance,
                                float& baseFarDistance, bool exactNearFar,
                                const Matrix4x4f* cameraToWorld = nullptr) const;

    // ---- Culling (CameraCulling.cpp) --------------------------------------------------------
    enum CullFlag : std::int32_t
    {
        // Cull even when the camera is disabled or inactive after "OnPreCull".
        kCullFlagForceEvenIfCameraIsNotActive = 1,
        kCullFlagOcclusionCull = 2,
        kCullFlagNeedsLighting = 4,
        kCullFlagStereo = 8,
    };
    // The render manager's cull (flags 0): lights always, occlusion when the camera asks.
    void Cull(CullResults& results, int flags = 0);
    // Cull flags 5 (7 with occlusion); with a shader, that shader and the tag's ID.
    void StandaloneCull(Shader* replacement, const core::string& tag, CullResults& results);
    void CustomCull(const CameraCullingParameters& request, CullResults& results, bool sendOnPreCullMessage);
    void PrepareCullingParameters(const CameraCullingParameters& request, int renderingPath,
                                  CullResults& results);
    // False when culling must stop.
    bool SendOnPreCullMessage(const CameraCullingParameters& request);
    // -1 asks the graphics settings; the deferred paths fall back to forward (1) without
    // their caps, for orthographic cameras and for oblique projections.
    int CalculateRenderingPath() const;
    float CalculateShadowDistance() const;
    // The motion-vector bit (4) brings the depth bit (1), with a warning.
    void SetDepthTextureMode(std::uint32_t mode);
    bool IsCulling() const { return m_IsCulling; }

    // ---- Culling input (CameraMatrices.cpp) ------------------------------------------------
    Vector3f GetPosition() const;
    // The VR device's field of view when it drives this camera (then also stored), else the
    // camera's own.
    float GetFov() const;
    // Per layer: its cull distance (the far clip plane for 0) plus baseFarDistance.
    void CalculateFarCullDistances(float distances[32], float baseFarDistance) const;
    // The geometric culling input: matrix, position, planes, LOD parameters, layer culling.
    // cameraToWorld and worldToClip, when given, are the inverse of the current view and the
    // current projection times the view.
    void CalculateCullingParameters(CullingParameters& out, const Matrix4x4f* cameraToWorld = nullptr,
                                    const Matrix4x4f* worldToClip = nullptr) const;

    // ---- Viewport and conversions (CameraViewport.cpp) -------------------------------------
    // The pixel rectangle on the target, clipped to it; the first flag has no effect.
    Rectf GetCameraRect(bool unused, bool useScaledSize) const;
    RectInt GetScreenViewportRectInt(bool useScaledSize) const;
    const Rectf& GetNormalizedViewportRect() const { return m_State.m_NormalizedViewPortRect; }
    Rectf GetNormalizedViewportRect(RenderTexture* texture, bool stereo) const;
    void SetScreenViewportRect(const Rectf& pixels);
    void SetNormalizedViewportRect(const Rectf& normalized);
    bool IsRenderingToScalableBuffer() const;
    // The rectangle drawn into: the camera rectangle, or all of an intermediate texture.
    Rectf GetRenderRectangle() const;
    bool IsValidToRender() const;

    Vector3f WorldToScreenPoint(const Vector3f& point, bool* success = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& point) const;
    Vector3f WorldToViewportPoint(const Vector3f& point) const;
    Vector3f ViewportToWorldPoint(const Vector3f& point) const;
    Vector3f ScreenToViewportPoint(const Vector3f& point) const;
    Vector3f ViewportToScreenPoint(const Vector3f& point) const;
    Vector3f ViewportToCameraPoint(const Vector3f& point) const;
    Ray ScreenPointToRay(const Vector2f& point) const;
    Ray ViewportPointToRay(const Vector2f& point) const;
    // The camera-space vectors through the rectangle's corners (bottom left, top left, top
    // right, bottom right) to the plane at distance z.
    void CalculateViewportRayVectors(const Rectf& rect, float z, MonoOrStereoscopicEye eye, Vector3f out[4]) const;
    float CalculateNearPlaneWorldSpaceLength() const;
    float CalculateFarPlaneWorldSpaceLength() const;
    // The width of the camera rectangle (GetCameraRect(true, true)) at the distance, in world
    // units, with the camera's current camera-to-world and clip-to-world matrices.
    float CalculatePlaneWorldSpaceLength(float distance, const Rectf& cameraRect, const Matrix4x4f& cameraToWorld,
                                         const Matrix4x4f& clipToWorld) const;

private:
    // The aspect follows the camera rectangle while implicit; both projections get dirty.
    void RefreshAspect();
    void SetProjectionDirty()
    {
        m_State.m_DirtyProjectionMatrix = true;
        m_State.m_DirtySkyboxProjectionMatrix = true;
    }
    // The view refreshed from the transform when implicit.
    void RefreshWorldToCamera() const;
    // The implicit projection (VR field-of-view rule included) into out.
    void CalculateImplicitProjection(float nearClip, float farClip, Matrix4x4f& out) const;
    // The target rectangle (0, 0, width, height).
    Rectf GetCameraTargetRect(bool useScaledSize) const;
    // The field of view the implicit projection uses, keeping the camera's own when a VR
    // device drives it.
    float ApplyVRFieldOfView() const;

    mutable CopiableState m_State;

    bool m_IsRendering = false;
    bool m_IsRenderingMultiEye = false;
    bool m_IsStandaloneRendering = false;
    bool m_IsCulling = false;
    bool m_HasNonJitteredProjectionMatrix = false;
    bool m_HasStereoNonJitteredProjectionMatrix[2] = {false, false};
    bool m_UseJitteredProjectionMatrixForTransparentRendering = true;
    bool m_TargetBuffersSetFromScript = false;
    RenderTexture* m_CurrentTargetTexture = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    dynamic_array<RenderPlaneCallbackItem> m_RenderPlaneCallbacks;
    Matrix4x4f m_PreviousViewProjectionMatrix;
    Matrix4x4f m_LastUsedViewProjectionMatrix;
    Matrix4x4f m_StereoPreviousViewProjectionMatrices[2];
    Matrix4x4f m_StereoLastUsedViewProjectionMatrices[2];
    Matrix4x4f m_NonJitteredProjectionMatrix;
    Matrix4x4f m_StereoNonJitteredProjectionMatrices[2];
    MatrixState m_SRPStereoSavedState{};
    Rectf m_SRPStereoSavedViewport;
    std::int32_t m_SinglePassStereoRenderFlags = 0;
};

// The request of one camera cull.
struct CameraCullingParameters
{
    Camera* camera = nullptr;
    Shader* replacementShader = nullptr;
    std::int32_t replacementTag = 0;
    std::int32_t cullFlag = 0;
    Umbra::DebugRenderer* umbraDebugRenderer = nullptr;
    std::int32_t umbraQueryFlags = 0;
};

// The camera messages.
extern MessageIdentifier kPreCull;
extern MessageIdentifier kPreRender;
extern MessageIdentifier kPostRender;
extern MessageIdentifier kOnWillRenderObject;
