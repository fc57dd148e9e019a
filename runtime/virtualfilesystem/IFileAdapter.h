#pragma once
// Lets one IFile serve as a file-system entry: the entry has an empty path, no handler and
// the adapter as its file-operations object. Opening the entry (normally through a
// FileAccessor) hands it the file; its first Close destroys the file (when the adapter
// owns it) and the adapter itself, so the entry made by the factory must not be used once
// a copy of it was closed. An entry made this way and never opened keeps its adapter.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/virtualfilesystem/IFileOperations.h"

class FileSystemEntry;
class IFile;

// The file operations of an entry whose open-file field holds an IFile, forwarded to it;
// false or 0 while the entry is not open. Shared by the adapter and by handlers that
// serve their open files as IFiles.
namespace OpenIFile
{
IFile* Of(const FileEntryData& entry);
bool Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer, std::uint64_t* bytesRead);
bool Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead);
bool Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
           std::uint64_t* bytesWritten);
bool Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten);
bool Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin);
std::uint64_t Position(FileEntryData& entry);
bool SetLength(FileEntryData& entry, std::uint64_t length);
} // namespace OpenIFile

class IFileAdapter : public IFileOperations
{
public:
    IFileAdapter(IFile* file, MemLabelId label, bool ownsFile);

    // An adapter made under label around the file (freed with that label when ownsFile).
    static FileSystemEntry CreateFileSystemEntry(IFile* file, MemLabelId label, bool ownsFile);

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
              std::uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
               std::uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin) override;
    std::uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, std::uint64_t length) override;
    std::uint64_t Size(FileEntryData& entry) override;

private:
    IFile* m_File;
    MemLabelId m_Label;
    bool m_OwnsFile;
};
