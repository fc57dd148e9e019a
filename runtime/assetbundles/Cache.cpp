/*
 * Keeps a download cache on disk: a root folder whose subfolders are items, each with an info file
 * recording its last use and file names, and a root info file recording the cache's expiry. A
 * background scan walks the root, sums each item folder's file sizes, deletes expired items and
 * fills an index ordered oldest first; eviction, age-based clearing and version clearing then
 * delete from that index. Loaded bundles get a lock entry that keeps their folder from being
 * deleted until it is released. m_Mutex guards the index, bytes used and the loaded-item map, and
 * m_Ready both reports whether a scan is running and tells the scan to stop. Info files are always
 * written to a temporary file and renamed over the target.
 */
#include "runtime/assetbundles/Cache.h"

#include "runtime/assetbundles/CacheHash.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/file/File.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace
{
// Each Cache takes the counter's previous value as its handle, so handles start at 0 and increase
// by one per cache.
std::atomic<std::int32_t> s_NextCacheHandle{0};

// Info files hold a few numbers and names; anything far larger is not one of ours.
constexpr std::uint64_t kMaxInfoFileSize = 1024 * 1024;
// Deeper folders than this are not walked by the index scan.
constexpr int kMaxScanDepth = 64;

// A whole decimal number, optionally signed, and nothing else.
bool ParseInt64(const core::string& text, std::int64_t& out)
{
    // An empty string is not a number.
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    // strtoll skips leading whitespace, so the first character is checked here: " 5" is refused
    // rather than read as 5.
    if (!(begin[0] == '-' || begin[0] == '+' || (begin[0] >= '0' && begin[0] <= '9')))
        return false;
    char* end = nullptr;
    // errno is reset so that an out-of-range value such as twenty nines is caught through ERANGE.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // Trailing text ("12x") leaves end short of the string's end, and a lone "-" leaves end at
    // begin; both fail.
    if (errno != 0 || end != begin + text.size() || end == begin)
        return false;
    // out is left untouched on every failure.
    out = value;
    return true;
}

// The text split at "\n", empty pieces dropped.
std::vector<core::string> SplitLines(const core::string& text)
{
    std::vector<core::string> lines;
    std::size_t start = 0;
    // The <= bound lets a last piece without a newline be kept: "a\n\nb" gives "a" and "b", and
    // "a\n" gives only "a".
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == core::string::npos)
            end = text.size();
        if (end > start)
            lines.emplace_back(text.data() + start, end - start, kMemCachingManager);
        start = end + 1;
    }
    return lines;
}

// One open and one read: the scan reads the info file of every item.
bool ReadInfoLines(const core::string& infoPath, std::vector<core::string>& lines)
{
    File file;
    if (!file.Open(infoPath, kReadPermission))
        return false;
    const std::uint64_t length = file.GetFileLength();
    // An empty file, or one over 1 MiB, is refused without being read.
    if (length == 0 || length > kMaxInfoFileSize)
    {
        file.Close();
        return false;
    }
    // One byte more than the length tells a file that grew meanwhile.
    core::string text(kMemTempAlloc);
    text.resize(static_cast<std::size_t>(length) + 1);
    const std::uint64_t count = file.Read(text.data(), text.size());
    file.Close();
    if (count == 0 || count > length)
        return false;
    // A file that shrank between the length query and the read simply yields the shorter text.
    text.resize(static_cast<std::size_t>(count));
    lines = SplitLines(text);
    return true;
}

// Writes the text beside the file and renames it over the file, so that a reader (or a
// crash) never sees half of it. The open retries: another player may briefly hold it.
bool WriteTextFileReplacing(const core::string& path, const core::string& text)
{
    // The process id and thread id keep writers in different processes or threads from sharing one
    // temporary file, e.g. "/c/__info.1234.7.tmp".
    const core::string temporary = Format("%s.%ld.%llu.tmp", path.c_str(), static_cast<long>(::getpid()),
                                          static_cast<unsigned long long>(Thread::GetCurrentThreadID()));
    File file;
    if (!file.Open(temporary, kWritePermission, File::kRetryOnOpenFail))
        return false;
    const bool written = file.Write(text.data(), text.size());
    const bool closed = file.Close();
    // The close runs even after a failed write; on any failure the temporary is removed and the
    // target keeps its previous contents.
    if (!written || !closed || !MoveFileOrDirectory(temporary, path))
    {
        DeleteFileOrDirectoryIfExists(temporary, false);
        return false;
    }
    return true;
}

