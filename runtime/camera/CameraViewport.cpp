// The camera's rectangles on its target and the conversions between world, screen and
// viewport coordinates.
#include "runtime/camera/Camera.h"

#include "runtime/camera/CameraShellHooks.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cmath>

namespace
{
// A render texture's size as the camera sizes its rectangles by it: the texture's device size
// (scaled and plain sizes are one while there is no dynamic scaling of textures).
void GetRenderTextureSize(const RenderTexture& texture, bool, float& width, float& height)
{
    width = static_cast<float>(texture.GetGPUWidth());
    height = static_cast<float>(texture.GetGPUHeight());
}

// No render texture follows the dynamic-resolution scale yet, and none is a VR eye texture.
bool RenderTextureUsesDynamicScale(const RenderTexture&)
{
    return false;
}

int RenderTextureVRUsage(const RenderTexture&)
{
    return 0;
}

bool IsEyeTexture(const RenderTexture&)
{
    return false;
}

// A null surface and a surface created without the dynamic-scale flag both count as unscaled.
bool SurfaceHasDynamicScale(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kSurfaceCreateDynamicScale) != 0;
}
} // namespace

Rectf Camera::GetCameraTargetRect(bool useScaledSize) const
{
    // The size comes from the first source that applies: the target texture, then the first colour
    // buffer unless it is the back buffer, then the VR eye texture when VR is active and stereo is
    // on, then a non-zero target display, then the screen. With none of these the rectangle is 0
    // by 0. The origin is always (0, 0).
    float width = 0.0f;
    float height = 0.0f;
    const RenderSurfaceBase* color = m_State.m_TargetColorBuffers[0].object;
    if (const RenderTexture* texture = GetTargetTexture())
        GetRenderTextureSize(*texture, useScaledSize, width, height);
    else if (color != nullptr && !color->backBuffer)
    {
        width = static_cast<float>(color->width);
        height = static_cast<float>(color->height);
        if (useScaledSize && SurfaceHasDynamicScale(color))
        {
            const ScalableBufferManager& scaler = ScalableBufferManager::GetInstance();
            // Scaled sizes round up: 1920 at a scale of 0.33 gives ceil(633.6) = 634.
            width = std::ceil(width * scaler.GetWidthScaleFactor());
            height = std::ceil(height * scaler.GetHeightScaleFactor());
        }
    }
    else
    {
        const IVRDevice* vr = GetIVRDevice();
        int displayWidth = 0;
        int displayHeight = 0;
        if (vr != nullptr && vr->GetActive() && GetStereoEnabled())
        {
            width = static_cast<float>(vr->GetEyeTextureWidth());
            height = static_cast<float>(vr->GetEyeTextureHeight());
        }
        else if (m_State.m_TargetDisplay != 0 &&
                 GetCameraDisplayRenderingSize(m_State.m_TargetDisplay, displayWidth, displayHeight))
        {
            width = static_cast<float>(displayWidth);
            height = static_cast<float>(displayHeight);
        }
        else if (const ScreenManager* screen = GetScreenManagerPtr())
        {
            width = static_cast<float>(screen->GetWidth());
            height = static_cast<float>(screen->GetHeight());
        }
    }
    return Rectf(0.0f, 0.0f, width, height);
}

Rectf Camera::GetCameraRect(bool, bool useScaledSize) const
{
    const Rectf target = GetCameraTargetRect(useScaledSize);
    const Rectf& v = m_State.m_NormalizedViewPortRect;
    // The normalised rectangle is mapped into target pixels and then clipped to the target. For an
    // 800 by 600 target and v = (0.5, 0, 0.75, 1), left is 400 and right 1000, clipped to 800,
    // giving a width of 400. For v.x = -0.25 and width 0.5, left -200 clamps to 0, right is 200,
    // and the width is 200. A rectangle wholly outside gets zero size.
    const float left = target.x + v.x * target.width;
    const float bottom = target.y + v.y * target.height;
    const float right = left + v.width * target.width;
    const float top = bottom + v.height * target.height;
    Rectf result;
    result.x = std::max(target.x, left);
    result.y = std::max(target.y, bottom);
    result.width = std::max(0.0f, std::min(target.x + target.width, right) - result.x);
    result.height = std::max(0.0f, std::min(target.y + target.height, top) - result.y);
    return result;
}

