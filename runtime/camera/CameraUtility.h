#pragma once
// The camera's helpers that other drawing code shares: the frustum planes of any matrix, the
// one rounding from float rectangles to device pixels, projecting points between world and
// screen, and the pixel-space and full-screen matrices of passes that draw without a camera.
// The matrix loaders and SetGLViewport act on the given (or the calling thread's) device.

#include "runtime/geometry/Plane.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"
#include "runtime/math/Vector3f.h"
#include "runtime/transform/Rectf.h"

class GfxDevice;

// Rows of m: left = w + x, right = w - x, bottom = w + y, top = w - y, near = w + z,
// far = w - z, each divided by the length of its normal. The robust form normalises the far
// plane robustly, so that a far plane at infinity does not divide by zero.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[6]);
void ExtractProjectionPlanesRobust(const Matrix4x4f& matrix, Plane planes[6]);
void ExtractProjectionNearPlane(const Matrix4x4f& matrix, Plane* plane);

// x and y rounded (floor of v + 0.5), the far edges x + width + 0.5 and y + height + 0.5
// truncated, width and height their difference. Values beyond the int range are clamped to it.
RectInt RectfToRectInt(const Rectf& rect);
Rectf RectIntToRectf(const RectInt& rect);

// A world point to screen pixels of the viewport, z its distance in front of the camera;
// false (and the origin) when it lies on the camera plane.
bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out, bool unused = false);
// Back from screen pixels, z a distance in front of the camera; false (and the origin) when
// the point does not map into the frustum.
bool CameraUnProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out, bool unused = false);

// An orthographic projection over the rectangle (depth -1 to 100 in front), and with the flag
// an identity view.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewToIdentity);
// The unit square over the target with the depth range, and an identity view.
void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device);
// The same per eye, through the stereo matrices; an identity world.
void LoadFullScreenStereoOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device);
// Pixel coordinates over the display (y up from its bottom edge): its viewport and
// projection, an identity view, on the calling thread's device. Nothing without a screen.
void SetupPixelCorrectCoordinates(int displayIndex);
// The device's viewport from a float rectangle, rounded as RectfToRectInt.
void SetGLViewport(const Rectf& rect);
// "plenx_CameraWorldClipPlanes0" to 5 from the device's projection times its view.
void SetClippingPlaneShaderProps(GfxDevice& device);
