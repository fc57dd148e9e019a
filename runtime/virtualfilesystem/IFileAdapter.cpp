/*
 * Serves an entry whose open-file field holds an IFile. The OpenIFile functions cast that field
 * back and forward each call to the IFile, giving false or 0 while the field is null. IFileAdapter
 * keeps one IFile and puts it into the entry on Open. On Close it closes and frees the file when
 * it owns it, clears the entry and frees itself. CreateFileSystemEntry allocates the adapter under
 * the caller's label and sets it as the new entry's file operations.
 */
#include "runtime/virtualfilesystem/IFileAdapter.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/IFile.h"

// ---- Forwarding to the open IFile ---------------------------------------------------------

IFile* OpenIFile::Of(const FileEntryData& entry)
{
    // The cast assumes m_OpenFile was set from an IFile*, as IFileAdapter::Open does.
    return static_cast<IFile*>(entry.m_OpenFile);
}

bool OpenIFile::Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                     std::uint64_t* bytesRead)
{
    IFile* file = Of(entry);
    // With no open file the IFile is not called and bytesRead is left untouched.
    return file != nullptr && file->Read(position, size, buffer, bytesRead);
}

bool OpenIFile::Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    IFile* file = Of(entry);
    return file != nullptr && file->Read(size, buffer, bytesRead);
}

bool OpenIFile::Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                      std::uint64_t* bytesWritten)
{
    IFile* file = Of(entry);
    return file != nullptr && file->Write(position, size, data, bytesWritten);
}

bool OpenIFile::Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    IFile* file = Of(entry);
    return file != nullptr && file->Write(size, data, bytesWritten);
}

bool OpenIFile::Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin)
{
    IFile* file = Of(entry);
    return file != nullptr && file->Seek(offset, origin);
}

std::uint64_t OpenIFile::Position(FileEntryData& entry)
{
    IFile* file = Of(entry);
    // A closed entry reports position 0, which cannot be told apart from the start of the stream.
    return file != nullptr ? file->Position() : 0;
}

bool OpenIFile::SetLength(FileEntryData& entry, std::uint64_t length)
{
    IFile* file = Of(entry);
    return file != nullptr && file->SetLength(length);
}

// ---- The adapter --------------------------------------------------------------------------

IFileAdapter::IFileAdapter(IFile* file, MemLabelId label, bool ownsFile)
    : m_File(file), m_Label(label), m_OwnsFile(ownsFile)
{
}

FileSystemEntry IFileAdapter::CreateFileSystemEntry(IFile* file, MemLabelId label, bool ownsFile)
{
    FileSystemEntry entry;
    // The label is also kept in the adapter, so Close frees both the adapter and an owned file
    // under the same label it was allocated with.
    entry.m_FileOperations = PLX_NEW(IFileAdapter, label)(file, label, ownsFile);
    return entry;
}

bool IFileAdapter::Open(FileEntryData& entry, FilePermission, FileAutoBehavior)
{
    // Permission and behavior are ignored and Open always succeeds, even for a null m_File; later
    // calls then fail through OpenIFile.
    entry.m_OpenFile = m_File;
    return true;
}

bool IFileAdapter::Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                        std::uint64_t* bytesRead)
{
    return OpenIFile::Read(entry, position, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return OpenIFile::Read(entry, size, buffer, bytesRead);
}

bool IFileAdapter::Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                         std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, position, size, data, bytesWritten);
}

bool IFileAdapter::Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, size, data, bytesWritten);
}

bool IFileAdapter::Close(FileEntryData& entry)
{
    bool closed = true;
    // The members are copied into locals because the adapter deletes itself below and none of its
    // fields may be read after that.
    IFile* file = m_File;
    const MemLabelId label = m_Label;
    // A file that is not owned stays open and alive for its owner.
    if (m_OwnsFile && file != nullptr)
    {
        // The file is freed even when its Close failed; that failure is what the method returns.
        closed = file->Close();
        plx_delete(file, label);
    }
    // Clearing both fields means that a later operation on this entry no longer reaches the freed
    // adapter or file.
    entry.m_OpenFile = nullptr;
    entry.m_FileOperations = nullptr;
    IFileAdapter* self = this;
    // The deletion of the adapter comes last, and the result comes from the local variable.
    plx_delete(self, label);
    return closed;
}

bool IFileAdapter::Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin)
{
    return OpenIFile::Seek(entry, offset, origin);
}

std::uint64_t IFileAdapter::Position(FileEntryData& entry)
{
    return OpenIFile::Position(entry);
}

bool IFileAdapter::SetLength(FileEntryData& entry, std::uint64_t length)
{
    return OpenIFile::SetLength(entry, length);
}

std::uint64_t IFileAdapter::Size(FileEntryData& entry)
{
    IFile* file = OpenIFile::Of(entry);
    return file != nullptr ? file->Size() : 0;
}