RectInt Camera::GetScreenViewportRectInt(bool useScaledSize) const
{
    // The float rectangle is rounded to whole pixels the way every integer viewport here is.
    return RectfToRectInt(GetCameraRect(true, useScaledSize));
}

Rectf Camera::GetNormalizedViewportRect(RenderTexture* texture, bool stereo) const
{
    const IVRDevice* vr = GetIVRDevice();
    // IsEyeTexture returns false here, so in stereo any non-null texture with a VR device takes
    // the device's full normalised viewport instead of the camera's.
    if (texture != nullptr && stereo && !IsEyeTexture(*texture) && vr != nullptr)
    {
        const RectT<float> full = vr->GetNormalizedFullViewportRect(true);
        return Rectf(full.x, full.y, full.width, full.height);
    }
    return m_State.m_NormalizedViewPortRect;
}

void Camera::SetScreenViewportRect(const Rectf& pixels)
{
    const Rectf target = GetCameraTargetRect(IsRenderingToScalableBuffer());
    // This is the inverse of GetCameraRect without clipping: with an 800 by 600 target, pixels
    // (200, 150, 400, 300) give (0.25, 0.25, 0.5, 0.5). A zero-sized target stores an all-zero
    // rectangle, which IsValidToRender then rejects.
    if (target.width > 0.0f && target.height > 0.0f)
        m_State.m_NormalizedViewPortRect =
            Rectf((pixels.x - target.x) / target.width, (pixels.y - target.y) / target.height,
                  pixels.width / target.width, pixels.height / target.height);
    else
        m_State.m_NormalizedViewPortRect = Rectf(0, 0, 0, 0);
    // Both setters refresh the aspect so it follows each viewport change.
    RefreshAspect();
}

void Camera::SetNormalizedViewportRect(const Rectf& normalized)
{
    m_State.m_NormalizedViewPortRect = normalized;
    RefreshAspect();
}

bool Camera::IsRenderingToScalableBuffer() const
{
    // The checks go in order: the current target texture, then the colour buffer, then the depth
    // buffer, and only then the camera's own setting. RenderTextureUsesDynamicScale returns false
    // here, so a current texture always answers no.
    if (m_CurrentTargetTexture != nullptr)
        return RenderTextureUsesDynamicScale(*m_CurrentTargetTexture) && GetGraphicsCaps().hasDynamicResolution;
    if (const RenderSurfaceBase* color = m_State.m_TargetColorBuffers[0].object)
        return SurfaceHasDynamicScale(color);
    if (const RenderSurfaceBase* depth = m_State.m_TargetDepthBuffer.object)
        return SurfaceHasDynamicScale(depth);
    return m_State.m_AllowDynamicResolution && GetGraphicsCaps().hasDynamicResolution;
}

Rectf Camera::GetRenderRectangle() const
{
    RenderTexture* current = m_CurrentTargetTexture;
    // Rendering into no texture or into the camera's own target uses the scaled camera rectangle;
    // any other texture renders over its full extent.
    if (current == nullptr || current == GetTargetTexture() || current == m_State.m_TargetColorTextures[0])
        return GetCameraRect(false, true);
    // RenderTextureVRUsage returns 0 here, so this branch is not taken.
    if (RenderTextureVRUsage(*current) != 0 && m_IsRenderingMultiEye)
        return GetCameraRect(false, true);
    float width = 0.0f;
    float height = 0.0f;
    GetRenderTextureSize(*current, true, width, height);
    return Rectf(0.0f, 0.0f, width, height);
}

bool Camera::IsValidToRender() const
{
    const Rectf& v = m_State.m_NormalizedViewPortRect;
    // The width and height must exceed 1e-5, and the rectangle must overlap the unit square: v.x =
    // 1.0 fails even with a positive width.
    if (v.width <= 0.00001f || v.height <= 0.00001f)
        return false;
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f)
        return false;
    if (m_State.m_NearClip >= m_State.m_FarClip)
        return false;
    // An orthographic camera needs only a non-zero size; a perspective camera also needs a
    // positive near clip and a non-zero field of view.
    if (m_State.m_Orthographic)
        return std::fabs(m_State.m_OrthographicSize) >= 0.000001f;
    return m_State.m_NearClip > 0.0f && std::fabs(m_State.m_FieldOfView) >= 0.000001f;
}

