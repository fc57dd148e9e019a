/*
 * Runs one fuzz input through archive parsing in two ways. ReadHeaders calls the header functions
 * directly on a FileAccessor, taking the path that the signature selects. ReadThroughTheReader
 * streams content through an ArchiveStorageReader and, when the directory is known, mounts it and
 * opens up to 16 entries. Both lend the same byte vector to a memory file without handing over
 * ownership, and all results are discarded.
 */
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/virtualfilesystem/ArchiveFileSystem.h"
#include "runtime/virtualfilesystem/ArchiveStorageHeader.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MemoryFile.h"

#include <algorithm>

namespace archivefuzz
{
namespace
{
// Enough of the stream to reach every block of a small input, without letting an input
// that claims gigabytes of cheap zeros spend the fuzzer's time.
constexpr std::uint64_t kMaxStreamRead = 1u << 20;

FileSystemEntry EntryOver(std::vector<std::uint8_t>& bytes)
{
    // The entry borrows the vector's storage (takeOwnership false), so the vector must outlive
    // every accessor opened on it.
    return MemoryFile::CreateFileSystemEntry(kMemFile, kReadPermission, bytes.data(), bytes.size(), false);
}

void ReadHeaders(std::vector<std::uint8_t>& bytes)
{
    using namespace ArchiveStorageHeader;
    FileAccessor accessor;
    if (!accessor.Open(EntryOver(bytes), kReadPermission, 0))
        return;
    Header header;
    BlocksInfo blocks;
    DirectoryInfo directory;
    // The signature decides which parse path follows.
    if (ReadHeaderSignature(accessor, header) != 0)
        return;
    // Archive and raw inputs are parsed whole by ReadAll.
    if (header.signature == kSignatureArchive || header.signature == kSignatureRaw)
    {
        (void)ReadAll(accessor, header, blocks, directory);
        return;
    }
    if (header.signature == kSignatureWeb)
    {
        if (ReadHeaderAndBlocksInfo_PlenxWebAndPlenxRaw(accessor, header, blocks) == 0)
            (void)ReadDirectoryInfo(accessor, header, directory);
        return;
    }
    // Any other signature is parsed as a plain header.
    if (ReadHeader(accessor, header) != 0)
        return;
    // Whatever the header claims, its uncompressed tables as they lie after it.
    if (ReadBlocksInfo(accessor, header, blocks) == 0)
        (void)ReadDirectoryInfo(accessor, header, directory);
    (void)GetSizeRequiredToParseHeaderAndBlocksInfo(header);
}

void ReadThroughTheReader(std::vector<std::uint8_t>& bytes)
{
    ArchiveStorageReader* reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    // The size is 65543, so successive read offsets (0, 65543, 131086, …) do not fall on
    // power-of-two boundaries.
    std::vector<std::uint8_t> buffer(65536 + 7);
    if (reader->Initialize(EntryOver(bytes), 0, false) == 0)
    {
        // At most 1 MiB of the claimed size is read.
        const std::uint64_t size = std::min(reader->GetUncompressedSize(), kMaxStreamRead);
        std::uint64_t count = 0;
        for (std::uint64_t offset = 0; offset < size; offset += buffer.size())
        {
            // The loop stops on failure or when a read returns nothing.
            if (!reader->Read(offset, buffer.size(), buffer.data(), &count) || count == 0)
                break;
        }
        // Backwards, so stream blocks restart.
        if (size > 100)
            (void)reader->Read(size / 2, 100, buffer.data(), &count);
        (void)reader->Read(1, 3, buffer.data(), &count);

        if (reader->IsDirectoryKnown())
        {
            ArchiveFileSystem archives(kMemFile, "fuzz:");
            // With the file system rooted at "fuzz:", the prefix "p/" makes the entries' paths
            // "fuzz:/p/…".
            reader->SetMountPrefix(core::string("p/"));
            archives.MountArchive(reader);
            FileEntryInfoArray list(kMemFile);
            (void)archives.Enumerate("fuzz:/p", list, true, nullptr, kEnumerateAll);
            // At most 16 directory nodes are opened, each read from its start and at its last
            // byte.
            const std::size_t nodes = std::min<std::size_t>(reader->GetDirectoryInfo().nodes.size(), 16);
            for (std::size_t i = 0; i < nodes; ++i)
            {
                core::string path("fuzz:/p/", kMemTempAlloc);
                path.append(reader->GetDirectoryInfo().nodes[i].path);
                FileAccessor file;
                if (!file.Open(FileSystemEntry(path.c_str(), &archives), kReadPermission, 0))
                    continue;
                (void)file.Read(std::min<std::uint64_t>(file.Size(), buffer.size()), buffer.data(), &count);
                (void)file.Seek(-1, kEnd);
                (void)file.Read(1, buffer.data(), &count);
            }
            // The reader is unmounted before it is released and before archives goes out of scope.
            archives.UnmountArchive(reader);
        }
    }
    // The reader was created with PLX_NEW and is released through its own Release.
    reader->Release();
}
} // namespace

int RunOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is copied because the memory file entry takes a non-const pointer.
    std::vector<std::uint8_t> bytes(data, data + size);
    ReadHeaders(bytes);
    ReadThroughTheReader(bytes);
    return 0;
}
} // namespace archivefuzz
