/*
 * Keeps a map from normalized path keys to nodes, each holding one counted data reference, or none
 * for a folder. The constructor makes the root folder under the empty key, and no shown path
 * deletes it. Every tree operation runs under the recursive m_Mutex, so locked callers such as
 * Open, Delete and AtomicMove can call FindNode, FindNodeOrCreate and Enumerate again. Open hands
 * out MemoryFile objects that share a node's data and sets the node's open state, and Close resets
 * that state once the node again holds the only reference. Copy shares data and flags the copy,
 * and opening a flagged node for writing first gives it its own clone.
 */
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"
#include "runtime/virtualfilesystem/MemoryFile.h"
#include "runtime/virtualfilesystem/MultiBlocksMemoryFileData.h"
#include "runtime/virtualfilesystem/SingleBlockMemoryFileData.h"

#include <cstring>
#include <thread>

namespace
{
bool StartsWith(const core::string& text, const core::string& prefix)
{
    // The size test comes first, so memcmp never reads past the end of text.
    return text.size() >= prefix.size() && std::memcmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Whether key lies below folder (folder's key, '/', more); every non-empty key lies below
// the root folder.
bool IsBelow(const core::string& key, const core::string& folder)
{
    if (folder.empty())
        return !key.empty();
    // For folder "a": "a/b" is below, "ab" fails the '/' test, and "a" itself fails the length
    // test.
    return key.size() > folder.size() && key[folder.size()] == '/' && StartsWith(key, folder);
}
} // namespace

MemoryFileSystem::MemoryFileSystem(const char* root) : m_Root(root != nullptr ? root : "", kMemFile)
{
    // For "mem:/", m_Root becomes "mem:"; SkipRoot then also skips the '/' that follows.
    if (!m_Root.empty() && m_Root.back() == '/')
        m_Root.pop_back();
    // The root folder under the empty key; IsEmpty counts on it always being present, and Delete
    // and AtomicMove refuse the empty key.
    m_Nodes.emplace(core::string(kMemFile), NewNode("", core::string(kMemTempAlloc), true));
}

MemoryFileSystem::~MemoryFileSystem()
{
    // Each lock record holds one reference of its own, taken in LockFileData.
    for (LockedData& locked : m_LockedData)
        locked.data->Release();
    for (NodeMap::iterator it = m_Nodes.begin(); it != m_Nodes.end(); ++it)
    {
        // Open MemoryFile objects keep their own references, so their data outlives the node.
        ReleaseMemoryFileData(it->second->data);
        plx_delete(it->second, kMemFile);
    }
}

// ---- Nodes --------------------------------------------------------------------------------

const char* MemoryFileSystem::SkipRoot(const char* path) const
{
    return SkipPathPrefix(path != nullptr ? path : "", m_Root.c_str(), m_Root.size(), false);
}

core::string MemoryFileSystem::GetRelativeCaseInsensitivePath(const char* path) const
{
    // With root "mem:", "mem:/Foo/Bar/" gives "Foo/Bar/", then "Foo/Bar", then "foo/bar". Only
    // ASCII A to Z are lower-cased.
    core::string key(SkipRoot(path), kMemFile);
    if (!key.empty() && key.back() == '/')
        key.pop_back();
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

MemoryFileSystem::Node* MemoryFileSystem::NewNode(const char* path, const core::string& key, bool withoutData)
{
    Node* node = PLX_NEW(Node, kMemFile)();
    if (!withoutData)
        node->data = PLX_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize);
    core::string display(SkipRoot(path), kMemTempAlloc);
    if (!display.empty() && display.back() == '/')
        display.pop_back();
    // For "mem:/Foo", the key is "foo" and "Foo" is kept, so listings and moves can report the
    // original case.
    if (display != key)
        node->displayPath.assign(display);
    return node;
}

void MemoryFileSystem::DestroyNode(NodeMap::iterator node)
{
    ReleaseMemoryFileData(node->second->data);
    plx_delete(node->second, kMemFile);
    // The iterator is invalid afterwards; callers advance past it first.
    m_Nodes.erase(node);
}

MemoryFileSystem::Node* MemoryFileSystem::FindNodeOrCreate(const char* path, bool withoutData)
{
    // The mutex is recursive, so callers that already hold it may call this.
    Mutex::AutoLock lock(m_Mutex);
    core::string key = GetRelativeCaseInsensitivePath(path);
    NodeMap::iterator it = m_Nodes.find(key);
    if (it != m_Nodes.end())
        return it->second;
    Node* node = NewNode(path, key, withoutData);
    m_Nodes.emplace(std::move(key), node);
    return node;
}

MemoryFileSystem::Node* MemoryFileSystem::FindNode(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it = m_Nodes.find(GetRelativeCaseInsensitivePath(path));
    return it != m_Nodes.end() ? it->second : nullptr;
}

bool MemoryFileSystem::IsEmpty() const
{
    Mutex::AutoLock lock(m_Mutex);
    // The root node is always there, so a size of 1 means nothing else exists.
    return m_Nodes.size() == 1;
}

bool MemoryFileSystem::CreateFileFromData(const char* path, void* bytes, std::uint64_t size, bool takeOwnership)
{
    Mutex::AutoLock lock(m_Mutex);
    // The node is made without data, so no multi-block data is created only to be dropped. Files
    // already open on the old data keep it.
    Node* node = FindNodeOrCreate(path, true);
    ReleaseMemoryFileData(node->data);
    node->data = PLX_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, bytes, size, takeOwnership);
    return true;
}

MemoryFileData* MemoryFileSystem::FileDataOf(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(path);
    return node != nullptr ? node->data : nullptr;
}

bool MemoryFileSystem::LockFileData(const char* path, void*& bytes, std::uint64_t& size)
{
    MemoryFileData* data;
    {
        Mutex::AutoLock lock(m_Mutex);
        // FileDataOf locks the recursive mutex again, which is allowed here.
        data = FileDataOf(path);
        if (data == nullptr)
            return false;
        // The node may be deleted, or given new data, while the caller holds the bytes.
        data->AddRef();
    }
    // Locked outside the tree's mutex: a second locker waits here for the first without
    // holding up the tree, and UnlockFileData needs no part of it.
    if (!data->Lock(bytes))
    {
        // Kinds without contiguous content refuse to lock; the reference added above is given
        // back.
        data->Release();
        return false;
    }
    size = data->Size();
    Mutex::AutoLock lock(m_LockedDataMutex);
    // The key has the form that UnlockFileData computes, so the two can match records.
    m_LockedData.push_back(LockedData{GetRelativeCaseInsensitivePath(path), data, std::this_thread::get_id()});
    return true;
}

bool MemoryFileSystem::UnlockFileData(const char* path, void* bytes)
{
    // The caller holds the data's lock: taking the tree's mutex now would reverse the order
    // every other operation takes them in (the tree's, then the data's). The data this
    // thread locked under the path is found in the record instead, and it is that data
    // which is unlocked even if the node has changed since.
    const core::string key = GetRelativeCaseInsensitivePath(path);
    const std::thread::id self = std::this_thread::get_id();
    MemoryFileData* data = nullptr;
    {
        Mutex::AutoLock lock(m_LockedDataMutex);
        // The search runs from the newest record, so nested locks of one path by one thread unlock
        // last in, first out.
        for (std::size_t i = m_LockedData.size(); i-- > 0;)
        {
            if (m_LockedData[i].owner == self && m_LockedData[i].key == key)
            {
                data = m_LockedData[i].data;
                m_LockedData.erase(m_LockedData.begin() + i);
                break;
            }
        }
    }
    if (data == nullptr)
        return false;
    // Unlocking comes before Release, because the release may destroy the data.
    data->Unlock(bytes);
    data->Release();
    return true;
}

int MemoryFileSystem::GetFileRefCount(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(path);
    // The count includes the node's own reference, plus one for each open file, each node sharing
    // the data after Copy, and each lock record.
    return node != nullptr && node->data != nullptr ? node->data->GetRefCount() : 0;
}

// ---- Open files ---------------------------------------------------------------------------

MemoryFile* MemoryFileSystem::OpenFile(const FileEntryData& entry)
{
    return static_cast<MemoryFile*>(OpenIFile::Of(entry));
}

bool MemoryFileSystem::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    MemoryFile* file = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (permission == kWritePermission || permission == kReadWritePermission || permission == kAppendPermission)
        {
            // A missing path is created here as an empty multi-block file. A node open only for
            // reading may still be opened for writing.
            Node* node = FindNodeOrCreate(entry.m_Path, false);
            if (node->data == nullptr || node->openState == kNodeOpenForWriting)
                return false;
            // For example, after Copy a to b the data has count 2. Opening b for writing gives b a
            // clone at count 1 and drops the shared data to 1, held by a alone. Clone is null for
            // kinds that cannot be copied, and the open then fails.
            if (node->copyOnWrite)
            {
                MemoryFileData* shared = node->data;
                node->data = shared->Clone();
                shared->Release();
                node->copyOnWrite = 0;
                if (node->data == nullptr)
                    return false;
            }
            node->openState = kNodeOpenForWriting;
            file = PLX_NEW(MemoryFile, kMemFile)(kMemFile, node->data, permission);
            // Append starts at the end, write truncates, and read-write keeps the content with the
            // position at 0.
            const bool prepared = permission == kAppendPermission  ? file->Seek(0, kEnd)
                                  : permission == kWritePermission ? file->SetLength(0)
                                                                   : true;
            // A failed preparation leaves the file closed, so the check below deletes it and
            // reports an error.
            if (!prepared)
                file->Close();
        }
        else if (permission == kReadPermission)
        {
            Node* node = FindNode(entry.m_Path);
            if (node == nullptr || node->data == nullptr || node->openState == kNodeOpenForWriting)
                return false;
            node->openState = kNodeOpenForReading;
            file = PLX_NEW(MemoryFile, kMemFile)(kMemFile, node->data, kReadPermission);
        }
        else
            return false;
    }
    // This part runs outside the tree's mutex.
    if (file->IsOpen())
    {
        // Any file the entry already had open is closed first. If it was on the same node, the new
        // file's reference keeps the count above 1, so the state just set stays.
        Close(entry);
        entry.m_FileSystemHandler = this;
        entry.m_FileOperations = this;
        entry.m_OpenFile = static_cast<IFile*>(file);
        return true;
    }
    plx_delete(file, kMemFile);
    entry.m_LastError = kFileSystemErrorUnknown;
    return false;
}

