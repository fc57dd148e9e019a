#pragma once
// The entry that the serialized-file fuzzer and its corpus test share: opens untrusted
// bytes as a serialized file and reads every object it lists into an object of its
// class. Expects the object model and the persistent manager started.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

namespace serializedfilefuzz
{
// Writes the bytes to the file at path, opens it and reads its objects. Must never crash,
// hang or read outside the file.
void ReadOneFile(const std::uint8_t* data, std::size_t size, const core::string& path);
} // namespace serializedfilefuzz
