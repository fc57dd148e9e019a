#pragma once
// A screen mode as the screen manager offers it: size in pixels and refresh rate in hertz
// (0 when the screen does not report one). Lists of it are sorted by width, then height.

#include <cstdint>

struct Resolution
{
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_RefreshRate = 0;

    bool operator==(const Resolution& other) const
    {
        return m_Width == other.m_Width && m_Height == other.m_Height && m_RefreshRate == other.m_RefreshRate;
    }
};
