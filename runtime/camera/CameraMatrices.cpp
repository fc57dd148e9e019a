// The camera's matrices: view, projections, combined and culling matrices, the motion
// matrices and the frustum planes, and the culling input derived from them.
#include "runtime/camera/Camera.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CullingParameters.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/transform/Transform.h"

#include <cstring>

namespace
{
// Returns null when the camera has no game object or the object has no transform; callers then
// fall back to the origin or to the bare flip.
const Transform* TransformOf(const Camera& camera)
{
    const GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// The projection as the real device takes it, then times the view.
Matrix4x4f DeviceViewProjection(const Matrix4x4f& projection, const Matrix4x4f& view)
{
    // Without a real device the raw projection is used unchanged.
    Matrix4x4f device = projection;
    if (const GfxDevice* real = GetUncheckedRealGfxDevice())
    {
        const bool openGLClipSpace = GetGraphicsCaps().usesOpenGLTextureCoords;
        // The two flags are always opposite, and both are chosen by whether the device uses OpenGL
        // texture coordinates.
        real->CalculateDeviceProjectionMatrix(device, openGLClipSpace, !openGLClipSpace);
    }
    return device * view;
}

// Elements 4, 8, 1, 9, 2 and 6 all exactly 0: no shear, no off-centre, no oblique term.
bool IsPlainProjection(const Matrix4x4f& p)
{
    return p[4] == 0.0f && p[8] == 0.0f && p[1] == 0.0f && p[9] == 0.0f && p[2] == 0.0f && p[6] == 0.0f;
}
} // namespace

// ---- View ---------------------------------------------------------------------------------------

void Camera::GetImplicitWorldToCameraMatrix(Matrix4x4f& out) const
{
    // Negating z makes view-space z the negated local z, so a point ahead along the transform's +z
    // gets a negative view z. Scale is dropped, and with no transform the view matrix is the bare
    // flip.
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    const Transform* transform = TransformOf(*this);
    out = transform != nullptr ? flip * transform->GetWorldToLocalMatrixNoScale() : flip;
}

void Camera::RefreshWorldToCamera() const
{
    // The matrix is recomputed on every read while implicit, so transform moves show up at once;
    // an explicit matrix is left as set.
    if (m_State.m_ImplicitWorldToCameraMatrix)
        GetImplicitWorldToCameraMatrix(m_State.m_WorldToCameraMatrix);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    RefreshWorldToCamera();
    return m_State.m_WorldToCameraMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    // An explicit matrix stays until ResetWorldToCameraMatrix and ignores later transform changes.
    m_State.m_WorldToCameraMatrix = matrix;
    m_State.m_ImplicitWorldToCameraMatrix = false;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_State.m_ImplicitWorldToCameraMatrix = true;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    // A full 4x4 inverse is computed on each call and not cached.
    InvertMatrix4x4_Full(GetWorldToCameraMatrix().GetPtr(), inverse.GetPtr());
    return inverse;
}

// ---- Projection ---------------------------------------------------------------------------------

float Camera::ApplyVRFieldOfView() const
{
    // The stored field of view is overwritten by the device's. The old value is saved only when
    // the two differ, so a second call with the same device value keeps the saved one.
    if (ShouldUseVRFieldOfView())
    {
        const float device = GetIVRDevice()->GetFieldOfView();
        if (device != m_State.m_FieldOfView)
        {
            m_State.m_PreVRFieldOfView = m_State.m_FieldOfView;
            m_State.m_FieldOfView = device;
        }
    }
    return m_State.m_FieldOfView;
}

void Camera::CalculateImplicitProjection(float nearClip, float farClip, Matrix4x4f& out) const
{
    if (m_State.m_Orthographic)
    {
        // Half-height is the orthographic size and half-width scales it by the aspect: size 5 and
        // aspect 1.6 give x in [-8, 8] and y in [-5, 5].
        const float s = m_State.m_OrthographicSize;
        const float a = m_State.m_Aspect;
        out.SetOrtho(-s * a, s * a, -s, s, nearClip, farClip);
        return;
    }
    out.SetPerspective(ApplyVRFieldOfView(), m_State.m_Aspect, nearClip, farClip);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    // The matrix is rebuilt only when it is both dirty and implicit, and only a rebuild clears the
    // dirty flag, so an explicit matrix is returned exactly as set.
    if (m_State.m_DirtyProjectionMatrix && m_State.m_ImplicitProjectionMatrix)
    {
        CalculateImplicitProjection(m_State.m_NearClip, m_State.m_FarClip, m_State.m_ProjectionMatrix);
        m_State.m_DirtyProjectionMatrix = false;
    }
    return m_State.m_ProjectionMatrix;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_State.m_ProjectionMatrix = matrix;
    // The projection stays explicit until ResetProjectionMatrix. The skybox matrix follows it only
    // when elements 2 and 6 are both zero; otherwise the skybox keeps its previous matrix and
    // flag.
    m_State.m_ImplicitProjectionMatrix = false;
    // An oblique near plane keeps the skybox on its implicit projection.
    if (matrix[2] == 0.0f && matrix[6] == 0.0f)
    {
        m_State.m_SkyboxProjectionMatrix = matrix;
        m_State.m_ImplicitSkyboxProjectionMatrix = false;
    }
}

void Camera::ResetProjectionMatrix()
{
    // Both matrices become implicit again, and SetProjectionDirty asks for a rebuild from the
    // stored clip planes, field of view and aspect.
    m_State.m_ImplicitProjectionMatrix = true;
    m_State.m_ImplicitSkyboxProjectionMatrix = true;
    SetProjectionDirty();
}

void Camera::GetImplicitProjectionMatrix(float nearClip, Matrix4x4f& out) const
{
    // Same as the implicit projection but with the caller's near plane; the result is not cached.
    CalculateImplicitProjection(nearClip, m_State.m_FarClip, out);
}

void Camera::GetImplicitProjectionMatrix(float nearClip, float farClip, float fieldOfView, float aspect,
                                         Matrix4x4f& out) const
{
    // In orthographic mode the fieldOfView and aspect arguments are ignored, and the stored size
    // and aspect are used instead.
    if (m_State.m_Orthographic)
    {
        const float s = m_State.m_OrthographicSize;
        const float a = m_State.m_Aspect;
        out.SetOrtho(-s * a, s * a, -s, s, nearClip, farClip);
        return;
    }
    out.SetPerspective(fieldOfView, aspect, nearClip, farClip);
}

float Camera::GetProjectionNear() const
{
    // An implicit projection reports the stored near clip. An explicit one has it recovered from
    // row 3 plus row 2, unless IsPlainProjection rejects the matrix.
    if (m_State.m_ImplicitProjectionMatrix)
        return m_State.m_NearClip;
    const Matrix4x4f& p = GetProjectionMatrix();
    if (!IsPlainProjection(p))
        return m_State.m_NearClip;
    // The result is the near plane's distance over its normal's length, negated. With p[10] = -2,
    // p[11] = -1, p[14] = -3 and p[15] = 0, the normal is (0, 0, -3) and the result is -(-3 + 0) /
    // 3 = 1.
    return -(p[14] + p[15]) / Magnitude(Vector3f(p[2] + p[3], p[6] + p[7], p[10] + p[11]));
}

float Camera::GetProjectionFar() const
{
    if (m_State.m_ImplicitProjectionMatrix)
        return m_State.m_FarClip;
    const Matrix4x4f& p = GetProjectionMatrix();
    if (!IsPlainProjection(p))
        return m_State.m_FarClip;
    // The far plane is row 3 minus row 2. With the same numbers the normal is (0, 0, 1) and the
    // result is (0 - (-3)) / 1 = 3.
    return (p[15] - p[14]) / Magnitude(Vector3f(p[3] - p[2], p[7] - p[6], p[11] - p[10]));
}

void Camera::SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix)
{
    // GetNonJitteredProjectionMatrix returns this matrix until
    // InitializePreviousViewProjectionMatrix clears the flag.
    m_NonJitteredProjectionMatrix = matrix;
    m_HasNonJitteredProjectionMatrix = true;
}