// C0 controls and DEL; names in info files can never hold '\n' anyway, because lines are split
// there.
bool IsControlCharacter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}
} // namespace

std::int64_t GenerateCacheTimeStamp()
{
    // Whole seconds, used both for item last-use times and the cache expiry.
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The creator holds the one reference; m_Ready starts true because no scan runs yet, and the
// LLONG_MAX quota keeps GetSpaceFree unbounded until a maximum is set.
Cache::Cache(MemLabelId label)
    : m_Label(label), m_ReferenceCount(1), m_Handle(s_NextCacheHandle.fetch_add(1)), m_ReadOnly(false), m_Name(label),
      m_Path(label), m_ExpiryTime(kInitialExpiryTime), m_BytesUsed(0), m_MaximumAvailableDiskSpace(LLONG_MAX),
      m_ExpirationDelay(kMaxExpirationDelay), m_Ready(true)
{
    // Only named here; the thread starts in ReadCacheIndex.
    m_IndexThread.SetName("ReadCacheIndex");
}

Cache::~Cache()
{
    // Setting m_Ready makes the scan's stop test true, so the wait below ends promptly; the thread
    // must be gone before the index it fills is cleared.
    m_Ready.store(true);
    m_IndexThread.WaitForExit(true);
    Mutex::AutoLock lock(m_Mutex);
    // Every lock entry still held is unlocked and freed.
    for (auto& item : m_LoadedItems)
        ReleaseLock(item.second, item.first);
    m_LoadedItems.clear();
    m_Index.clear();
}

void Cache::Retain()
{
    m_ReferenceCount.fetch_add(1);
}

void Cache::Release()
{
    // fetch_sub returns the previous count, so 1 means this call dropped the last reference.
    if (m_ReferenceCount.fetch_sub(1) == 1)
    {
        Cache* self = this;
        // The label is copied out because the object holding m_Label is freed by the delete.
        const MemLabelId label = m_Label;
        PLX_DELETE(self, label);
    }
}

std::int64_t Cache::GetBytesUsed() const
{
    Mutex::AutoLock lock(m_Mutex);
    // Locked because the scan thread adds to bytes used.
    return m_BytesUsed;
}

void Cache::SetExpirationDelay(int seconds)
{
    // Only the upper bound is enforced; smaller values, including negative ones, are stored as
    // given.
    if (seconds > kMaxExpirationDelay)
    {
        ErrorString(Format("Cache expiration may not be higher then %d", kMaxExpirationDelay));
        seconds = kMaxExpirationDelay;
    }
    m_ExpirationDelay = seconds;
    // Rewrites the root info file with expiry set to now plus the new delay.
    WriteInfoFileForCache(true);
}

void Cache::SetPath(const core::string& path)
{
    m_Path = path;
    // A lone "/" is kept, while "/a//" becomes "/a".
    while (m_Path.size() > 1 && m_Path.back() == '/')
        m_Path.pop_back();
}

bool Cache::HasDeletableRoot() const
{
    // "cache" (relative) fails here and "/" or "//" fail below, since they hold no character other
    // than '/'.
    if (m_Path.empty() || m_Path[0] != '/')
        return false;
    return m_Path.find_first_not_of('/') != core::string::npos;
}

bool Cache::IsInsideRoot(const core::string& path) const
{
    // The path must be the root, a '/', then a valid relative path: with root "/c", "/c/a/b"
    // passes, "/cx/a" fails on the separator, "/c/../d" fails validation, and "/c/" or "/c" are
    // too short.
    if (!HasDeletableRoot() || path.size() <= m_Path.size() + 1)
        return false;
    if (path.compare(0, m_Path.size(), m_Path) != 0 || path[m_Path.size()] != '/')
        return false;
    const core::string relative(path.data() + m_Path.size() + 1, path.size() - m_Path.size() - 1, kMemTempAlloc);
    return IsValidRelativeCachePath(relative);
}

// ---- Index ------------------------------------------------------------------------------

bool Cache::ReadCacheIndex(bool threaded, const std::int64_t* knownExpiry)
{
    // Now plus the delay is only the default: a known expiry wins, then the first line of the root
    // info file.
    m_ExpiryTime = GenerateCacheTimeStamp() + m_ExpirationDelay;
    std::int64_t expiry = 0;
    std::int64_t oldest = 0;
    if (knownExpiry != nullptr)
        m_ExpiryTime = *knownExpiry;
    else if (ReadInfoFileForCache(m_Path, expiry, oldest))
        m_ExpiryTime = expiry;
    // Without threading no scan runs and the index is not rebuilt.
    if (!threaded)
    {
        m_Ready.store(true);
        return true;
    }
    // A scan already running is replaced by a fresh one.
    m_IndexThread.WaitForExit(true);
    // Cleared before the new thread starts so its stop test does not fire at once; the index and
    // bytes used restart from zero for the scan to refill.
    m_Ready.store(false);
    {
        Mutex::AutoLock lock(m_Mutex);
        m_BytesUsed = 0;
        m_Index.clear();
    }
    if (!m_IndexThread.Run(&Cache::ReadCacheIndexThreaded, this))
        m_Ready.store(true);
    return true;
}

void Cache::StopCacheIndexScan()
{
    m_IndexThread.WaitForExit(true);
}

void* Cache::ReadCacheIndexThreaded(void* data)
{
    Cache* cache = static_cast<Cache*>(data);
    cache->ScanItems();
    {
        Mutex::AutoLock lock(cache->m_Mutex);
        // Rewrites the root info file with the expiry as read and the oldest item time the scan
        // found.
        cache->WriteInfoFileForCache(false);
    }
    // Set last, so IsReady turns true only after the index and root info file are complete.
    cache->m_Ready.store(true);
    return nullptr;
}

void Cache::ScanItems()
{
    // Without a root nothing is scanned.
    if (m_Path.empty())
        return;
    // m_Ready is set by the destructor and by a fresh ReadCacheIndex through WaitForExit, so
    // either ends the walk and the adding loop.
    auto stopped = [this] { return m_Ready.load() || m_IndexThread.IsQuitSignaled(); };
    // Item folder -> total size, in path order. Links to folders are not walked: one could
    // lead the scan (and the deletion of expired items) out of the root or round in a loop.
    std::map<core::string, std::int64_t> items;
    // A stack of folders still to enumerate with their depth; the root is depth 0, giving a
    // depth-first walk.
    std::vector<std::pair<core::string, int>> pending;
    pending.emplace_back(m_Path, 0);
    while (!pending.empty() && !stopped())
    {
        // Copied, not referenced, because pop_back destroys the element.
        const std::pair<core::string, int> folder = pending.back();
        pending.pop_back();
        FileEntryInfoArray entries(kMemTempAlloc);
        // A folder that cannot be enumerated is skipped, not treated as an error.
        if (!GetFileSystem().Enumerate(folder.first, entries, false, kEnumerateAll))
            continue;
        std::int64_t size = 0;
        bool hasFiles = false;
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            FileSystemEntry entry(entries[i].path);
            if (entries[i].isDirectory)
            {
                // Folders at depth kMaxScanDepth are listed but their subfolders are not pushed.
                if (folder.second < kMaxScanDepth && !entry.IsSymLink())
                    pending.emplace_back(core::string(entries[i].path, kMemCachingManager), folder.second + 1);
                continue;
            }
            hasFiles = true;
            // Only the folder's own files count; subfolders are sized as items of their own.
            size += static_cast<std::int64_t>(entry.Size());
        }
        // The root's own files never form an item, and a folder holding only empty files is left
        // out.
        if (folder.second > 0 && hasFiles && size > 0)
            items.emplace(folder.first, size);
    }
    for (const auto& item : items)
    {
        if (stopped())
            break;
        // Each add takes the mutex separately, so lookups and eviction can interleave with the
        // scan.
        AddToCache(item.first, item.second);
    }
}

