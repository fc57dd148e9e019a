#pragma once
// An archive container packs many named files (its nodes) into one file. The nodes' bytes
// form one continuous uncompressed stream, cut into storage blocks that are each stored
// plain or compressed on their own; the blocks info lists the blocks and the directory
// lists the nodes by offset and size within the stream. One current form ("PlenxFS") is
// read and written; three older forms ("PlenxWeb", "PlenxRaw", "PlenxArchive") are only
// read. Every integer is unsigned big-endian, every string NUL-terminated without a length,
// and nothing is aligned or padded.
//
// These are the records every archive component shares and the operations that read and
// write their byte layouts. Each operation takes an accessor positioned where its part
// starts and leaves it past what it read or wrote. The readers answer 0 on success, 1 when
// the source ended early or a read failed, and -1 when the data is not a supported archive;
// a record left by a failed read must not be used. Counts and strings are checked against
// what the source still holds before anything is allocated for them, so a damaged or
// hostile header costs no more memory than its own bytes.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

class FileAccessor;

namespace ArchiveStorageHeader
{
inline constexpr const char* kSignature = "PlenxFS";
inline constexpr const char* kSignatureWeb = "PlenxWeb";
inline constexpr const char* kSignatureRaw = "PlenxRaw";
inline constexpr const char* kSignatureArchive = "PlenxArchive";
inline constexpr std::uint32_t kCurrentVersion = 6;
inline constexpr const char* kPlayerVersion = "5.x.x";
// The longest version string a header may hold. Node paths have no limit of their own: the
// section that holds them bounds them.
inline constexpr std::size_t kMaxStringLength = 1039;

enum HeaderFlags : std::uint32_t
{
    kHeaderCompressionMask = 0x3F,
    kHeaderDirectoryInBlocksInfo = 0x40, // the directory follows the block table
    kHeaderBlocksInfoAtEnd = 0x80,       // the blocks info is the file's last part
    kHeaderWebSignature = 0x100,         // a current-form archive stored under "PlenxWeb"
};

enum BlockFlags : std::uint16_t
{
    kBlockCompressionMask = 0x3F,
    kBlockStreamed = 0x40, // one continuous stream decoded front to back in windows
};

enum NodeFlags : std::uint32_t
{
    kNodeDirectory = 0x1,
    kNodeSerializedFile = 0x4,
};

struct Header
{
    Header(); // the current form as this engine writes it

    core::string signature{kMemString};
    std::uint32_t version;
    core::string playerVersion{kMemString};
    core::string engineVersion{kMemString};
    std::uint64_t size; // the whole archive; 0 when unknown
    // The older forms keep their data offset in both sizes.
    std::uint32_t compressedBlocksInfoSize;
    std::uint32_t uncompressedBlocksInfoSize;
    std::uint32_t flags;
};

struct StorageBlock
{
    std::uint32_t uncompressedSize;
    std::uint32_t compressedSize;
    std::uint16_t flags;
};

struct BlocksInfo
{
    std::uint8_t uncompressedDataHash[16] = {}; // kept as read, written as zeros
    dynamic_array<StorageBlock> blocks{kMemFile};
};

struct Node
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t flags = 0;
    core::string path{kMemString};
};

struct DirectoryInfo
{
    dynamic_array<Node> nodes{kMemFile};
};

// Reads the signature (at most 16 bytes) and classifies it: "PlenxFS"; "PlenxArchive" and
// "PlenxRaw" (their directory comes with the blocks); "PlenxWeb", which becomes "PlenxFS"
// with kHeaderWebSignature when version 6 follows. 0 or -1.
[[nodiscard]] int ReadHeaderSignature(FileAccessor& accessor, Header& header);
// The current-form fields after the signature.
[[nodiscard]] int ReadHeader(FileAccessor& accessor, Header& header);
// The older "PlenxWeb"/"PlenxRaw" header after the signature, with its one-block table.
[[nodiscard]] int ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(FileAccessor& accessor, Header& header,
                                                              BlocksInfo& blocksInfo);
[[nodiscard]] int ReadDirectoryInfo_PlenxWebAndPlenxRaw(FileAccessor& accessor, const Header& header,
                                                        DirectoryInfo& directoryInfo);
// Everything of a "PlenxArchive" or "PlenxRaw" archive after the signature; -1 for others.
[[nodiscard]] int ReadAll(FileAccessor& accessor, Header& header, BlocksInfo& blocksInfo,
                          DirectoryInfo& directoryInfo);
[[nodiscard]] int ReadBlocksInfo(FileAccessor& accessor, const Header& header, BlocksInfo& blocksInfo);
// The layout the header's signature calls for; -1 for "PlenxArchive".
[[nodiscard]] int ReadDirectoryInfo(FileAccessor& accessor, const Header& header, DirectoryInfo& directoryInfo);

// The current layouts; false at the first failed or short write (nothing is rolled back).
[[nodiscard]] bool WriteHeader(FileAccessor& accessor, const Header& header);
[[nodiscard]] bool WriteBlocksInfo(FileAccessor& accessor, const BlocksInfo& blocksInfo);
[[nodiscard]] bool WriteDirectoryInfo(FileAccessor& accessor, const DirectoryInfo& directoryInfo);

// With kHeaderWebSignature the stored header counts its signature as 9 characters.
std::uint64_t GetHeaderSize(const Header& header);
std::uint64_t GetBlocksInfoSize(const BlocksInfo& blocksInfo);
std::uint64_t GetDirectoryInfoSize(const DirectoryInfo& directoryInfo);
// From the archive's start; all bits set when the blocks info is at the end of an archive
// of unknown size.
std::uint64_t GetBlocksInfoOffset(const Header& header);
std::uint64_t GetDataOffset(const Header& header);
// Bytes from the archive's start needed before header and blocks info parse; 0 while that
// cannot be known (blocks info at the end of an archive of unknown size).
std::uint64_t GetSizeRequiredToParseHeaderAndBlocksInfo(const Header& header);
} // namespace ArchiveStorageHeader