Matrix4x4f Camera::GetNonJitteredProjectionMatrix() const
{
    return m_HasNonJitteredProjectionMatrix ? m_NonJitteredProjectionMatrix : GetProjectionMatrix();
}

Matrix4x4f Camera::GetStereoNonJitteredProjectionMatrix(StereoscopicEye eye) const
{
    return m_HasStereoNonJitteredProjectionMatrix[eye] ? m_StereoNonJitteredProjectionMatrices[eye]
                                                       : GetStereoProjectionMatrix(eye);
}

void Camera::CopyStereoDeviceProjectionMatrixToNonJittered(StereoscopicEye eye)
{
    // Does nothing without a VR device or with stereo off; otherwise the eye's device projection
    // becomes its non-jittered matrix.
    const IVRDevice* vr = GetIVRDevice();
    if (vr == nullptr || !GetStereoEnabled())
        return;
    m_HasStereoNonJitteredProjectionMatrix[eye] = true;
    m_StereoNonJitteredProjectionMatrices[eye] = vr->GetProjectionMatrix(*this, eye);
}

void Camera::GetSkyboxProjectionMatrix(float nearClip, Matrix4x4f& out) const
{
    // Cached like the main projection but under its own dirty flag, and an explicit skybox matrix
    // is used as set. The copy then gets its depth range replaced by the given near and the stored
    // far.
    if (m_State.m_ImplicitSkyboxProjectionMatrix && m_State.m_DirtySkyboxProjectionMatrix)
    {
        CalculateImplicitProjection(m_State.m_NearClip, m_State.m_FarClip, m_State.m_SkyboxProjectionMatrix);
        m_State.m_DirtySkyboxProjectionMatrix = false;
    }
    out = m_State.m_SkyboxProjectionMatrix;
    out.AdjustDepthRange(nearClip, m_State.m_FarClip);
}

