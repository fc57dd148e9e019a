#pragma once
// The 128-bit identifier under which a table of engine functions is published to native
// plug-ins. The layout (high word, then low word) is what plug-ins compile against.

#include <cstdint>

struct PlenxInterfaceGUID
{
    std::uint64_t m_GUIDHigh;
    std::uint64_t m_GUIDLow;
};

inline bool operator<(const PlenxInterfaceGUID& a, const PlenxInterfaceGUID& b)
{
    return a.m_GUIDHigh != b.m_GUIDHigh ? a.m_GUIDHigh < b.m_GUIDHigh : a.m_GUIDLow < b.m_GUIDLow;
}

inline bool operator==(const PlenxInterfaceGUID& a, const PlenxInterfaceGUID& b)
{
    return a.m_GUIDHigh == b.m_GUIDHigh && a.m_GUIDLow == b.m_GUIDLow;
}
