#pragma once
// A file named as an external reference of a serialized file: its path name, the GUID and
// the type number stored beside it. Files are found by path name alone; the GUID and the
// type travel along unchanged.

#include "runtime/containers/String.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstdint>

struct FileIdentifier
{
    core::string pathName;
    PlenxGUID guid;
    std::int32_t type = 0;

    FileIdentifier() = default;
    FileIdentifier(const core::string& path, const PlenxGUID& g, std::int32_t t) : pathName(path), guid(g), type(t) {}
};