void Cache::AddToCache(const core::string& path, std::int64_t size)
{
    std::int64_t time = 0;
    // A missing or invalid item info file gives time 0; such items never expire here and sort
    // first in the index, so eviction takes them first.
    if (!ReadInfoFileForCachedFile(path, &time, nullptr))
        time = 0;
    // Expired when last use is older than now minus the delay: now 1000000 and delay 86400 put the
    // limit at 913600, so time 900000 expires.
    if (time > 0 && time < GenerateCacheTimeStamp() - m_ExpirationDelay)
    {
        Mutex::AutoLock lock(m_Mutex);
        CachedFile expired{path, size, time};
        // An expired item that cannot be deleted falls through and is indexed like any other.
        if (IsDeletableItem(expired) && DeleteFileOrDirectory(path))
            return;
    }
    Mutex::AutoLock lock(m_Mutex);
    m_BytesUsed += size;
    // A multiset, so items with equal times all stay.
    m_Index.insert(CachedFile{path, size, time});
}

Cache::Index::iterator Cache::FindEntry(const core::string& path)
{
    // A linear search, because the index is ordered by time, not path; the first match is
    // returned.
    for (Index::iterator it = m_Index.begin(); it != m_Index.end(); ++it)
    {
        if (it->path == path)
            return it;
    }
    return m_Index.end();
}

