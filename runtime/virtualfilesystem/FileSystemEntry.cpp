/*
 * Implements entry binding and copying, forwards each metadata query of an entry to its handler
 * and its size to its file operations, and builds the operations on two entries: copy, atomic
 * move, and move by copying with backup and rollback. Set stores the path cut to the buffer with
 * normalized separators, asks the file system for the handler, and lets that handler initialize
 * the entry. An unbound entry answers false, 0 or a default value. A file copy between different
 * handlers streams through two FileAccessors. A move tries the handler's atomic move first and
 * otherwise copies, then deletes the source.
 */
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemHandler.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <algorithm>
#include <cstring>

namespace
{
// Chunk size of a streamed copy; a smaller file gets a buffer of its own size.
constexpr std::uint64_t kCopyBufferSize = 65536;

void LogMoveError(const char* format, const char* a, const char* b, const char* c = nullptr)
{
    DebugStringToFile(Format(format, a, b, c), 0, __FILE__, __LINE__, kLogFlagError);
}

constexpr const char* kCleanupFailedMessage =
    "Unable to cleanup copied data after failed file move operation from '%s' to '%s'.";
constexpr const char* kRollbackFailedMessage =
    "Error while rolling data back after failed file move operation from '%s' to '%s'. Backup is located at '%s'";
} // namespace

// ---- FileEntryData --------------------------------------------------------------------

FileEntryData::FileEntryData()
    : m_FileSystemHandler(nullptr), m_FileOperations(nullptr), m_HandlerWord(0), m_OpenFile(nullptr),
      m_LastError(kFileSystemErrorNone)
{
    m_Path[0] = '\0';
}

// Delegates to the default constructor so every field is cleared, as CopyBindingFrom expects.
FileEntryData::FileEntryData(const FileEntryData& other) : FileEntryData()
{
    CopyBindingFrom(other);
}

FileEntryData& FileEntryData::operator=(const FileEntryData& other)
{
    // Without this guard, Reset would wipe the path and the binding before they are copied from
    // the same object.
    if (this != &other)
    {
        Reset();
        CopyBindingFrom(other);
    }
    return *this;
}

FileEntryData::~FileEntryData()
{
    if (m_FileSystemHandler != nullptr)
        m_FileSystemHandler->DestroyFileEntry(*this);
}

std::size_t FileEntryData::PathLength() const
{
    return std::strlen(m_Path);
}

void FileEntryData::Reset()
{
    if (m_FileSystemHandler != nullptr)
        m_FileSystemHandler->DestroyFileEntry(*this);
    m_Path[0] = '\0';
    m_FileSystemHandler = nullptr;
    m_FileOperations = nullptr;
    m_HandlerWord = 0;
    m_OpenFile = nullptr;
    m_LastError = kFileSystemErrorNone;
}

void FileEntryData::CopyBindingFrom(const FileEntryData& other)
{
    // Copies the path with its terminating zero; the source path always fits the buffer, so this
    // stays in bounds.
    std::memcpy(m_Path, other.m_Path, other.PathLength() + 1);
    m_FileSystemHandler = other.m_FileSystemHandler;
    m_FileOperations = other.m_FileOperations;
    // The open file, handler word and last error are not copied; the handler prepares the new
    // entry afresh.
    if (m_FileSystemHandler != nullptr)
        m_FileSystemHandler->InitializeFileEntry(*this);
}

void SetFileEntryInfo(FileEntryInfo& info, const char* path, const DateTime& lastModified, bool isDirectory,
                      bool isSymbolicLink, bool isHidden)
{
    // A 2000-character path keeps its first 1039 bytes plus the zero; unlike Set, this truncation
    // is silent.
    const std::size_t length = std::min(std::strlen(path), kFileSystemEntryMaxPathLength);
    std::memcpy(info.path, path, length);
    info.path[length] = '\0';
    info.lastModified = lastModified;
    info.isDirectory = isDirectory;
    info.isSymbolicLink = isSymbolicLink;
    info.isHidden = isHidden;
}

// ---- Binding --------------------------------------------------------------------------

FileSystemEntry::FileSystemEntry(const char* path)
{
    Set(path);
}

FileSystemEntry::FileSystemEntry(const char* path, FileSystemHandler* handler)
{
    Set(path, handler);
}

void FileSystemEntry::Set(const char* path)
{
    if (path == nullptr)
        path = "";
    // Before the file system starts (or after it stopped) the entry stays unbound and
    // behaves as missing; nothing is logged, since logging itself makes folders this way.
    FileSystemHandler* handler = FileSystemIsMounted() ? GetFileSystem().GetHandlerForPath(path) : nullptr;
    Set(path, handler);
}

