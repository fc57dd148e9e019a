#pragma once
// A reference from an asset to bulk data kept outside its serialized object: a byte range
// of a resource file. Audio clips keep their samples this way and video clips their media;
// their owners read the range through the virtual file system when they need it, and the
// sound system compares references to reuse a sound made for the same data.

#include "runtime/containers/String.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>

struct StreamedResource
{
    // The resource file as the virtual file system resolves it.
    core::string m_Source;
    std::uint64_t m_Offset = 0;
    std::uint64_t m_Size = 0;

    static const char* GetTypeString() { return "StreamedResource"; }

    // Holds no object references, so the remapping transfer visits nothing.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source", kHiddenFieldMeta);
        transfer.Transfer(m_Offset, "m_Offset", kHiddenFieldMeta);
        transfer.Transfer(m_Size, "m_Size", kHiddenFieldMeta);
    }

    // Paths compare byte for byte, letter case included.
    friend bool operator==(const StreamedResource& a, const StreamedResource& b)
    {
        return a.m_Source.size() == b.m_Source.size() && a.m_Source == b.m_Source && a.m_Offset == b.m_Offset &&
               a.m_Size == b.m_Size;
    }
    friend bool operator!=(const StreamedResource& a, const StreamedResource& b) { return !(a == b); }
};