void Cache::RemoveCacheFile(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    Index::iterator it = FindEntry(path);
    if (it == m_Index.end())
        return;
    m_BytesUsed -= it->size;
    m_Index.erase(it);
}

// The time is the index key, so changing it in place would break the ordering; the entry is erased
// and reinserted. An unknown path is ignored.
void Cache::UpdateTimestamp(const core::string& path, std::int64_t time)
{
    Mutex::AutoLock lock(m_Mutex);
    Index::iterator it = FindEntry(path);
    if (it == m_Index.end())
        return;
    CachedFile entry = *it;
    entry.time = time;
    m_Index.erase(it);
    m_Index.insert(entry);
}

std::vector<Cache::CachedFile> Cache::GetIndexSnapshot() const
{
    Mutex::AutoLock lock(m_Mutex);
    // A copy under the lock; the first element is the oldest.
    return std::vector<CachedFile>(m_Index.begin(), m_Index.end());
}

// ---- Info files -------------------------------------------------------------------------

void Cache::WriteInfoFileForCache(bool refreshExpiry)
{
    // The root folder is never created here; read-only caches and a missing root write nothing.
    if (m_ReadOnly || m_Path.empty() || !IsDirectoryCreated(m_Path))
        return;
    if (refreshExpiry)
        m_ExpiryTime = GenerateCacheTimeStamp() + m_ExpirationDelay;
    std::int64_t oldest = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!m_Index.empty())
            oldest = m_Index.begin()->time;
    }
    // Three lines: expiry, format version, oldest item time, e.g. "5000\n1\n0\n".
    const core::string text = Format("%lld\n%d\n%lld\n", static_cast<long long>(m_ExpiryTime.load()),
                                     kCacheInfoFormatVersion, static_cast<long long>(oldest));
    WriteTextFileReplacing(AppendPathName(m_Path, core::string(kCacheInfoFileName, kMemTempAlloc)), text);
}

bool Cache::ReadInfoFileForCache(const core::string& root, std::int64_t& expiry, std::int64_t& oldest)
{
    // oldest is always set to 0; only the first line is parsed.
    oldest = 0;
    if (root.empty())
        return false;
    std::vector<core::string> lines;
    if (!ReadInfoLines(AppendPathName(root, core::string(kCacheInfoFileName, kMemTempAlloc)), lines) || lines.empty())
        return false;
    return ParseInt64(lines[0], expiry);
}

