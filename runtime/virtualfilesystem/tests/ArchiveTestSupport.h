#pragma once
// What the archive tests share: the runtime started with a fresh folder, archives written
// there by the tests' own writer, accessors over bytes in memory, and readers opened on
// them.

#include "runtime/allocator/Allocation.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/MemoryFile.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace archivetest
{
// An accessor open on a borrowed copy of the bytes.
inline bool OpenBytes(FileAccessor& accessor, Bytes& bytes)
{
    return accessor.Open(MemoryFile::CreateFileSystemEntry(kMemTest, kReadPermission, bytes.data(), bytes.size(), false),
                         kReadPermission, 0);
}

// A reader's reference, dropped with the holder.
class ReaderRef
{
public:
    ReaderRef() = default;
    explicit ReaderRef(ArchiveStorageReader* reader) : m_Reader(reader) {}
    ~ReaderRef() { Reset(); }
    ReaderRef(const ReaderRef&) = delete;
    ReaderRef& operator=(const ReaderRef&) = delete;
    void Reset(ArchiveStorageReader* reader = nullptr)
    {
        if (m_Reader != nullptr)
            m_Reader->Release();
        m_Reader = reader;
    }
    ArchiveStorageReader* operator->() const { return m_Reader; }
    ArchiveStorageReader* get() const { return m_Reader; }

private:
    ArchiveStorageReader* m_Reader = nullptr;
};

class ArchiveTest : public plenxtest::RuntimeTest
{
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_Folder.Path(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }
    std::string Write(const std::string& name, const ArchiveLayout& layout) { return Write(name, BuildArchive(layout).file); }

    // A reader initialised on the file (its storage use kept); the result in result.
    ArchiveStorageReader* Open(const std::string& path, int* result = nullptr, std::uint64_t offset = 0)
    {
        ArchiveStorageReader* reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        const int r = reader->Initialize(FileSystemEntry(path.c_str()), offset, true);
        if (result != nullptr)
            *result = r;
        if (r != 0)
        {
            reader->Release();
            return nullptr;
        }
        return reader;
    }

    // The uncompressed stream from offset, read in pieces of piece bytes.
    static Bytes ReadStream(ArchiveStorageReader& reader, std::uint64_t offset, std::uint64_t size, std::uint64_t piece)
    {
        Bytes out(size);
        std::uint64_t done = 0;
        while (done < size)
        {
            std::uint64_t count = 0;
            if (!reader.Read(offset + done, std::min(piece, size - done), out.data() + done, &count) || count == 0)
                break;
            done += count;
        }
        out.resize(done);
        return out;
    }

    plenxtest::TempFolder m_Folder;
};
} // namespace archivetest