void FileSystemEntry::Set(const char* path, FileSystemHandler* handler)
{
    // Releases any earlier binding first, so rebinding a bound entry lets its old handler clean
    // up.
    Reset();
    if (path == nullptr)
        path = "";
    const std::size_t length = std::strlen(path);
    // For a 1500-character path, 1039 bytes are kept and normalized. The error then quotes the
    // first 64 characters, and the entry stays unbound with kFileSystemErrorUnknown.
    const std::size_t kept = std::min(length, kFileSystemEntryMaxPathLength);
    std::memcpy(m_Path, path, kept);
    m_Path[kept] = '\0';
    ConvertSeparatorsToPlenx(m_Path);
    if (length > kFileSystemEntryMaxPathLength)
    {
        ErrorString(Format("The path '%.64s...' is too long for the file system (%zu characters at most)", path,
                           kFileSystemEntryMaxPathLength));
        m_LastError = kFileSystemErrorUnknown;
        return;
    }
    // With a null handler the entry keeps its path but stays unbound and behaves as missing.
    if (handler != nullptr)
    {
        m_FileSystemHandler = handler;
        // The handler completes the binding here; entries handed to another handler this way are
        // served by that one.
        handler->InitializeFileEntry(*this);
    }
}

const char* FileSystemEntry::Filename() const
{
    return FilenameOfPath(m_Path);
}

// ---- Forwarded queries ----------------------------------------------------------------

bool FileSystemEntry::Exists()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->Exists(*this);
}

bool FileSystemEntry::IsDir()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->IsDir(*this);
}

bool FileSystemEntry::IsHidden()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->IsHidden(*this);
}

bool FileSystemEntry::IsReadOnly()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->IsReadOnly(*this);
}

bool FileSystemEntry::IsSymLink()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->IsSymLink(*this);
}

bool FileSystemEntry::IsLocked()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->IsLocked(*this);
}

bool FileSystemEntry::SetReadOnly(bool readOnly)
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->SetReadOnly(*this, readOnly);
}

bool FileSystemEntry::SetFlags(std::uint32_t mask, std::uint32_t value)
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->SetFlags(*this, mask, value);
}

bool FileSystemEntry::Touch()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->Touch(*this);
}

bool FileSystemEntry::CreateAsFile()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->CreateAsFile(*this);
}

bool FileSystemEntry::CreateAsDir()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->CreateAsDir(*this);
}

bool FileSystemEntry::Delete(bool recursive)
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->Delete(*this, recursive);
}

bool FileSystemEntry::MoveToTrash()
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->MoveToTrash(*this);
}

bool FileSystemEntry::Target(FileSystemEntry& out)
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->Target(*this, out);
}

DateTime FileSystemEntry::LastModified()
{
    return m_FileSystemHandler != nullptr ? m_FileSystemHandler->LastModified(*this) : DateTime();
}

PlenxGUID FileSystemEntry::GetAssetGUID()
{
    return m_FileSystemHandler != nullptr ? m_FileSystemHandler->GetAssetGUID(*this) : PlenxGUID();
}

bool FileSystemEntry::MakeLocal(bool force)
{
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->MakeLocal(*this, force);
}

bool FileSystemEntry::Parent(FileSystemEntry* out)
{
    core::string parent(kMemTempAlloc);
    if (m_FileSystemHandler == nullptr || !m_FileSystemHandler->Parent(*this, parent))
        return false;
    // The parent is bound through a fresh file-system lookup, so it may end up with a different
    // handler than this entry.
    if (out != nullptr)
        out->Set(parent.c_str());
    return true;
}

std::uint64_t FileSystemEntry::Size()
{
    // Size goes through the file operations, not the handler, unlike the other queries.
    return m_FileOperations != nullptr ? m_FileOperations->Size(*this) : 0;
}

// ---- Operations of two entries ----------------------------------------------------------

bool FileSystemEntry::SharesHandlerWith(const FileSystemEntry& other) const
{
    // Requires both the handler and the operations object to match; two unbound entries never
    // share a handler.
    return m_FileSystemHandler != nullptr && m_FileSystemHandler == other.m_FileSystemHandler &&
           m_FileOperations == other.m_FileOperations;
}

bool FileSystemEntry::AtomicMove(FileSystemEntry& destination)
{
    if (!SharesHandlerWith(destination))
    {
        // The error is recorded on the source entry; the destination is left untouched.
        m_LastError = kFileSystemErrorCrossDevice;
        return false;
    }
    return m_FileSystemHandler->AtomicMove(*this, destination);
}

