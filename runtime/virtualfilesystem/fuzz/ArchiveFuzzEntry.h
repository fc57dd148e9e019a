#pragma once
// The one entry that the archive fuzzer, its seed writer and the corpus test share: reads
// untrusted bytes as an archive container with every reader that faces archive files,
// bundles and downloads: the header, block-table and directory readers of every form, the
// storage reader with its block cache, and the archive file system over its nodes.
// Expects the file system started.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archivefuzz
{
// Reads the input as an archive; always returns 0. Must never crash, hang, allocate beyond
// what the input can justify, or read outside the input.
int RunOneInput(const std::uint8_t* data, std::size_t size);

// Small archives of every form and block kind, made by the tests' archive writer.
std::vector<std::vector<std::uint8_t>> MakeSeeds();
} // namespace archivefuzz
