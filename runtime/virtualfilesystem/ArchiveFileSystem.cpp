#include "runtime/virtualfilesystem/ArchiveFileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/ArchiveReadFile.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/virtualfilesystem/IFileAdapter.h"

#include <cstring>

using ArchiveStorageHeader::kNodeDirectory;
using ArchiveStorageHeader::Node;

namespace
{
bool StartsWith(const char* text, const core::string& prefix)
{
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// Whether the path lies at or below the folder (or handler name) prefix: "/a/Data" claims
// "/a/Data" and "/a/Data/x", never "/a/Data2/x".
bool StartsWithFolder(const char* path, const core::string& prefix)
{
    if (!StartsWith(path, prefix))
        return false;
    const char next = path[prefix.size()];
    return prefix.empty() || next == '\0' || next == '/' || prefix.back() == '/' || prefix.back() == ':';
}

bool StartsWith(const core::string& text, const core::string& prefix)
{
    return text.size() >= prefix.size() && std::memcmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// A node path must stay below the archive's folder: an absolute path, or one that climbs
// out with "..", would let the archive stand in for a file anywhere (through the data
// archive, in front of the disk).
bool IsSafeNodePath(const core::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    const char* component = path.c_str();
    for (const char* c = component;; ++c)
    {
        if (*c == '/' || *c == '\\' || *c == '\0')
        {
            if (c - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (*c == '\0')
                return true;
            component = c + 1;
        }
    }
}

core::string NodeKey(const ArchiveStorageReader& reader, const Node& node)
{
    core::string key(reader.GetMountPrefix(), kMemFile);
    key.append(node.path);
    return key;
}
} // namespace

ArchiveFileSystem::ArchiveFileSystem(MemLabelId label, const char* name)
    : m_Label(label), m_Name(name != nullptr ? name : "", label), m_Storages(label), m_ArchivesByPath(label)
{
    if (!m_Name.empty() && m_Name.back() == '/')
        m_Name.pop_back();
}

ArchiveFileSystem::~ArchiveFileSystem()
{
    for (core::hash_map<core::string, ArchiveStorageReader*>::iterator it = m_ArchivesByPath.begin();
         it != m_ArchivesByPath.end(); ++it)
        it->second->Release();
}

// ---- Mounting -----------------------------------------------------------------------------

bool ArchiveFileSystem::MountArchive(const char* path, const char* prefix)
{
    ArchiveStorageReader* reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Initialize(FileSystemEntry(path), 0, true) != 0)
    {
        reader->Release();
        return false;
    }
    reader->SetMountPrefix(core::string(prefix != nullptr ? prefix : "", kMemString));
    bool mounted;
    {
        Mutex::AutoLock lock(m_Mutex);
        const core::string key(path, m_Label);
        mounted = m_ArchivesByPath.insert(key, reader).second;
        if (mounted)
        {
            reader->SetArchiveDirectory(DeleteLastPathNameComponent(key));
            AddStorage(reader);
        }
    }
    // The archive file stays closed until a node is opened. Closing it takes the reader's
    // storage lock, which is never taken under this handler's mutex (see the header).
    reader->MakeStorageUnused();
    if (!mounted)
        reader->Release();
    return mounted;
}

bool ArchiveFileSystem::MountArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    for (ArchiveStorageReader* mounted : m_Storages)
    {
        if (mounted == reader)
            return true;
    }
    AddStorage(reader);
    return true;
}

bool ArchiveFileSystem::UnmountArchive(const char* path)
{
    ArchiveStorageReader* reader;
    {
        Mutex::AutoLock lock(m_Mutex);
        core::hash_map<core::string, ArchiveStorageReader*>::iterator it =
            m_ArchivesByPath.find(core::string(path, kMemTempAlloc));
        if (it == m_ArchivesByPath.end())
            return false;
        reader = it->second;
        m_ArchivesByPath.erase(it);
        RemoveStorage(reader);
    }
    // Outside the mutex: the last reference destroys the reader, archive file and all.
    reader->Release();
    return true;
}

bool ArchiveFileSystem::UnmountArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    RemoveStorage(reader);
    return true;
}

bool ArchiveFileSystem::HasMountedArchives() const
{
    Mutex::AutoLock lock(m_Mutex);
    return !m_Storages.empty();
}

void ArchiveFileSystem::AddStorage(ArchiveStorageReader* reader)
{
    m_Storages.push_back(reader);
    if (!reader->IsDirectoryKnown())
        return;
    // A node standing for the archive file itself would make reopening the archive read
    // from inside it.
    const core::string ownKey(StripPrefix(reader->GetEntry().Path()), kMemTempAlloc);
    const dynamic_array<Node>& nodes = reader->GetDirectoryInfo().nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        core::string key = NodeKey(*reader, nodes[i]);
        if (!IsSafeNodePath(nodes[i].path))
        {
            ErrorString(Format("The node '%s' of the archive '%s' is not mounted: its path leaves the archive",
                               nodes[i].path.c_str(), reader->GetEntry().Path()));
            continue;
        }
        if (ClaimsPath(reader->GetEntry().Path()) && key == ownKey)
        {
            ErrorString(Format("The node '%s' of the archive '%s' is not mounted: it would stand for the archive itself",
                               nodes[i].path.c_str(), reader->GetEntry().Path()));
            continue;
        }
        m_Items[std::move(key)] = ArchiveItem{reader, i};
    }
}