bool MemoryFileSystem::Close(FileEntryData& entry)
{
    MemoryFile* file = OpenFile(entry);
    if (file == nullptr)
        return true;
    // Deleting the file drops its data reference through its destructor.
    plx_delete(file, kMemFile);
    entry.m_OpenFile = nullptr;
    entry.m_LastError = kFileSystemErrorNone;
    Mutex::AutoLock lock(m_Mutex);
    if (Node* node = FindNode(entry.m_Path))
    {
        // For example, with two readers open the count is 3. The first close leaves 2 and the
        // state stays; the second leaves 1 and the node is no longer open. Any other remaining
        // holder of the data also keeps the state.
        if (node->data == nullptr || node->data->GetRefCount() == 1)
            node->openState = kNodeNotOpen;
    }
    return true;
}

void MemoryFileSystem::DestroyFileEntry(FileEntryData& entry)
{
    // An entry destroyed while open would otherwise keep its node open for good.
    Close(entry);
}

bool MemoryFileSystem::Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                            std::uint64_t* bytesRead)
{
    // These forward to the entry's open file without taking the tree's mutex.
    return OpenIFile::Read(entry, position, size, buffer, bytesRead);
}

bool MemoryFileSystem::Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return OpenIFile::Read(entry, size, buffer, bytesRead);
}