void Camera::GetStereoSkyboxProjectionMatrix(StereoscopicEye eye, float nearClip, Matrix4x4f& out) const
{
    // Stereo skyboxes take the eye projection directly, with no cached matrix.
    out = GetStereoProjectionMatrix(eye);
    out.AdjustDepthRange(nearClip, m_State.m_FarClip);
}

void Camera::SetAspect(float aspect)
{
    // An explicit aspect survives rect changes until ResetAspect.
    m_State.m_Aspect = aspect;
    SetProjectionDirty();
    m_State.m_ImplicitAspect = false;
}

void Camera::ResetAspect()
{
    const Rectf rect = GetCameraRect(true, true);
    // A 1920 by 1080 rect gives about 1.78, and a zero height gives 1 instead of a division by
    // zero.
    m_State.m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    SetProjectionDirty();
    m_State.m_ImplicitAspect = true;
}

// ---- Combined and culling matrices --------------------------------------------------------------

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    const Matrix4x4f& projection = GetProjectionMatrix();
    // Recomputed into a member on every call, so the returned reference is overwritten by the next
    // read.
    MultiplyMatrices4x4(&projection, &GetWorldToCameraMatrix(), &m_State.m_WorldToClipMatrix);
    return m_State.m_WorldToClipMatrix;
}

void Camera::GetClipToWorldMatrix(Matrix4x4f& out) const
{
    InvertMatrix4x4_Full(GetWorldToClipMatrix().GetPtr(), out.GetPtr());
}

void Camera::SetCullingMatrix(const Matrix4x4f& matrix)
{
    m_State.m_CullingMatrix = matrix;
    m_State.m_ImplicitCullingMatrix = false;
}

void Camera::ResetCullingMatrix()
{
    m_State.m_ImplicitCullingMatrix = true;
}

const Matrix4x4f& Camera::GetCullingMatrix() const
{
    // An implicit culling matrix follows world-to-clip on every read; an explicit one stays until
    // ResetCullingMatrix.
    if (m_State.m_ImplicitCullingMatrix)
        m_State.m_CullingMatrix = GetWorldToClipMatrix();
    return m_State.m_CullingMatrix;
}

// ---- Motion vectors -------------------------------------------------------------------------------

void Camera::InitializePreviousViewProjectionMatrix()
{
    // Previous and last-used both start at the current device view-projection, so the first frame
    // shows no camera motion. The mono and per-eye non-jittered flags are cleared here as well.
    m_PreviousViewProjectionMatrix = DeviceViewProjection(GetProjectionMatrix(), GetWorldToCameraMatrix());
    m_LastUsedViewProjectionMatrix = m_PreviousViewProjectionMatrix;
    if (GetStereoEnabled())
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            const StereoscopicEye e = static_cast<StereoscopicEye>(eye);
            m_StereoPreviousViewProjectionMatrices[eye] =
                DeviceViewProjection(GetStereoProjectionMatrix(e), GetStereoViewMatrix(e));
            m_StereoLastUsedViewProjectionMatrices[eye] = m_StereoPreviousViewProjectionMatrices[eye];
            m_HasStereoNonJitteredProjectionMatrix[eye] = false;
        }
    }
    m_HasNonJitteredProjectionMatrix = false;
}

void Camera::UpdatePreviousViewProjectionMatrix()
{
    // Moves the last stashed matrices into the previous slot. Stereo cameras update only the
    // per-eye pair, and mono cameras only the single matrix.
    if (GetStereoEnabled())
    {
        m_StereoPreviousViewProjectionMatrices[0] = m_StereoLastUsedViewProjectionMatrices[0];
        m_StereoPreviousViewProjectionMatrices[1] = m_StereoLastUsedViewProjectionMatrices[1];
    }
    else
        m_PreviousViewProjectionMatrix = m_LastUsedViewProjectionMatrix;
}

void Camera::StashLastUsedViewProjectionMatrix(const Matrix4x4f& matrix)
{
    // This becomes the previous matrix at the next UpdatePreviousViewProjectionMatrix.
    m_LastUsedViewProjectionMatrix = matrix;
}

