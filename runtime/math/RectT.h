#pragma once
// An axis-aligned rectangle: its corner (x, y), its width and height. The graphics device
// keeps viewports and scissor rectangles as RectT<int> in pixels of the active target.

template <typename T>
struct RectT
{
    T x = T();
    T y = T();
    T width = T();
    T height = T();

    constexpr RectT() = default;
    constexpr RectT(T inX, T inY, T inWidth, T inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}

    constexpr T GetXMax() const { return x + width; }
    constexpr T GetYMax() const { return y + height; }

    constexpr bool operator==(const RectT& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    constexpr bool operator!=(const RectT& other) const { return !(*this == other); }
};

typedef RectT<int> RectInt;