bool Cache::HasValidInfoFileForCache(const core::string& root, std::int64_t* expiryOut)
{
    std::vector<core::string> lines;
    std::int64_t expiry = 0;
    std::int64_t format = 0;
    // Both expiry and version must parse, and the version must equal kCacheInfoFormatVersion; a
    // third line is not required.
    if (root.empty() || !ReadInfoLines(AppendPathName(root, core::string(kCacheInfoFileName, kMemTempAlloc)), lines) ||
        lines.size() < 2)
        return false;
    if (!ParseInt64(lines[0], expiry) || !ParseInt64(lines[1], format) || format != kCacheInfoFormatVersion)
        return false;
    if (expiryOut != nullptr)
        *expiryOut = expiry;
    return true;
}

int Cache::WriteInfoFileForCachedFile(const core::string& path, const std::vector<core::string>& files,
                                      std::int64_t time)
{
    core::string text(kMemTempAlloc);
    // The negative first line marks an item info file; the reader refuses a root info file, whose
    // first line is a positive expiry.
    text.append("-1\n");
    text.append(Format("%lld\n%d\n", static_cast<long long>(time), static_cast<int>(files.size())));
    for (const core::string& file : files)
    {
        text.append(file);
        text.push_back('\n');
    }
    if (!WriteTextFileReplacing(AppendPathName(path, core::string(kCacheInfoFileName, kMemTempAlloc)), text))
        return 0;
    // For files {"__data"} and time 5000 the text "-1\n5000\n1\n__data\n" is 17 bytes, so 17 is
    // returned.
    return static_cast<int>(text.size());
}

int Cache::WriteInfoFileForCachedFile(const core::string& path, const std::vector<core::string>& files)
{
    return WriteInfoFileForCachedFile(path, files, GenerateCacheTimeStamp());
}

bool Cache::ReadInfoFileForCachedFile(const core::string& path, std::int64_t* time, std::vector<core::string>* files)
{
    std::vector<core::string> lines;
    if (path.empty() || !ReadInfoLines(AppendPathName(path, core::string(kCacheInfoFileName, kMemTempAlloc)), lines))
        return false;
    std::int64_t marker = 0;
    std::int64_t itemTime = 0;
    std::int64_t count = 0;
    // Fewer than three lines, a non-negative marker, or an unparsable time or count all fail.
    if (lines.size() < 3 || !ParseInt64(lines[0], marker) || marker >= 0 || !ParseInt64(lines[1], itemTime) ||
        !ParseInt64(lines[2], count))
        return false;
    if (files != nullptr)
    {
        // The lines after the three header lines are taken as file names.
        const std::size_t names = lines.size() - 3;
        // A count of 0 or less still names one file on the next line.
        const std::size_t wanted = count >= 1 ? static_cast<std::size_t>(std::min<std::int64_t>(count, INT_MAX)) : 1;
        // A count of 2 with only one name line fails; surplus name lines are ignored.
        if (names < wanted)
            return false;
        files->clear();
        for (std::size_t i = 0; i < wanted; ++i)
        {
            // A name leads out of the item folder only in a forged file.
            if (!IsValidRelativeCachePath(lines[3 + i]))
            {
                files->clear();
                return false;
            }
            files->push_back(lines[3 + i]);
        }
    }
    if (time != nullptr)
        *time = itemTime;
    return true;
}

// ---- Items ------------------------------------------------------------------------------

