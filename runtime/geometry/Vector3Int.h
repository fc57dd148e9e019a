/*
 * Plain 32-bit integer triple with indexed access, equality, addition and subtraction. Transfer
 * passes x, y and z, each under its own name, to any object with a matching Transfer method.
 */
#pragma once
// Three-component integer vector: grid cells and integer bounds.

#include <cstdint>

struct Vector3Int
{
    std::int32_t x, y, z;

    constexpr Vector3Int() : x(0), y(0), z(0) {}
    constexpr Vector3Int(std::int32_t inX, std::int32_t inY, std::int32_t inZ) : x(inX), y(inY), z(inZ) {}

    // Indexes from &x, so it relies on x, y and z being stored contiguously. i must be 0, 1 or 2;
    // nothing checks this.
    std::int32_t& operator[](int i) { return (&x)[i]; }
    const std::int32_t& operator[](int i) const { return (&x)[i]; }
    bool operator==(const Vector3Int& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3Int& o) const { return !(*this == o); }

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
};

inline Vector3Int operator+(const Vector3Int& a, const Vector3Int& b) { return Vector3Int(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3Int operator-(const Vector3Int& a, const Vector3Int& b) { return Vector3Int(a.x - b.x, a.y - b.y, a.z - b.z); }