void Camera::StashStereoLastUsedViewProjectionMatrices(StereoscopicEye eye, const Matrix4x4f& matrix)
{
    m_StereoLastUsedViewProjectionMatrices[eye] = matrix;
}

// ---- Planes -------------------------------------------------------------------------------------

void Camera::CalculateFrustumPlanes(Plane planes[6], const Matrix4x4f& cullingMatrix, float farDistance,
                                    float& baseFarDistance, bool exactNearFar, const Matrix4x4f* knownCameraToWorld) const
{
    // Planes come in ExtractProjectionPlanes order, with index 4 the near plane and index 5 the
    // far plane.
    ExtractProjectionPlanes(cullingMatrix, planes);
    // With an explicit view and no request for exact planes, the extracted planes are kept.
    // baseFarDistance is then the far plane's distance with farDistance taken out.
    if (!m_State.m_ImplicitWorldToCameraMatrix && !exactNearFar)
    {
        baseFarDistance = planes[5].m_Distance - farDistance;
        return;
    }
    // Otherwise near and far are rebuilt from the camera's position and Z axis; a Z axis shorter
    // than 0.00001 yields a zero normal.
    const Matrix4x4f cameraToWorld = knownCameraToWorld != nullptr ? *knownCameraToWorld : GetCameraToWorldMatrix();
    Vector3f forward = cameraToWorld.GetAxisZ();
    const float length = Magnitude(forward);
    forward = length > 0.00001f ? forward / length : Vector3f(0, 0, 0);
    const Vector3f position = cameraToWorld.GetPosition();
    planes[4] = Plane(-forward, Dot(forward, position) - m_State.m_NearClip);
    // The far plane passes through the camera, and baseFarDistance keeps that distance before
    // farDistance pushes the plane out. With the camera at z = 10, axis (0, 0, 1) and far 100, the
    // base is -10 and the final distance 90.
    planes[5] = Plane(forward, -Dot(forward, position));
    baseFarDistance = planes[5].m_Distance;
    planes[5].m_Distance += farDistance;
}

// ---- Culling input --------------------------------------------------------------------------------

Vector3f Camera::GetPosition() const
{
    const Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
}

float Camera::GetFov() const
{
    return ApplyVRFieldOfView();
}

void Camera::CalculateFarCullDistances(float distances[32], float baseFarDistance) const
{
    for (int i = 0; i < 32; ++i)
    {
        const float layer = m_State.m_LayerCullDistances[i];
        // A layer distance of 0 means the far clip. With base -10 and far 100, layer 0 gives 90
        // and a layer of 50 gives 40.
        distances[i] = (layer == 0.0f ? m_State.m_FarClip : layer) + baseFarDistance;
    }
}

void Camera::CalculateCullingParameters(CullingParameters& out, const Matrix4x4f* cameraToWorld,
                                        const Matrix4x4f* worldToClip) const
{
    // A supplied world-to-clip replaces an implicit culling matrix; when the culling matrix is
    // explicit, the supplied one is ignored.
    if (worldToClip != nullptr && m_State.m_ImplicitCullingMatrix)
        m_State.m_CullingMatrix = *worldToClip;
    const Matrix4x4f& cullingMatrix = worldToClip != nullptr ? m_State.m_CullingMatrix : GetCullingMatrix();
    out.worldToClipMatrix = cullingMatrix;
    out.position = GetPosition();
    Plane planes[6];
    float baseFarDistance = 0.0f;
    // exactNearFar is false, so with an explicit view the extracted near and far planes are used.
    CalculateFrustumPlanes(planes, cullingMatrix, m_State.m_FarClip, baseFarDistance, false, cameraToWorld);
    LODParameters lod;
    lod.isOrthographic = m_State.m_Orthographic ? 1 : 0;
    lod.cameraPosition = out.position;
    lod.fieldOfView = GetFov();
    lod.orthoSize = m_State.m_OrthographicSize;
    // The pixel height is truncated toward zero.
    lod.cameraPixelHeight = static_cast<std::int32_t>(GetCameraRect(false, true).height);
    CalculateCustomCullingParameters(out, lod, GetCullingMask(), planes, 6);
    if (m_State.m_LayerCullSpherical)
    {
        // Spherical culling copies the raw layer distances, zeros included, with no far offset;
        // planar culling offsets them by baseFarDistance.
        std::memcpy(out.layerCullDistances, m_State.m_LayerCullDistances, sizeof(out.layerCullDistances));
        out.layerCull = CullingParameters::kLayerCullSpherical;
    }
    else
    {
        CalculateFarCullDistances(out.layerCullDistances, baseFarDistance);
        out.layerCull = CullingParameters::kLayerCullPlanar;
    }
}