bool MemoryFileSystem::Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                             std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, position, size, data, bytesWritten);
}

bool MemoryFileSystem::Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, size, data, bytesWritten);
}

bool MemoryFileSystem::Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin)
{
    return OpenIFile::Seek(entry, offset, origin);
}

std::uint64_t MemoryFileSystem::Position(FileEntryData& entry)
{
    return OpenIFile::Position(entry);
}

bool MemoryFileSystem::SetLength(FileEntryData& entry, std::uint64_t length)
{
    return OpenIFile::SetLength(entry, length);
}

std::uint64_t MemoryFileSystem::Size(FileEntryData& entry)
{
    // An open file reports its own data's size. That may differ from the node's data after
    // CreateFileFromData replaced it.
    if (MemoryFile* file = OpenFile(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    return node != nullptr && node->data != nullptr ? node->data->Size() : 0;
}

// ---- Paths --------------------------------------------------------------------------------

bool MemoryFileSystem::CanHandle(const char* path) const
{
    // The root may appear anywhere in the path, not only at its start; an empty root accepts every
    // path.
    return m_Root.empty() || (path != nullptr && std::strstr(path, m_Root.c_str()) != nullptr);
}

core::string MemoryFileSystem::ToAbsolute(const char* path) const
{
    return AppendPathName(m_Root, core::string(path != nullptr ? path : "", kMemTempAlloc));
}

bool MemoryFileSystem::IsAbsoluteFilePath(const char* path) const
{
    // With an empty root, strncmp compares nothing, so every non-null path counts as absolute.
    return path != nullptr && std::strncmp(path, m_Root.c_str(), m_Root.size()) == 0;
}

void MemoryFileSystem::InitializeFileEntry(FileEntryData& entry)
{
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
}

bool MemoryFileSystem::Parent(FileEntryData& entry, core::string& out)
{
    out = DeleteLastPathNameComponent(core::string(entry.m_Path, kMemTempAlloc));
    // This can be false for an existing file, since a/b may exist without a node a. The root's key
    // is empty, so a file directly under the root has a parent.
    return FindNode(out.c_str()) != nullptr;
}

const char* MemoryFileSystem::Filename(FileEntryData& entry)
{
    return FilenameOfPath(entry.m_Path);
}

// ---- Queries ------------------------------------------------------------------------------

bool MemoryFileSystem::Exists(FileEntryData& entry)
{
    return FindNode(entry.m_Path) != nullptr;
}

bool MemoryFileSystem::IsDir(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    // Folders are nodes without data.
    return node != nullptr && node->data == nullptr;
}

bool MemoryFileSystem::IsHidden(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    return node != nullptr && (node->flags & kFileFlagHidden) != 0;
}

DateTime MemoryFileSystem::LastModified(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    return node != nullptr ? node->lastModified : DateTime();
}

bool MemoryFileSystem::IsLocked(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    return node != nullptr && node->data != nullptr && node->openState == kNodeOpenForWriting;
}

bool MemoryFileSystem::SetFlags(FileEntryData& entry, std::uint32_t mask, std::uint32_t value)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.m_Path);
    if (node == nullptr)
        return false;
    // The value is not masked. With flags 0b0110, mask 0b0010 and value 0, the result is 0b0100.
    node->flags = (node->flags & ~mask) | value;
    return true;
}