bool FileSystemEntry::IsLocal()
{
    // Asks the local handler about this entry's path whatever handler the entry is bound to.
    return FileSystemIsMounted() && GetFileSystem().LocalFileSystem()->Exists(*this);
}

bool FileSystemEntry::HasFastHash(Hash128& out)
{
    out.Reset();
    // Files on the local disk never report a fast hash, and out stays reset.
    if (IsLocal())
        return false;
    return m_FileSystemHandler != nullptr && m_FileSystemHandler->HasFastHash(*this, out);
}

bool FileSystemEntry::Lock(FileLockMode mode, FileAccessor* accessor)
{
    if (m_FileSystemHandler == nullptr || !m_FileSystemHandler->Lock(*this, mode))
        return false;
    if (accessor != nullptr && m_OpenFile != nullptr)
    {
        // One owner for the open file: the accessor closes it, and with it the lock.
        FileEntryData& target = accessor->GetEntry();
        // Assignment copies only the binding and releases the target's old one, so the open file
        // is handed over explicitly. It is then cleared here so only the accessor owns it.
        target = *this;
        target.m_OpenFile = m_OpenFile;
        m_OpenFile = nullptr;
    }
    return true;
}

bool StreamCopyFile(FileEntryData& from, FileEntryData& to)
{
    FileAccessor source;
    FileAccessor destination;
    // On an early return both accessors close through their destructors.
    if (!source.Open(from, kReadPermission, 0) || !destination.Open(to, kWritePermission, 0))
        return false;
    const std::uint64_t size = source.Size();
    // An empty source ends here; opening with write permission has already created or truncated
    // the destination.
    if (size == 0)
        return true;
    // For 200000 bytes the buffer is 65536 bytes, and reads go 65536, 65536, 65536, then 3392.
    const std::uint64_t bufferSize = std::min(size, kCopyBufferSize);
    std::uint8_t* buffer = static_cast<std::uint8_t*>(PLX_MALLOC(kMemTempAlloc, bufferSize));
    bool ok = buffer != nullptr;
    std::uint64_t written = 0;
    while (ok && written < size)
    {
        std::uint64_t read = 0;
        // A source that shrank meanwhile ends early: the copy is incomplete, not endless.
        ok = source.Read(bufferSize, buffer, &read) && read != 0;
        // Every byte read is written, also when a write takes only part of them.
        for (std::uint64_t done = 0; ok && done < read;)
        {
            std::uint64_t count = 0;
            ok = destination.Write(read - done, buffer + done, &count) && count != 0;
            done += count;
        }
        // Counts bytes read; while ok holds, the inner loop has written all of them.
        written += read;
    }
    PLX_FREE(kMemTempAlloc, buffer);
    // The destination is closed explicitly so a failing close fails the copy; the source closes in
    // its destructor.
    return destination.Close() && ok;
}

bool FileSystemEntry::CopyTo(FileSystemEntry& destination, FileSystemCopyMoveFlags flags)
{
    if (m_FileSystemHandler == nullptr || destination.m_FileSystemHandler == nullptr)
        return false;
    if (flags & kCopyMoveReplace)
        destination.m_FileSystemHandler->Delete(destination, true);
    if (m_FileSystemHandler->IsDir(*this))
    {
        FileEntryInfoArray children(kMemTempAlloc);
        // Lists only direct children; deeper levels are copied by the recursive CopyTo of each
        // child, bound afresh by path.
        m_FileSystemHandler->Enumerate(m_Path, children, false, nullptr, kEnumerateAll);
        // The result is ignored, so an existing destination folder is reused.
        destination.m_FileSystemHandler->CreateAsDir(destination);
        const core::string destinationPath(destination.m_Path, kMemTempAlloc);
        for (std::size_t i = 0; i < children.size(); ++i)
        {
            FileSystemEntry child(children[i].path);
            FileSystemEntry childDestination(
                AppendPathName(destinationPath, core::string(FilenameOfPath(children[i].path), kMemTempAlloc)));
            // The first failing child stops the copy; children already copied stay in place.
            if (!child.CopyTo(childDestination, flags))
                return false;
        }
        return true;
    }
    if ((flags & kCopyMoveSkipExisting) && destination.m_FileSystemHandler->Exists(destination))
        return true;
    // Within one handler, the handler's own Copy is used instead of streaming.
    if (SharesHandlerWith(destination))
        return m_FileSystemHandler->Copy(*this, destination);
    return StreamCopyFile(*this, destination);
}

void FileSystemEntry::CleanupAfterFailedMove(FileSystemEntry& destination)
{
    // Deletes recursively, which also covers a plain file; a failure is only logged.
    if (destination.m_FileSystemHandler == nullptr || !destination.m_FileSystemHandler->Delete(destination, true))
        LogMoveError(kCleanupFailedMessage, m_Path, destination.m_Path);
}

