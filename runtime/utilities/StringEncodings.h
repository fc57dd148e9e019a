#pragma once
// Hexadecimal and Base64 text forms of bytes.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

// Writes 2 * count lowercase hexadecimal characters, high nibble first; no terminating
// zero is written.
void BytesToHexString(const void* bytes, std::size_t count, char* out);

// Reads 2 * count characters into count bytes, high nibble first. '0' to '9', 'A' to 'F'
// and 'a' to 'f' are understood; other characters are not validated.
void HexStringToBytes(const char* hex, std::size_t count, void* out);

// Standard Base64 (alphabet with '+' and '/', '=' padding) into out, which is cleared
// first. When lineLength is not 0, separator is written before every group that starts
// a new line of lineLength / 4 groups (lineLength is at least 4); a non-empty output
// ends with the separator.
void Base64Encode(const std::uint8_t* bytes, std::size_t count, core::string& out, int lineLength,
                  const char* separator);