void ArchiveFileSystem::RemoveStorage(ArchiveStorageReader* reader)
{
    std::size_t index = 0;
    while (index < m_Storages.size() && m_Storages[index] != reader)
        ++index;
    if (index == m_Storages.size())
        return;
    m_Storages.erase(m_Storages.begin() + index);
    if (!reader->IsDirectoryKnown())
        return;

    // Only the keys this archive serves go; a key that an earlier archive also holds goes
    // back to the newest of those.
    core::hash_map<core::string, bool> freed(kMemTempAlloc);
    for (const Node& node : reader->GetDirectoryInfo().nodes)
    {
        ItemMap::iterator it = m_Items.find(NodeKey(*reader, node));
        if (it != m_Items.end() && it->second.reader == reader)
        {
            freed.insert(it->first, true);
            m_Items.erase(it);
        }
    }
    if (freed.empty())
        return;
    for (ArchiveStorageReader* other : m_Storages)
    {
        if (!other->IsDirectoryKnown())
            continue;
        const dynamic_array<Node>& nodes = other->GetDirectoryInfo().nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            core::string key = NodeKey(*other, nodes[i]);
            if (freed.contains(key) && IsSafeNodePath(nodes[i].path))
                m_Items[std::move(key)] = ArchiveItem{other, i};
        }
    }
}

// ---- Paths --------------------------------------------------------------------------------

const char* ArchiveFileSystem::StripPrefix(const char* path) const
{
    const char* rest = path;
    if (StartsWithFolder(path, m_Name))
        rest = path + m_Name.size();
    else
    {
        for (const ArchiveStorageReader* reader : m_Storages)
        {
            const core::string& directory = reader->GetArchiveDirectory();
            if (StartsWithFolder(path, directory))
            {
                rest = path + directory.size();
                break;
            }
        }
    }
    if (*rest == '/')
        ++rest;
    return rest;
}

bool ArchiveFileSystem::StartsWithPrefix(const char* path) const
{
    Mutex::AutoLock lock(m_Mutex);
    return ClaimsPath(path);
}

bool ArchiveFileSystem::ClaimsPath(const char* path) const
{
    if (StartsWithFolder(path, m_Name))
        return true;
    for (const ArchiveStorageReader* reader : m_Storages)
    {
        // An archive mounted without a folder claims no paths.
        const core::string& directory = reader->GetArchiveDirectory();
        if (!directory.empty() && StartsWithFolder(path, directory))
            return true;
    }
    return false;
}

const char* ArchiveFileSystem::KeyOf(const char* path) const
{
    // An absolute path outside this handler's name and its archives' folders is no node's:
    // the data archive, asked first for every path, must not stand in for files elsewhere.
    if (path[0] == '/' && !ClaimsPath(path))
        return nullptr;
    return StripPrefix(path);
}

const ArchiveFileSystem::ArchiveItem* ArchiveFileSystem::FindItemByPath(const char* path) const
{
    const char* key = KeyOf(path);
    if (key == nullptr)
        return nullptr;
    ItemMap::const_iterator it = m_Items.find(core::string(key, kMemTempAlloc));
    return it != m_Items.end() ? &it->second : nullptr;
}

bool ArchiveFileSystem::CanHandle(const char* path) const
{
    return StartsWithPrefix(path);
}

bool ArchiveFileSystem::IsAbsoluteFilePath(const char* path) const
{
    return StartsWithPrefix(path);
}

core::string ArchiveFileSystem::ToAbsolute(const char* path) const
{
    return AppendPathName(m_Name, core::string(path, kMemTempAlloc));
}

void ArchiveFileSystem::InitializeFileEntry(FileEntryData& entry)
{
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
}

void ArchiveFileSystem::DestroyFileEntry(FileEntryData& entry)
{
    Close(entry);
}

// ---- Node files ---------------------------------------------------------------------------

bool ArchiveFileSystem::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    if (permission != kReadPermission)
        return false;
    ArchiveItem item{nullptr, 0};
    {
        Mutex::AutoLock lock(m_Mutex);
        const ArchiveItem* found = FindItemByPath(entry.m_Path);
        if (found == nullptr)
            return false;
        item = *found;
        // Keeps the reader alive should the archive be unmounted before the file holds it.
        item.reader->AddRef();
    }
    // The node file's first use opens the archive file through the file system, which asks
    // this handler again: made under the mutex, it would take the reader's storage lock
    // after the mutex, and the first user of another node of that archive takes them the
    // other way round.
    Close(entry);
    entry.m_OpenFile = PLX_NEW(ArchiveReadFile, kMemFile)(item.reader, item.nodeIndex);
    item.reader->Release();
    entry.m_FileSystemHandler = this;
    entry.m_FileOperations = this;
    entry.m_LastError = kFileSystemErrorNone;
    return true;
}

