#pragma once
// Integer box covering every integer point from position to position + size, both ends
// included (tilemap and grid bounds).

#include "runtime/geometry/Vector3Int.h"

class BoundsInt
{
public:
    Vector3Int m_Position;
    Vector3Int m_Size;

    constexpr BoundsInt() : m_Position(), m_Size() {}
    constexpr BoundsInt(const Vector3Int& position, const Vector3Int& size) : m_Position(position), m_Size(size) {}

    Vector3Int GetMin() const { return m_Position; }
    Vector3Int GetMax() const { return m_Position + m_Size; }
    bool operator==(const BoundsInt& o) const { return m_Position == o.m_Position && m_Size == o.m_Size; }

    // The eight integer corners, bit 0 of the index selecting position.x + size.x, bit 1
    // the y end, bit 2 the z end.
    void CalculateVertices(Vector3Int outVertices[8]) const
    {
        const Vector3Int hi = GetMax();
        for (int k = 0; k < 8; ++k)
            outVertices[k] = Vector3Int((k & 1) ? hi.x : m_Position.x, (k & 2) ? hi.y : m_Position.y,
                                        (k & 4) ? hi.z : m_Position.z);
    }
    // Both ends inside.
    bool IsInside(const Vector3Int& point) const
    {
        const Vector3Int hi = GetMax();
        for (int i = 0; i < 3; ++i)
        {
            if (point[i] < m_Position[i] || point[i] > hi[i])
                return false;
        }
        return true;
    }

    static const char* GetTypeString() { return "BoundsInt"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_Size, "m_Size");
    }

    static const BoundsInt zero;
};

inline constexpr BoundsInt BoundsInt::zero{Vector3Int(0, 0, 0), Vector3Int(0, 0, 0)};

// True when inner lies inside outer on every axis (touching ends count).
inline bool IsContainedInBoundsInt(const BoundsInt& inner, const BoundsInt& outer)
{
    const Vector3Int innerMax = inner.GetMax();
    const Vector3Int outerMax = outer.GetMax();
    for (int i = 0; i < 3; ++i)
    {
        if (outer.m_Position[i] > inner.m_Position[i] || innerMax[i] > outerMax[i])
            return false;
    }
    return true;
}
