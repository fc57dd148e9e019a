#pragma once
// The tests' own writer of archive containers in every form the reader takes, with blocks
// compressed by the engine's codec libraries (LZ4, LZ4 high compression and the LZMA SDK's
// encoder). It writes layouts the engine itself never writes (the older forms, compressed
// blocks info, LZMA blocks, stream blocks), so that the reader's every path has fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace archivetest
{
typedef std::vector<std::uint8_t> Bytes;

enum class Form
{
    Current,
    OlderWeb, // "PlenxWeb" of an older version: one LZMA stream with the directory in front
    Raw,      // "PlenxRaw": one stored stream with the directory in front
    Archive,  // "PlenxArchive"
};

struct BlockPlan
{
    std::uint32_t size;
    std::uint32_t type; // 0 stored, 1 LZMA, 2 LZ4, 3 LZ4 high compression
    bool streamed;
};

struct NodePlan
{
    std::string path;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t flags;
};

struct ArchiveLayout
{
    Form form = Form::Current;
    Bytes data;                    // the nodes' bytes (for the older stream forms: after the directory)
    std::vector<BlockPlan> blocks; // current and "PlenxArchive" forms; sizes sum to data's
    std::vector<NodePlan> nodes;
    std::uint32_t version = 6;
    std::uint32_t blocksInfoType = 0;
    bool directoryInBlocksInfo = true;
    bool blocksInfoAtEnd = false;
    bool webSignature = false; // a current-form archive stored under "PlenxWeb"
    bool writeSize = true;     // 0 in the header's size field otherwise
    std::uint64_t startOffset = 0; // bytes of padding in front of the archive
};

struct BuiltArchive
{
    Bytes file;                  // the archive, after startOffset bytes of padding
    Bytes stream;                // the whole uncompressed stream
    std::vector<NodePlan> nodes; // as stored (older forms: offsets within the stream)
};

Bytes Compress(std::uint32_t type, const std::uint8_t* data, std::size_t size);
BuiltArchive BuildArchive(const ArchiveLayout& layout);
// Deterministic data that compresses (runs, words and some noise).
Bytes Pattern(std::size_t size, std::uint32_t seed);
// Blocks of blockSize (the last shorter) covering size bytes, all of one kind.
std::vector<BlockPlan> EvenBlocks(std::uint64_t size, std::uint32_t blockSize, std::uint32_t type, bool streamed);

bool WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

void PutU16(Bytes& out, std::uint16_t v);
void PutU32(Bytes& out, std::uint32_t v);
void PutU64(Bytes& out, std::uint64_t v);
void PutString(Bytes& out, const std::string& text);
} // namespace archivetest