bool Cache::IsValidRelativeCachePath(const core::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    std::size_t start = 0;
    while (start <= path.size())
    {
        // Components between slashes are checked one by one, so "a/", "a//b", "./a" and "a/../b"
        // fail while "..a" passes.
        std::size_t end = path.find('/', start);
        if (end == core::string::npos)
            end = path.size();
        const std::size_t length = end - start;
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    for (char c : path)
    {
        // A backslash is refused, so "..\x" cannot pass as one component.
        if (c == '\\' || IsControlCharacter(c))
            return false;
    }
    return true;
}

core::string Cache::GetFullCacheFolder(const core::string& relativePath, bool create)
{
    if (!IsValidRelativeCachePath(relativePath))
    {
        ErrorString(Format("Invalid cache item path '%s': it would leave the cache folder", relativePath.c_str()));
        return core::string(kMemString);
    }
    // An empty root returns empty without logging.
    if (m_Path.empty())
        return core::string(kMemString);
    const core::string full = AppendPathName(m_Path, relativePath);
    if (create)
        return CreateCachePath(full);
    return full;
}

bool Cache::IsCached(const core::string& relativePath, core::string& fullPath, std::vector<core::string>& files)
{
    // files is emptied first, and fullPath is cleared when the path is refused.
    files.clear();
    if (m_Path.empty() || !IsValidRelativeCachePath(relativePath))
    {
        fullPath.clear();
        return false;
    }
    fullPath = AppendPathName(m_Path, relativePath);
    // True only when the info file parses and every name it lists is a valid relative path.
    return ReadInfoFileForCachedFile(fullPath, nullptr, &files);
}

core::string Cache::URLToCachePath(const core::string& url, const core::string& name, const Hash128& version)
{
    core::string base(kMemString);
    if (!name.empty())
        base = DeletePathNameExtension(name);
    else
    {
        core::string slashed(url, kMemTempAlloc);
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        core::string last = GetLastPathNameComponent(slashed);
        const std::size_t query = last.find('?');
        if (query != core::string::npos)
            last.resize(query);
        base = DeletePathNameExtension(last);
    }
    // A base of "..", an empty one, or one holding a control character is refused; a name with
    // slashes such as "dir/level1" passes as several components.
    if (!IsValidRelativeCachePath(base))
    {
        ErrorString(Format("Invalid asset bundle name '%s' for the cache", base.c_str()));
        return core::string(kMemString);
    }
    base.push_back('/');
    base.append(Hash128ToString(version));
    return base;
}

core::string Cache::URLToPath(const core::string& url, const Hash128& version)
{
    core::string text = GetLastPathNameComponent(url);
    const std::size_t query = text.find('?');
    if (query != core::string::npos)
        text.resize(query);
    // The version is appended only when it is not the all-zero hash, then the hash is taken over
    // the text's bytes.
    if (version != Hash128())
        text.append(Hash128ToString(version));
    return GenerateHash(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// ---- Versions ---------------------------------------------------------------------------

std::vector<core::string> Cache::ListSubfolders(const core::string& folder)
{
    std::vector<core::string> result;
    FileEntryInfoArray entries(kMemTempAlloc);
    // An unreadable folder yields an empty list.
    if (!GetFileSystem().Enumerate(folder, entries, false, kEnumerateAll))
        return result;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (!entries[i].isDirectory || FileSystemEntry(entries[i].path).IsSymLink())
            continue;
        result.emplace_back(entries[i].path, kMemCachingManager);
    }
    // Sorted so callers see versions in a stable name order.
    std::sort(result.begin(), result.end());
    return result;
}

void Cache::GetCachedVersions(const core::string& name, vector_set<Hash128>& versions)
{
    const core::string base = DeletePathNameExtension(name);
    if (m_Path.empty() || !IsValidRelativeCachePath(base))
        return;
    for (const core::string& folder : ListSubfolders(AppendPathName(m_Path, base)))
        versions.insert_one(StringToHash128(GetLastPathNameComponent(folder)));
}

bool Cache::ClearCachedVersion(const core::string& name, const Hash128& version)
{
    // A read-only cache reports success without touching disk.
    if (m_ReadOnly)
        return true;
    // The URL is left empty, so the name alone forms the path.
    const core::string relative = URLToCachePath(core::string(kMemTempAlloc), name, version);
    if (relative.empty() || !HasDeletableRoot())
        return false;
    const core::string folder = AppendPathName(m_Path, relative);
    Mutex::AutoLock lock(m_Mutex);
    // A folder that does not exist counts as already cleared.
    if (!IsDirectoryCreated(folder))
        return true;
    // A bundle loaded in this player, or a folder reported in use, is kept and the call fails with
    // a warning.
    if (m_LoadedItems.count(folder) != 0 || IsFileOrDirectoryInUse(folder))
    {
        WarningString(Format("AssetBundle '%s' with hash '%s' is still in use. ", name.c_str(),
                             Hash128ToString(version).c_str()));
        return false;
    }
    RemoveCacheFile(folder);
    return DeleteFileOrDirectory(folder);
}

bool Cache::ClearCachedVersions(const core::string& name, const Hash128& version, bool keepVersion)
{
    if (m_ReadOnly)
        return true;
    const core::string base = DeletePathNameExtension(name);
    if (!IsValidRelativeCachePath(base))
    {
        ErrorString(Format("Invalid asset bundle name '%s' for the cache", base.c_str()));
        return false;
    }
    if (!HasDeletableRoot())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    // The mutex is held for the whole loop so no bundle can be marked loaded between the check and
    // the deletion.
    for (const core::string& folder : ListSubfolders(AppendPathName(m_Path, base)))
    {
        const core::string folderName = GetLastPathNameComponent(folder);
        // With keepVersion the folder matching version is skipped and all others are removed.
        if (keepVersion && StringToHash128(folderName) == version)
            continue;
        if (m_LoadedItems.count(folder) != 0 || IsFileOrDirectoryInUse(folder))
        {
            WarningString(
                Format("AssetBundle '%s' with hash '%s' is still in use. ", name.c_str(), folderName.c_str()));
            // The first folder in use stops the loop; folders earlier in name order are already
            // deleted.
            return false;
        }
        RemoveCacheFile(folder);
        DeleteFileOrDirectory(folder);
    }
    return true;
}

// ---- Space and expiration ---------------------------------------------------------------

std::int64_t Cache::GetSpaceFree() const
{
    Mutex::AutoLock lock(m_Mutex);
    const std::int64_t free = m_MaximumAvailableDiskSpace - m_BytesUsed;
    // A quota of 100 with 150 used gives 0, not a negative value.
    return free > 0 ? free : 0;
}

std::uint64_t Cache::GetCachingDiskSpaceFreeAndUsable()
{
    std::uint64_t free = static_cast<std::uint64_t>(GetSpaceFree());
    std::uint64_t disk = 0;
    // The disk is asked only when a root is set and the file system is mounted; the smaller of
    // quota-free and disk-free wins.
    if (!m_Path.empty() && FileSystemIsMounted() && GetFileSystem().GetAvailableDiskSpace(m_Path.c_str(), disk) &&
        disk < free)
        free = disk;
    return free;
}

bool Cache::IsDeletableItem(const CachedFile& item) const
{
    // The caller holds the mutex because the loaded-item map is read here.
    return IsInsideRoot(item.path) && m_LoadedItems.count(item.path) == 0 && IsDirectoryCreated(item.path) &&
           !IsFileOrDirectoryInUse(item.path);
}

bool Cache::TryDeleteItem(Index::iterator it)
{
    if (!IsDeletableItem(*it) || !DeleteFileOrDirectory(it->path))
        return false;
    // Bytes and the entry change only after the folder really is deleted; after true the iterator
    // is invalid.
    m_BytesUsed -= it->size;
    m_Index.erase(it);
    return true;
}

bool Cache::FreeSpace(std::size_t needed)
{
    Mutex::AutoLock lock(m_Mutex);
    std::uint64_t available = GetCachingDiskSpaceFreeAndUsable();
    // Already enough space: nothing is deleted.
    if (available >= needed)
        return true;
    // Decide first whether eviction can succeed at all: a size the cache can never make
    // room for (a forged or mistaken one) must not empty the cache for nothing.
    std::uint64_t reclaimable = available;
    // Sums deletable items oldest first, negative sizes counting as 0, until the need is met.
    for (const CachedFile& item : m_Index)
    {
        if (reclaimable >= needed)
            break;
        if (IsDeletableItem(item))
            reclaimable += static_cast<std::uint64_t>(std::max<std::int64_t>(item.size, 0));
    }
    if (reclaimable < needed)
        return false;
    // Deletes oldest first; next is taken before TryDeleteItem can erase it. With 10 available, 50
    // needed and deletable items of 30 and 40, both go and 80 is available.
    for (Index::iterator it = m_Index.begin(); it != m_Index.end() && available < needed;)
    {
        Index::iterator next = std::next(it);
        const std::int64_t size = std::max<std::int64_t>(it->size, 0);
        if (TryDeleteItem(it))
            available += static_cast<std::uint64_t>(size);
        it = next;
    }
    // Checked again, because an item counted above may no longer be deletable when its turn comes.
    return available >= needed;
}

bool Cache::ClearCache()
{
    if (m_ReadOnly)
        return true;
    // The scan is stopped first so it cannot refill the index after the clear.
    StopCacheIndexScan();
    Mutex::AutoLock lock(m_Mutex);
    // Any loaded bundle refuses the whole clear.
    if (!m_LoadedItems.empty())
        return false;
    if (!HasDeletableRoot())
    {
        ErrorString(Format("Cannot clear the cache '%s': its folder is not an absolute path", m_Path.c_str()));
        return false;
    }
    if (IsDirectoryCreated(m_Path))
    {
        if (IsFileOrDirectoryInUse(m_Path) || !DeleteFileOrDirectory(m_Path))
            return false;
    }
    m_BytesUsed = 0;
    m_Index.clear();
    // The root is recreated empty; a root that was missing is simply created.
    CreateDirectoryRecursive(m_Path);
    return true;
}

bool Cache::ClearCache(int ageInSeconds)
{
    Mutex::AutoLock lock(m_Mutex);
    // With ageInSeconds 3600, items last used more than an hour ago are removed.
    const std::int64_t threshold = GenerateCacheTimeStamp() - ageInSeconds;
    // The index is oldest first, so the loop ends at the first item not older than the threshold;
    // items of time 0 are always taken.
    for (Index::iterator it = m_Index.begin(); it != m_Index.end() && it->time < threshold;)
    {
        Index::iterator next = std::next(it);
        // Items that cannot be deleted stay in the index and the loop moves on; the call returns
        // true regardless.
        TryDeleteItem(it);
        it = next;
    }
    return true;
}

// ---- Loaded items -----------------------------------------------------------------------

void Cache::AddLoadedAssetBundle(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    // A path already loaded keeps its existing lock entry.
    if (m_LoadedItems.count(path) != 0)
        return;
    FileSystemEntry* lockEntry = PLX_NEW(FileSystemEntry, m_Label)(
        PathToAbsolutePath(AppendPathName(path, core::string(kCacheLockFileName, kMemTempAlloc))));
    // Even when the lock fails the entry is recorded, so the item still counts as loaded and is
    // not deleted by this player.
    if (!lockEntry->Lock(kExclusiveLock, nullptr))
        WarningString(Format("Could not lock the cached asset bundle '%s'", path.c_str()));
    m_LoadedItems.emplace(path, lockEntry);
}

bool Cache::RemoveloadedAssetBundle(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    LoadedItems::iterator it = m_LoadedItems.find(path);
    if (it == m_LoadedItems.end())
        return false;
    FileSystemEntry* lockEntry = it->second;
    // Erased from the map before the lock is released; an unknown path returns false.
    m_LoadedItems.erase(it);
    ReleaseLock(lockEntry, path);
    return true;
}

bool Cache::IsLoadedAssetBundle(const core::string& path) const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_LoadedItems.count(path) != 0;
}

void Cache::ReleaseLock(FileSystemEntry* lockEntry, const core::string& itemPath)
{
    if (lockEntry == nullptr)
        return;
    // An open file means this player obtained the lock, so only then is it unlocked and its lock
    // file deleted.
    const bool held = lockEntry->m_OpenFile != nullptr;
    if (held)
        lockEntry->Lock(kUnlock, nullptr);
    // A lock that was never obtained belongs to another player: its file stays.
    if (held)
        lockEntry->Delete(false);
    // The entry is freed whether or not it held the lock.
    PLX_DELETE(lockEntry, m_Label);
}