bool MemoryFileSystem::Lock(FileEntryData&, FileLockMode)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

bool MemoryFileSystem::Touch(FileEntryData&)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

// ---- Creating, deleting, copying, moving --------------------------------------------------

bool MemoryFileSystem::CreateAsFile(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    // Fails when the path already exists, as a file or as a folder.
    if (FindNode(entry.m_Path) != nullptr)
        return false;
    FindNodeOrCreate(entry.m_Path, false);
    return true;
}

bool MemoryFileSystem::CreateAsDir(FileEntryData& entry)
{
    const core::string path = StandardizePathName(core::string(entry.m_Path, kMemTempAlloc));
    Mutex::AutoLock lock(m_Mutex);
    if (FindNode(path.c_str()) != nullptr)
        return false;
    FindNodeOrCreate(path.c_str(), true);
    return true;
}

bool MemoryFileSystem::Delete(FileEntryData& entry, bool recursive)
{
    const core::string key = GetRelativeCaseInsensitivePath(entry.m_Path);
    // The empty key is the root folder.
    if (key.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator node = m_Nodes.find(key);
    if (node == m_Nodes.end())
        return false;
    // Descendants follow the folder in byte order, but a key such as "a-x" sorts between "a" and
    // "a/x"; it starts with "a" without lying below it, so it is skipped, not taken as the end.
    if (node->second->data == nullptr)
    {
        NodeMap::iterator it = std::next(node);
        for (; it != m_Nodes.end() && StartsWith(it->first, key);)
        {
            if (!IsBelow(it->first, key))
            {
                ++it;
                continue;
            }
            if (!recursive)
                return false;
            // The iterator is advanced before the erase, which invalidates only the erased
            // element.
            NodeMap::iterator doomed = it++;
            DestroyNode(doomed);
        }
    }
    // A file open for writing may still be deleted; its MemoryFile keeps the data.
    DestroyNode(node);
    return true;
}

bool MemoryFileSystem::Copy(FileEntryData& from, FileEntryData& to)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(from.m_Path);
    // The source must be a file that is not open for writing.
    if (source == nullptr || source->data == nullptr || source->openState == kNodeOpenForWriting)
        return false;
    // A folder does not turn into a file with its descendants left below it.
    Node* destination = FindNode(to.m_Path);
    if (destination != nullptr && destination->data == nullptr)
        return false;
    if (destination == nullptr)
        destination = FindNodeOrCreate(to.m_Path, true);
    // Two paths that differ only in case name the same node.
    if (destination == source)
        return true;
    MemoryFileData* previous = destination->data;
    // The reference is added before the previous one is released. When the destination already
    // shares the source's data, the count therefore never reaches 0 in between.
    source->data->AddRef();
    destination->data = source->data;
    if (previous != nullptr)
        previous->Release();
    destination->copyOnWrite = 1;
    return true;
}

