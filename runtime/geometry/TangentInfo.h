#pragma once
// Per-vertex tangents for normal mapping. The mesh's tangent recalculation sums, per vertex,
// the corner results of ComputeTriangleTangentBasis over its triangles (each weighted by its
// texture-space area and its angle at the vertex), then turns each sum into a unit tangent
// orthogonal to the normal plus a handedness sign with OrthogonalizeTangent. Sums and
// orthogonalisation run in double precision; vertex data and results are single precision.

#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

#include <cmath>

struct TangentInfo
{
    struct Vector3d
    {
        double x, y, z;

        Vector3d() : x(0.0), y(0.0), z(0.0) {}
        Vector3d(double inX, double inY, double inZ) : x(inX), y(inY), z(inZ) {}
        explicit Vector3d(const Vector3f& v) : x(v.x), y(v.y), z(v.z) {}

        Vector3d operator+(const Vector3d& o) const { return Vector3d(x + o.x, y + o.y, z + o.z); }
        Vector3d operator-(const Vector3d& o) const { return Vector3d(x - o.x, y - o.y, z - o.z); }
        Vector3d operator*(double s) const { return Vector3d(x * s, y * s, z * s); }
        Vector3d& operator+=(const Vector3d& o)
        {
            x += o.x;
            y += o.y;
            z += o.z;
            return *this;
        }

        static double Dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
        static double Magnitude(const Vector3d& v) { return std::sqrt(Dot(v, v)); }
        // Zero unless the magnitude is above 1e-10.
        static Vector3d Normalize(const Vector3d& v) { return Normalize(v, Magnitude(v)); }
        static Vector3d Normalize(const Vector3d& v, double magnitude)
        {
            return magnitude > 1e-10 ? v * (1.0 / magnitude) : Vector3d();
        }
    };

    Vector3d tangent;  // direction of increasing u
    Vector3d binormal; // direction of increasing v
};

// One weighted tangent and binormal per corner of the triangle. A triangle whose texture
// coordinates are (nearly) collinear contributes zeros.
void ComputeTriangleTangentBasis(const Vector3f* vertices, const Vector2f* uvs, TangentInfo* out);

// The unit tangent orthogonal to the unit normal, and in w the handedness (+1 or -1). A
// vertex without a usable sum gets a tangent along the axis of the normal's smallest
// component.
void OrthogonalizeTangent(const TangentInfo& sum, const Vector3f& normal, Vector4f& out);