// ---- Conversions --------------------------------------------------------------------------------

Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* success) const
{
    // The projection uses the rounded viewport, so screen points are relative to whole pixels;
    // success is written only when a pointer is given.
    const RectInt viewport = RectfToRectInt(GetCameraRect(true, true));
    Vector3f out;
    const bool projected = CameraProject(point, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), viewport, out);
    if (success != nullptr)
        *success = projected;
    return out;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& point) const
{
    const RectInt viewport = RectfToRectInt(GetCameraRect(true, true));
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    Vector3f out;
    // On failure the error is logged and the output from CameraUnProject is still returned.
    if (!CameraUnProject(point, GetCameraToWorldMatrix(), clipToWorld, viewport, out))
        ErrorString(Format("Screen position out of view frustum (screen pos %f, %f, %f) (Camera rect %d %d %d %d)",
                           point.x, point.y, point.z, viewport.x, viewport.y, viewport.width, viewport.height));
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point) const
{
    const Rectf rect = GetCameraRect(true, true);
    const Vector3f screen = WorldToScreenPoint(point);
    // The rectangle is the same one WorldToScreenPoint uses; z passes through. For a rect at x 100
    // and width 800, screen x 500 gives (500 - 100) / 800 = 0.5.
    return Vector3f((screen.x - rect.x) / rect.width, (screen.y - rect.y) / rect.height, screen.z);
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
    const Rectf rect = GetCameraRect(true, true);
    return Vector3f((point.x - rect.x) / rect.width, (point.y - rect.y) / rect.height, point.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& point) const
{
    const Rectf rect = GetCameraRect(true, true);
    // This is the inverse of ScreenToViewportPoint: viewport 0..1 maps onto the camera rectangle's
    // pixels.
    return Vector3f(rect.x + point.x * rect.width, rect.y + point.y * rect.height, point.z);
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point) const
{
    return ScreenToWorldPoint(ViewportToScreenPoint(point));
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& point) const
{
    Matrix4x4f inverse;
    InvertMatrix4x4_Full(GetProjectionMatrix().GetPtr(), inverse.GetPtr());
    // x and y go from 0..1 to -1..1 before the inverse projection; the returned z is the input
    // distance, not the unprojected one.
    const Vector4f clip(2.0f * point.x - 1.0f, 2.0f * point.y - 1.0f,
                        2.0f * (point.z - m_State.m_NearClip) / m_State.m_FarClip - 1.0f, 1.0f);
    const Vector4f camera = inverse.MultiplyVector4(clip);
    // When w is near zero, only the zero x and y are returned with the input z.
    if (std::fabs(camera.w) > 0.0000001f)
        return Vector3f(camera.x / camera.w, camera.y / camera.w, point.z);
    return Vector3f(0.0f, 0.0f, point.z);
}

Ray Camera::ScreenPointToRay(const Vector2f& point) const
{
    const RectInt viewport = RectfToRectInt(GetCameraRect(true, true));
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    // Both failure paths use this, so a failed call returns a ray from the camera position along
    // world +Z.
    const auto fail = [&]() {
        // A camera without a usable target stays silent.
        if (viewport.x > 0 || viewport.y > 0 || viewport.width > 0 || viewport.height > 0)
            ErrorString(Format("Screen position out of view frustum (screen pos %f, %f) (Camera rect %d %d %d %d)",
                               point.x, point.y, viewport.x, viewport.y, viewport.width, viewport.height));
        return Ray(GetPosition(), Vector3f(0, 0, 1));
    };
    Vector3f nearPoint;
    // The first point lies on the near clip plane.
    if (!CameraUnProject(Vector3f(point.x, point.y, m_State.m_NearClip), cameraToWorld, clipToWorld, viewport,
                         nearPoint))
        return fail();
    // Orthographic rays are all parallel, so the direction is the camera's -Z axis in world space
    // and no second point is needed.
    if (m_State.m_Orthographic)
        return Ray(nearPoint, Normalize(-cameraToWorld.GetAxisZ()));
    Vector3f farPoint;
    // In perspective, a second point 1000 units past the near plane gives the direction through
    // the pixel.
    if (!CameraUnProject(Vector3f(point.x, point.y, m_State.m_NearClip + 1000.0f), cameraToWorld, clipToWorld,
                         viewport, farPoint))
        return fail();
    return Ray(nearPoint, Normalize(farPoint - nearPoint));
}

Ray Camera::ViewportPointToRay(const Vector2f& point) const
{
    const Rectf rect = GetCameraRect(true, true);
    return ScreenPointToRay(Vector2f(rect.x + point.x * rect.width, rect.y + point.y * rect.height));
}

void Camera::CalculateViewportRayVectors(const Rectf& rect, float z, MonoOrStereoscopicEye eye,
                                         Vector3f out[4]) const
{
    // The eye selects either the mono projection or that eye's stereo projection.
    const Matrix4x4f& projection = eye == kMonoOrStereoscopicEyeMono
                                       ? GetProjectionMatrix()
                                       : GetStereoProjectionMatrix(static_cast<StereoscopicEye>(eye));
    Matrix4x4f inverse;
    InvertMatrix4x4_Full(projection.GetPtr(), inverse.GetPtr());
    // The corners are in viewport units and go counter-clockwise from bottom-left: bottom-left,
    // top-left, top-right, bottom-right.
    const Vector2f corners[4] = {Vector2f(rect.x, rect.y), Vector2f(rect.x, rect.y + rect.height),
                                 Vector2f(rect.x + rect.width, rect.y + rect.height),
                                 Vector2f(rect.x + rect.width, rect.y)};
    for (int i = 0; i < 4; ++i)
    {
        // Only the direction matters, so any NDC depth inside the frustum would do; 0.95 is used
        // for every corner.
        const Vector4f c = inverse.MultiplyVector4(Vector4f(2.0f * corners[i].x - 1.0f, 2.0f * corners[i].y - 1.0f,
                                                            0.95f, 1.0f));
        Vector3f v = std::fabs(c.w) > 0.0000001f ? Vector3f(c.x / c.w, c.y / c.w, c.z / c.w) : Vector3f(0, 0, 0);
        // The vector is scaled to end at depth z in front of the camera: (0.2, 0.1, -0.5) with z =
        // 10 gives a factor of 20 and (4, 2, -10). A zero view z is left unscaled, and a near-zero
        // w gives the zero vector.
        if (v.z != 0.0f)
            v *= z / -v.z;
        out[i] = v;
    }
}

float Camera::CalculatePlaneWorldSpaceLength(float distance, const Rectf& rect, const Matrix4x4f& cameraToWorld,
                                             const Matrix4x4f& clipToWorld) const
{
    // The bottom-left and bottom-right corners are unprojected at the given distance, and their
    // world distance is the plane's width. The second corner is tried only if the first succeeds.
    const RectInt viewport = RectfToRectInt(rect);
    Vector3f a;
    Vector3f b;
    const bool found = CameraUnProject(Vector3f(rect.x, rect.y, distance), cameraToWorld, clipToWorld, viewport, a) &&
                       CameraUnProject(Vector3f(rect.x + rect.width, rect.y, distance), cameraToWorld, clipToWorld,
                                       viewport, b);
    if (!found)
    {
        ErrorString(Format("Screen position out of view frustum (screen pos %f, %f, %f) (Camera rect %d %d %d %d)",
                           rect.x, rect.y, distance, viewport.x, viewport.y, viewport.width, viewport.height));
        // On failure the error is logged and 0 is returned.
        return 0.0f;
    }
    return Magnitude(b - a);
}

float Camera::CalculateNearPlaneWorldSpaceLength() const
{
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    // The near and far versions differ only in distance; each uses the camera rectangle and the
    // current matrices.
    return CalculatePlaneWorldSpaceLength(m_State.m_NearClip, GetCameraRect(true, true), GetCameraToWorldMatrix(),
                                          clipToWorld);
}

float Camera::CalculateFarPlaneWorldSpaceLength() const
{
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    return CalculatePlaneWorldSpaceLength(m_State.m_FarClip, GetCameraRect(true, true), GetCameraToWorldMatrix(),
                                          clipToWorld);
}