bool MemoryFileSystem::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    const core::string sourceKey = GetRelativeCaseInsensitivePath(from.m_Path);
    // The root folder cannot be moved.
    if (sourceKey.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(from.m_Path);
    Node* destination = FindNode(to.m_Path);
    if (source == nullptr || (destination != nullptr && destination->data == nullptr))
        return false;
    if (destination != nullptr && (destination == source || destination->openState == kNodeOpenForWriting))
        return false;

    // The source path relative to the root, in its original case.
    const core::string sourcePath(source->displayPath.empty() ? sourceKey : source->displayPath, kMemTempAlloc);
    dynamic_array<core::string> moving(kMemTempAlloc);
    moving.push_back(sourcePath);
    if (source->data == nullptr)
    {
        FileEntryInfoArray descendants(kMemTempAlloc);
        // Enumerate takes the recursive mutex again.
        Enumerate(sourcePath.c_str(), descendants, true, nullptr, kEnumerateAll);
        // In the form of sourcePath, whatever form the listing reported.
        for (std::size_t i = 0; i < descendants.size(); ++i)
            moving.push_back(core::string(SkipRoot(descendants[i].path), kMemTempAlloc));
    }
    // Every node is checked before any is moved, so a refusal leaves the tree unchanged.
    for (const core::string& path : moving)
    {
        const Node* node = FindNode(path.c_str());
        if (node != nullptr && node->data != nullptr && node->openState == kNodeOpenForWriting)
            return false;
    }

    const core::string destinationPath(to.m_Path, kMemTempAlloc);
    for (const core::string& path : moving)
    {
        // Every key is searched afresh, because earlier iterations destroyed nodes.
        NodeMap::iterator moved = m_Nodes.find(GetRelativeCaseInsensitivePath(path.c_str()));
        if (moved == m_Nodes.end())
            continue;
        const core::string newPath = ReplaceDirectoryInPath(path, sourcePath, destinationPath);
        Node* target = FindNode(newPath.c_str());
        if (target == moved->second)
            continue;
        if (target != nullptr)
        {
            // A file already at the target loses its data; files open on that data keep their
            // references.
            ReleaseMemoryFileData(target->data);
            target->copyOnWrite = 0;
        }
        else
            target = FindNodeOrCreate(newPath.c_str(), true);
        Node* node = moved->second;
        // The reference passes to the target without changing the count. The moved node is left
        // with null data, so DestroyNode releases nothing. The target keeps its own open state.
        target->data = node->data;
        node->data = nullptr;
        target->lastModified = node->lastModified;
        target->flags = node->flags;
        target->copyOnWrite = node->copyOnWrite;
        DestroyNode(moved);
    }
    return true;
}

// ---- Listing ------------------------------------------------------------------------------

bool MemoryFileSystem::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void*,
                                 FileEnumerationFlag flags)
{
    const bool absolute = IsAbsoluteFilePath(path);
    const core::string key = GetRelativeCaseInsensitivePath(path);
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator start = m_Nodes.find(key);
    if (start == m_Nodes.end())
        return false;
    // The offset of a child's name within its key: 2 for key "a", so "a/b/c" leaves "b/c", whose
    // '/' excludes it from a non-recursive listing.
    const std::size_t childStart = key.empty() ? 0 : key.size() + 1;
    core::string reported(kMemTempAlloc);
    for (NodeMap::iterator it = std::next(start); it != m_Nodes.end() && StartsWith(it->first, key); ++it)
    {
        if (!IsBelow(it->first, key))
            continue;
        if (!recursive && std::strchr(it->first.c_str() + childStart, '/') != nullptr)
            continue;
        const Node& node = *it->second;
        reported.clear();
        // With root "mem:", an absolute listing reports "mem:/Foo/Bar".
        if (absolute)
        {
            reported.append(m_Root);
            reported.push_back('/');
        }
        reported.append(node.displayPath.empty() ? it->first : node.displayPath);
        const bool isDirectory = node.data == nullptr;
        if (FlaggedAsSkipped(FilenameOfPath(reported.c_str()), isDirectory, false, flags))
            continue;
        // The record is left uninitialized until SetFileEntryInfo fills it.
        FileEntryInfo* record = list.emplace_back_uninitialized();
        SetFileEntryInfo(*record, reported.c_str(), node.lastModified, isDirectory, false, false);
    }
    return true;
}