bool FileSystemEntry::Move(FileSystemEntry& destination, FileSystemCopyMoveFlags flags)
{
    if (SharesHandlerWith(destination))
    {
        if (m_FileSystemHandler->AtomicMove(*this, destination))
            return true;
        // Only the handler's NotSupported or CrossDevice falls through to copying; any other
        // atomic-move failure ends the move.
        if (m_LastError != kFileSystemErrorNotSupported && m_LastError != kFileSystemErrorCrossDevice)
            return false;
    }
    else
        m_LastError = kFileSystemErrorCrossDevice;

    FileSystemEntry backup;
    // A backup is kept only with kCopyMoveBackup and without kCopyMoveReplace, and only for an
    // existing destination. Backup with SkipExisting qualifies; Replace with Backup does not.
    const bool keepBackup = (flags & (kCopyMoveReplace | kCopyMoveBackup)) == kCopyMoveBackup &&
                            destination.m_FileSystemHandler != nullptr &&
                            destination.m_FileSystemHandler->Exists(destination);
    if (keepBackup)
    {
        // The backup path is the destination with a "bak" extension added.
        backup.Set(AppendPathNameExtension(core::string(destination.m_Path, kMemTempAlloc),
                                           core::string("bak", kMemTempAlloc)));
        if (!destination.SharesHandlerWith(backup))
        {
            destination.m_LastError = kFileSystemErrorCrossDevice;
            return false;
        }
        if (!destination.m_FileSystemHandler->AtomicMove(destination, backup))
            return false;
        backup.m_FileSystemHandler->SetFlags(backup, 0xB, 0x3);
    }

    if (MoveByCopying(destination, flags))
    {
        if (keepBackup && !backup.m_FileSystemHandler->Delete(backup, true))
            LogMoveError("Unable to delete backup after file move operation from '%s' to '%s'.", m_Path,
                         destination.m_Path);
        return true;
    }
    if (keepBackup)
    {
        if (backup.SharesHandlerWith(destination))
        {
            // A successful rollback still returns false because the move failed; only a failed
            // rollback is logged.
            if (backup.m_FileSystemHandler->AtomicMove(backup, destination))
                return false;
        }
        else
            backup.m_LastError = kFileSystemErrorCrossDevice;
        LogMoveError(kRollbackFailedMessage, m_Path, destination.m_Path, backup.m_Path);
    }
    return false;
}

bool FileSystemEntry::MoveByCopying(FileSystemEntry& destination, FileSystemCopyMoveFlags flags)
{
    if (!CopyTo(destination, flags))
    {
        CleanupAfterFailedMove(destination);
        return false;
    }
    // A moved folder is first renamed to its path with a "tmp" extension and then deleted from
    // there.
    if (m_FileSystemHandler->IsDir(*this))
    {
        FileSystemEntry moved(AppendPathNameExtension(core::string(m_Path, kMemTempAlloc),
                                                      core::string("tmp", kMemTempAlloc)));
        bool movedAside;
        if (SharesHandlerWith(moved))
            movedAside = m_FileSystemHandler->AtomicMove(*this, moved);
        else
        {
            m_LastError = kFileSystemErrorCrossDevice;
            movedAside = false;
        }
        FileSystemEntry* doomed = &moved;
        if (!movedAside)
        {
            // Any other rename failure removes the copy and leaves the source intact; NotSupported
            // or CrossDevice delete the source in place instead.
            if (m_LastError != kFileSystemErrorCrossDevice && m_LastError != kFileSystemErrorNotSupported)
            {
                CleanupAfterFailedMove(destination);
                return false;
            }
            doomed = this;
        }
        if (doomed->m_FileSystemHandler->Delete(*doomed, true))
            return true;
        m_LastError = doomed->m_LastError;
        // When deleting fails, the source is refilled from the copy, skipping files that still
        // exist; the destination copy is left, and the log names it as the backup.
        if (!destination.CopyTo(*this, kCopyMoveSkipExisting))
            LogMoveError(kRollbackFailedMessage, m_Path, destination.m_Path, destination.m_Path);
        return false;
    }
    // A plain file is deleted without recursion.
    if (m_FileSystemHandler->Delete(*this, false))
        return true;
    // If the source cannot be deleted, the copy is removed so the file exists in one place only;
    // the move still reports failure.
    if (destination.m_FileSystemHandler->Delete(destination, false))
        return false;
    LogMoveError(kCleanupFailedMessage, m_Path, destination.m_Path);
    return false;
}
