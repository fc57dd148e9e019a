/*
 * Two-component float value type with component-wise arithmetic, named constants and a Transfer
 * that writes x then y. Free functions build on Dot: length, normalisation, interpolation and an
 * approximate compare on squared distance.
 */
#pragma once
// Two-component float vector: texture coordinates and 2D positions.

#include "runtime/math/FloatConversion.h"

struct Vector2f
{
    float x, y;

    constexpr Vector2f() : x(0.0f), y(0.0f) {}
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    // Indexes from x's address, so only 0 and 1 are valid and y must directly follow x.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Vector2f& operator+=(const Vector2f& o) { x += o.x; y += o.y; return *this; }
    Vector2f& operator-=(const Vector2f& o) { x -= o.x; y -= o.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }
    Vector2f operator-() const { return Vector2f(-x, -y); }
    bool operator==(const Vector2f& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2f& o) const { return !(*this == o); }

    // Transfer stores the fields under the names "x" and "y"; renaming them changes the stored
    // field names.
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }

    // epsilon is the default tolerance of CompareApproximately below.
    static const float epsilon;
    static const float infinity;
    static const Vector2f infinityVec;
    static const Vector2f zero;
    static const Vector2f one;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
};

// These definitions give the declared static members constexpr values in the header itself.
inline constexpr float Vector2f::epsilon = 0.00001f;
inline constexpr float Vector2f::infinity = std::numeric_limits<float>::infinity();
inline constexpr Vector2f Vector2f::infinityVec{std::numeric_limits<float>::infinity(),
                                                 std::numeric_limits<float>::infinity()};
inline constexpr Vector2f Vector2f::zero{0.0f, 0.0f};
inline constexpr Vector2f Vector2f::one{1.0f, 1.0f};
inline constexpr Vector2f Vector2f::xAxis{1.0f, 0.0f};
inline constexpr Vector2f Vector2f::yAxis{0.0f, 1.0f};

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator*(const Vector2f& a, float s) { return Vector2f(a.x * s, a.y * s); }
inline Vector2f operator*(float s, const Vector2f& a) { return Vector2f(a.x * s, a.y * s); }
inline Vector2f operator/(const Vector2f& a, float s) { return Vector2f(a.x / s, a.y / s); }

inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }
inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(Dot(v, v)); }
// Plain division: a zero vector gives 0 / 0, so NaN components.
inline Vector2f Normalize(const Vector2f& v) { return v / Magnitude(v); }
// t is not clamped; Lerp((0, 0), (2, 4), 0.5) is (1, 2) and t = 2 gives (4, 8).
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t) { return a + (b - a) * t; }
inline Vector2f Abs(const Vector2f& v) { return Vector2f(std::fabs(v.x), std::fabs(v.y)); }
// When a component of a is NaN the comparison fails and b's component is taken.
inline Vector2f min(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
}
// Same choice as min with >: a NaN component of a yields b's.
inline Vector2f max(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = Vector2f::epsilon)
{
    // Comparing squares avoids a square root; the default epsilon 0.00001 allows a squared
    // distance up to 1e-10.
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
