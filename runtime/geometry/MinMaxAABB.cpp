/*
 * Corner listing, point containment and the slow box transform, which takes the eight corners from
 * CalculateVertices, moves each by the matrix and grows an emptied result around them.
 */
#include "runtime/geometry/MinMaxAABB.h"

void MinMaxAABB::CalculateVertices(Vector3f outVertices[8]) const
{
    const Vector3f& a = m_Min;
    const Vector3f& b = m_Max;
    outVertices[0] = Vector3f(a.x, a.y, a.z);
    outVertices[1] = Vector3f(b.x, a.y, a.z);
    outVertices[2] = Vector3f(b.x, b.y, a.z);
    outVertices[3] = Vector3f(a.x, b.y, a.z);
    outVertices[4] = Vector3f(a.x, a.y, b.z);
    outVertices[5] = Vector3f(b.x, a.y, b.z);
    outVertices[6] = Vector3f(b.x, b.y, b.z);
    outVertices[7] = Vector3f(a.x, b.y, b.z);
}

bool MinMaxAABB::IsInside(const Vector3f& point) const
{
    for (int i = 0; i < 3; ++i)
    {
        // On the empty box every finite point fails here; a NaN coordinate fails both comparisons
        // and so counts as inside.
        if (point[i] < m_Min[i] || point[i] > m_Max[i])
            return false;
    }
    return true;
}

void TransformAABBSlow(const MinMaxAABB& aabb, const Matrix4x4f& matrix, MinMaxAABB& result)
{
    Vector3f corners[8];
    aabb.CalculateVertices(corners);
    result.Init();
    for (const Vector3f& corner : corners)
        result.Encapsulate(matrix.MultiplyPoint3(corner));
}
