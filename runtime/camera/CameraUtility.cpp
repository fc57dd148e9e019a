/*
 * Camera math shared by the camera code: extracting frustum planes from a clip matrix, rounding
 * rectangles between float and int pixels, projecting world points to viewport pixels and back,
 * and loading orthographic pixel or full-screen matrices onto the graphics device. The projection
 * helpers take their matrices and viewport as arguments and keep no state. The loading helpers
 * write straight to the given or global device.
 */
#include "runtime/camera/CameraUtility.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/input/ScreenManager.h"

#include <cmath>

namespace
{
template <bool kRobust> struct ExtractProjectionPlanesHelper
{
    static void Apply(const Matrix4x4f& m, Plane planes[6])
    {
        const Vector4f row0 = m.GetRow(0);
        const Vector4f row1 = m.GetRow(1);
        const Vector4f row2 = m.GetRow(2);
        const Vector4f row3 = m.GetRow(3);
        // Each plane is row 3 plus or minus row 0, 1 or 2, giving x, y and z bounds in the order
        // left, right, bottom, top, near, far; the w term becomes the distance.
        const Vector4f rows[6] = {row3 + row0, row3 - row0, row3 + row1, row3 - row1, row3 + row2, row3 - row2};
        for (int i = 0; i < 6; ++i)
        {
            const Vector3f normal(rows[i].x, rows[i].y, rows[i].z);
            // The robust variant treats only the far plane differently, passing NormalizeRobust a
            // 1e-16 threshold; the other planes divide by their plain magnitude.
            if (kRobust && i == 5)
            {
                float inverseLength = 0.0f;
                const Vector3f unit = NormalizeRobust(normal, inverseLength, 1e-16f);
                planes[i] = Plane(unit, rows[i].w * inverseLength);
                continue;
            }
            const float inverseLength = 1.0f / Magnitude(normal);
            planes[i] = Plane(normal * inverseLength, rows[i].w * inverseLength);
        }
    }
};

// Float to int with the value first clamped into the int range (NaN gives 0).
int ClampedTruncation(float value)
{
    // A self-comparison is false only for NaN.
    if (!(value == value))
        return 0;
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so the cast below stays in the int
    // range.
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483520.0f)
        return -2147483520;
    return static_cast<int>(value);
}

// floor(v + 0.5). (Subtracting 0.99999994 before truncating a negative value is no floor in
// floats: -1 - 0.99999994 rounds to -2.)
int FloorOfHalfUp(float v)
{
    // 2.5 gives 3, -2.5 gives floor(-2) = -2, and -0.6 gives -1.
    return ClampedTruncation(std::floor(v + 0.5f));
}

float Dot4(const Vector4f& row, const Vector3f& p)
{
    return row.x * p.x + row.y * p.y + row.z * p.z + row.w;
}
} // namespace

void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[6])
{
    ExtractProjectionPlanesHelper<false>::Apply(matrix, planes);
}

void ExtractProjectionPlanesRobust(const Matrix4x4f& matrix, Plane planes[6])
{
    ExtractProjectionPlanesHelper<true>::Apply(matrix, planes);
}

void ExtractProjectionNearPlane(const Matrix4x4f& matrix, Plane* plane)
{
    const Vector4f near = matrix.GetRow(3) + matrix.GetRow(2);
    const Vector3f normal(near.x, near.y, near.z);
    const float inverseLength = 1.0f / Magnitude(normal);
    *plane = Plane(normal * inverseLength, near.w * inverseLength);
}

RectInt RectfToRectInt(const Rectf& rect)
{
    RectInt result;
    result.x = FloorOfHalfUp(rect.x);
    result.y = FloorOfHalfUp(rect.y);
    // Width and height are the rounded far edge minus the rounded origin. x 0.4 with width 10.3
    // gives x 0 and a right edge of 11, so the width is 11.
    result.width = ClampedTruncation(rect.x + rect.width + 0.5f) - result.x;
    result.height = ClampedTruncation(rect.y + rect.height + 0.5f) - result.y;
    return result;
}

Rectf RectIntToRectf(const RectInt& rect)
{
    return Rectf(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                 static_cast<float>(rect.height));
}

bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out, bool)
{
    // A w of NaN (a degenerate matrix, a point at infinity) projects nowhere either.
    const float w = Dot4(worldToClip.GetRow(3), point);
    // A w within 1e-7 of zero gives false and a zero output; the negated comparison also rejects
    // NaN.
    if (!(std::fabs(w) > 0.0000001f))
    {
        out = Vector3f(0, 0, 0);
        return false;
    }
    const float inverseW = 1.0f / w;
    // NDC -1 to 1 maps across the viewport, so x 0, width 800 and NDC 0 give pixel 400. The z
    // output is the distance in front of the camera along its negated Z axis, not a depth-buffer
    // value.
    out.x = static_cast<float>(viewport.x) +
            static_cast<float>(viewport.width) * (Dot4(worldToClip.GetRow(0), point) * inverseW + 1.0f) * 0.5f;
    out.y = static_cast<float>(viewport.y) +
            static_cast<float>(viewport.height) * (Dot4(worldToClip.GetRow(1), point) * inverseW + 1.0f) * 0.5f;
    out.z = -Dot(point - cameraToWorld.GetPosition(), cameraToWorld.GetAxisZ());
    return true;
}

bool CameraUnProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out, bool)
{
    // Pixels go back to NDC and then to world space at clip depth 0.95, which only picks some
    // point on the pixel's ray.
    const float nx = (point.x - static_cast<float>(viewport.x)) * 2.0f / static_cast<float>(viewport.width) - 1.0f;
    const float ny = (point.y - static_cast<float>(viewport.y)) * 2.0f / static_cast<float>(viewport.height) - 1.0f;
    const Vector4f clip = clipToWorld.MultiplyVector4(Vector4f(nx, ny, 0.95f, 1.0f));
    // An empty viewport or a degenerate matrix gives NaN, which maps nowhere.
    if (!(std::fabs(clip.w) > 0.0000001f))
    {
        out = Vector3f(0, 0, 0);
        return false;
    }
    const Vector3f q(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    const Vector3f eye = cameraToWorld.GetPosition();
    const Vector3f axis = cameraToWorld.GetAxisZ();
    // The distance of that point in front of the camera; a near-zero value rejects points on the
    // camera plane.
    const float distance = -Dot(q - eye, axis);
    if (!(std::fabs(distance) >= 0.000001f))
    {
        out = Vector3f(0, 0, 0);
        return false;
    }
    // A last row of (0, 0, 0, 1) in clipToWorld marks a parallel projection.
    const bool orthographicLike = clipToWorld[3] == 0.0f && clipToWorld[7] == 0.0f && clipToWorld[11] == 0.0f &&
                                  clipToWorld[15] == 1.0f;
    if (orthographicLike)
        out = q + axis * (distance - point.z);
    else
        out = eye + (q - eye) * (point.z / distance);
    return true;
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewToIdentity)
{
    Matrix4x4f projection;
    // One unit per pixel across the rect, with depth from -1 to 100.
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    if (setViewToIdentity)
        device.SetViewMatrix(Matrix4x4f::identity);
}

void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
}

void LoadFullScreenStereoOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
    // Unlike the mono version, this resets the world matrix and sends the projection and view to
    // eyes 0 and 1 as stereo matrices.
    device.SetWorldMatrix(Matrix4x4f::identity);
    for (int eye = 0; eye < 2; ++eye)
    {
        const MonoOrStereoscopicEye e = static_cast<MonoOrStereoscopicEye>(eye);
        device.SetStereoMatrix(e, kShaderMatProj, projection);
        device.SetStereoMatrix(e, kShaderMatView, Matrix4x4f::identity);
    }
}

void SetupPixelCorrectCoordinates(int displayIndex)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // Does nothing without a screen manager or a graphics device.
    if (screen == nullptr || !IsGfxDevice())
        return;
    const Rectf rect = screen->GetRect(displayIndex);
    GfxDevice& device = GetGfxDevice();
    // The viewport is rounded with RectfToRectInt, while the ortho matrix keeps the float rect.
    device.SetViewport(RectfToRectInt(rect));
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
}

void SetGLViewport(const Rectf& rect)
{
    GetGfxDevice().SetViewport(RectfToRectInt(rect));
}

void SetClippingPlaneShaderProps(GfxDevice& device)
{
    // Uses the device's current projection and view, not any camera's, so it reflects whatever was
    // loaded last.
    const Matrix4x4f viewProjection = device.GetDeviceProjectionMatrix() * device.GetViewMatrix();
    Plane planes[6];
    ExtractProjectionPlanes(viewProjection, planes);
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // Writes six consecutive parameters starting at kShaderVecCameraWorldClipPlanes0, so those
    // values must be adjacent in the enum, in plane order.
    for (int i = 0; i < 6; ++i)
        values.SetVectorParam(static_cast<BuiltinShaderVectorParam>(kShaderVecCameraWorldClipPlanes0 + i),
                              Vector4f(planes[i].m_Normal.x, planes[i].m_Normal.y, planes[i].m_Normal.z,
                                       planes[i].m_Distance));
}