bool ArchiveFileSystem::Close(FileEntryData& entry)
{
    ArchiveReadFile* file = static_cast<ArchiveReadFile*>(entry.m_OpenFile);
    entry.m_OpenFile = nullptr;
    entry.m_LastError = kFileSystemErrorNone;
    plx_delete(file, kMemFile);
    return true;
}

bool ArchiveFileSystem::Read(FileEntryData& entry, std::uint64_t position, std::uint64_t size, void* buffer,
                             std::uint64_t* bytesRead)
{
    return OpenIFile::Read(entry, position, size, buffer, bytesRead);
}

bool ArchiveFileSystem::Read(FileEntryData& entry, std::uint64_t size, void* buffer, std::uint64_t* bytesRead)
{
    return OpenIFile::Read(entry, size, buffer, bytesRead);
}

bool ArchiveFileSystem::Write(FileEntryData& entry, std::uint64_t position, std::uint64_t size, const void* data,
                              std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, position, size, data, bytesWritten);
}

bool ArchiveFileSystem::Write(FileEntryData& entry, std::uint64_t size, const void* data, std::uint64_t* bytesWritten)
{
    return OpenIFile::Write(entry, size, data, bytesWritten);
}

bool ArchiveFileSystem::Seek(FileEntryData& entry, std::int64_t offset, FileOrigin origin)
{
    return OpenIFile::Seek(entry, offset, origin);
}

std::uint64_t ArchiveFileSystem::Position(FileEntryData& entry)
{
    return OpenIFile::Position(entry);
}

std::uint64_t ArchiveFileSystem::Size(FileEntryData& entry)
{
    if (IFile* file = OpenIFile::Of(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Mutex);
    const ArchiveItem* item = FindItemByPath(entry.m_Path);
    return item != nullptr ? item->reader->GetDirectoryInfo().nodes[item->nodeIndex].size : 0;
}

// ---- Queries ------------------------------------------------------------------------------

bool ArchiveFileSystem::Exists(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindItemByPath(entry.m_Path) != nullptr;
}

bool ArchiveFileSystem::IsDir(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    const ArchiveItem* item = FindItemByPath(entry.m_Path);
    return item != nullptr && (item->reader->GetDirectoryInfo().nodes[item->nodeIndex].flags & kNodeDirectory) != 0;
}

bool ArchiveFileSystem::Parent(FileEntryData& entry, core::string& out)
{
    out = DeleteLastPathNameComponent(core::string(entry.m_Path, kMemTempAlloc));
    Mutex::AutoLock lock(m_Mutex);
    return FindItemByPath(out.c_str()) != nullptr;
}

bool ArchiveFileSystem::Enumerate(const char* path, FileEntryInfoArray& list, bool recursive, void*,
                                  FileEnumerationFlag flags)
{
    if (path == nullptr)
        return false;
    const bool absolute = IsAbsoluteFilePath(path);
    Mutex::AutoLock lock(m_Mutex);
    const char* key = KeyOf(path);
    if (key == nullptr)
        return false;
    core::string folder(key, kMemTempAlloc);
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();

    ItemMap::const_iterator it = m_Items.begin();
    if (!folder.empty())
    {
        it = m_Items.find(folder);
        if (it == m_Items.end())
            return false;
        ++it;
    }
    const std::size_t skip = folder.empty() ? 0 : folder.size() + 1;
    for (; it != m_Items.end() && StartsWith(it->first, folder); ++it)
    {
        const core::string& key = it->first;
        // Keys that merely start with the folder's name ("ab" after "a") are not inside it.
        if (!folder.empty() && key[folder.size()] != '/')
            continue;
        if (!recursive && std::strchr(key.c_str() + skip, '/') != nullptr)
            continue;
        const Node& node = it->second.reader->GetDirectoryInfo().nodes[it->second.nodeIndex];
        const bool isDirectory = (node.flags & kNodeDirectory) != 0;
        const char* name = FilenameOfPath(key.c_str());
        if (FlaggedAsSkipped(name, isDirectory, false, flags))
            continue;
        core::string reported(kMemTempAlloc);
        if (absolute)
        {
            const core::string& directory = it->second.reader->GetArchiveDirectory();
            reported = directory.empty() ? m_Name : directory;
            reported.push_back('/');
        }
        reported.append(key);
        SetFileEntryInfo(*list.emplace_back_uninitialized(), reported.c_str(), DateTime(), isDirectory, false, false);
    }
    return true;
}
