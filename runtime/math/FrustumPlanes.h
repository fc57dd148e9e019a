#pragma once
// The six frustum values a projection matrix was built from (Matrix4x4f::DecomposeProjection).

struct FrustumPlanes
{
    float left;
    float right;
    float bottom;
    float top;
    float zNear;
    float zFar;
};
