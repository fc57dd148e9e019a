#pragma once
// Where the payload of an object lives when it is kept in a resource image beside its
// serialized file instead of inside the object's bytes.

#include "runtime/containers/String.h"

#include <cstdint>

struct StreamingInfo
{
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    core::string path;

    // "offset" and "size" ("unsigned int"), then "path" (a string).
    static const char* GetTypeString() { return "StreamingInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(offset, "offset");
        transfer.Transfer(size, "size");
        transfer.Transfer(path, "path");
    }
};
