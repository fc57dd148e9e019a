/*
 * Drives the process-wide CachingManager through its list of caches, its scripting bindings,
 * lookups across caches, and sweeps. The fixture fixes the application identifier, so the default
 * cache lives at CachesRoot()/identifier at index 0. Added caches follow in list order, each named
 * by a handle that lookups, moves and removal use. Lookups walk the list in order and take the
 * first cache holding the item. Reset drops added caches, sweeps expired roots and unused Temp
 * folders, and reopens the default cache; tests that add caches call WaitAllReady before asserting
 * on their contents.
 */
#include "runtime/assetbundles/CachingManager.h"

#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CacheWrapper.h"
#include "runtime/assetbundles/CachingManagerWrapper.h"
#include "runtime/assetbundles/GlobalCachingManager.h"
#include "runtime/assetbundles/tests/CacheTestFixture.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.plenx.cachetest";

// Sets only the first and last bytes, the last to seed * 3 modulo 256, so Version(5) holds 5 and
// 15 and Version(2) holds 2 and 6.
Hash128 Version(std::uint8_t seed)
{
    Hash128 hash;
    hash.hashData.u8[0] = seed;
    hash.hashData.u8[15] = static_cast<std::uint8_t>(seed * 3);
    return hash;
}

class CachingManagerTest : public cachetest::CacheTest
{
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        GetApplicationInfo()->GetApplicationIdentifier();
        GetApplicationInfo()->m_ApplicationIdentifier = kIdentifier;
    }
    CachingManager& Manager() { return *GetCachingManager(); }
    std::string DefaultRoot() const { return CachesRoot() + "/" + kIdentifier; }
    // Polls GetIsReady once a millisecond for about five seconds, then fails if the manager is
    // still not ready.
    void WaitAllReady()
    {
        for (int i = 0; i < 5000 && !Manager().GetIsReady(); ++i)
            usleep(1000);
        ASSERT_TRUE(Manager().GetIsReady());
    }
};

TEST_F(CachingManagerTest, ResetLeavesOnlyTheDefaultCacheCurrent)
{
    CachingManager& manager = Manager();
    ASSERT_EQ(1, manager.GetCacheCount());
    Cache* cache = manager.GetDefaultCache();
    EXPECT_EQ(cache, manager.GetCurrentCache());
    EXPECT_EQ(DefaultRoot(), cache->GetPath().c_str());
    EXPECT_STREQ(kIdentifier, cache->GetName().c_str());
    // A new default cache has no size limit (LLONG_MAX), and compression starts on.
    EXPECT_EQ(LLONG_MAX, cache->GetMaximumDiskSpaceAvailable());
    EXPECT_TRUE(manager.GetCompressionEnabled());

    const int added = manager.AddCachePath(core::string((Home() + "\\extra").c_str()), false);
    manager.SetCompressionEnabled(false);
    // Reset removes the added cache and turns compression back on.
    manager.Reset();
    ASSERT_EQ(1, manager.GetCacheCount());
    // Handles come from a counter that Reset does not restart, so the new default takes the handle
    // after the last one given out.
    EXPECT_EQ(added + 1, manager.GetDefaultCache()->GetHandle()) << "the next handle of the process counter";
    EXPECT_EQ(manager.GetDefaultCache(), manager.GetCurrentCache());
    EXPECT_TRUE(manager.GetCompressionEnabled());
}

TEST_F(CachingManagerTest, ListOrderRemovalAndReordering)
{
    CachingManager& manager = Manager();
    const int a = manager.AddCachePath(core::string((Home() + "/a").c_str()), false);
    // A backslash path is stored with slashes, and the cache's name is its last path segment.
    const int b = manager.AddCachePath(core::string((Home() + "\\b").c_str()), true);
    EXPECT_EQ((Home() + "/b"), manager.GetCacheByHandle(b)->GetPath().c_str());
    EXPECT_STREQ("b", manager.GetCacheByHandle(b)->GetName().c_str());
    EXPECT_EQ(1, manager.GetCacheIndexByHandle(a));
    EXPECT_EQ(2, manager.GetCacheIndexByHandle(b));

    // Moving b before the default makes b index 0; moving a before itself changes nothing.
    manager.MoveCacheBefore(*manager.GetCacheByHandle(b), *manager.GetDefaultCache());
    EXPECT_EQ(0, manager.GetCacheIndexByHandle(b));
    manager.MoveCacheAfter(*manager.GetCacheByHandle(b), *manager.GetCacheByHandle(a));
    EXPECT_EQ(2, manager.GetCacheIndexByHandle(b));
    manager.MoveCacheBefore(*manager.GetCacheByHandle(a), *manager.GetCacheByHandle(a));
    EXPECT_EQ(1, manager.GetCacheIndexByHandle(a));

    manager.SetCurrentCache(manager.GetCacheByHandle(a));
    // Removing the current cache makes the default current again, and the removed handle no longer
    // resolves.
    EXPECT_TRUE(manager.RemoveCacheAt(1));
    EXPECT_EQ(manager.GetDefaultCache(), manager.GetCurrentCache());
    EXPECT_EQ(nullptr, manager.GetCacheByHandle(a));
    EXPECT_LOG(kLogTypeWarning, "Cannot remove the default cache.");
    // The default at index 0 cannot be removed, and an index past the end also returns false.
    EXPECT_FALSE(manager.RemoveCacheAt(0));
    EXPECT_FALSE(manager.RemoveCacheAt(7));
    WaitAllReady();
}

TEST_F(CachingManagerTest, ScriptingInterfaceByHandles)
{
    CachingManager& manager = Manager();
    const int readOnly = manager.AddCachePath(core::string((Home() + "/ReadOnly").c_str()), true);
    const int unknown = 100000;
    struct Case
    {
        const char* what;
        std::function<void(ScriptingExceptionOut&)> call;
        const char* className;
        std::string message;
    };
    const std::string readOnlyPath = Home() + "/ReadOnly";
    // Each row calls one binding with a bad handle, index or path, and names the exception class
    // and message it must set.
    const Case cases[] = {
        {"ready", [&](ScriptingExceptionOut& e) { EXPECT_FALSE(Cache_IsReady(unknown, e)); },
         "System.InvalidOperationException", "Cache is invalid."},
        {"path", [&](ScriptingExceptionOut& e) { EXPECT_TRUE(Cache_GetPath(unknown, e).empty()); },
         "System.InvalidOperationException", "Cache is invalid."},
        {"expiration", [&](ScriptingExceptionOut& e) { Cache_SetExpirationDelay(unknown, 5, e); },
         "System.InvalidOperationException", "Cache is invalid."},
        {"handle at", [&](ScriptingExceptionOut& e) { EXPECT_EQ(-1, Caching_GetCacheHandleAt(2, e)); },
         "System.ArgumentOutOfRangeException", "Invalid input cache index 2"},
        {"empty path",
         [&](ScriptingExceptionOut& e) { EXPECT_EQ(-1, Caching_GetCacheHandleByPath(core::string(), e)); },
         "System.ArgumentException", "Invalid empty input cache path."},
        {"remove", [&](ScriptingExceptionOut& e) { EXPECT_FALSE(Caching_RemoveCacheByHandle(unknown, e)); },
         "System.InvalidOperationException", "Input cache is invalid."},
        {"move src", [&](ScriptingExceptionOut& e) { Caching_MoveCacheBeforeByHandle(unknown, readOnly, e); },
         "System.ArgumentException", "Cache src is invalid."},
        {"move dst", [&](ScriptingExceptionOut& e) { Caching_MoveCacheAfterByHandle(readOnly, unknown, e); },
         "System.ArgumentException", "Cache dst is invalid."},
        {"current unknown", [&](ScriptingExceptionOut& e) { Caching_SetCurrentCacheByHandle(unknown, e); },
         "System.InvalidOperationException", "The input cache is invalid."},
        {"current read-only", [&](ScriptingExceptionOut& e) { Caching_SetCurrentCacheByHandle(readOnly, e); },
         "System.InvalidOperationException", "The input cache '" + readOnlyPath + "' is readonly."},
    };
    for (const Case& c : cases)
    {
        // A fresh ScriptingExceptionOut for each row keeps one row's exception from satisfying the
        // next.
        ScriptingExceptionOut exception;
        c.call(exception);
        ASSERT_TRUE(exception.IsSet()) << c.what;
        EXPECT_STREQ(c.className, exception.className) << c.what;
        EXPECT_EQ(c.message, exception.message.c_str()) << c.what;
    }
    // The refused calls, including making the read-only cache current, leave the default as the
    // current cache.
    EXPECT_EQ(manager.GetDefaultCache(), manager.GetCurrentCache());

    ScriptingExceptionOut none;
    EXPECT_FALSE(Cache_IsValid(unknown));
    EXPECT_EQ(-1, Cache_GetIndex(unknown));
    EXPECT_TRUE(Cache_IsValid(readOnly));
    EXPECT_TRUE(Cache_IsReadonly(readOnly, none));
    EXPECT_EQ(1, Cache_GetIndex(readOnly));
    EXPECT_EQ(readOnly, Caching_GetCacheHandleAt(1, none));
    // Path lookup ignores letter case and treats a backslash as a slash, so a lower-case,
    // backslashed spelling finds ReadOnly.
    EXPECT_EQ(readOnly, Caching_GetCacheHandleByPath(core::string((Home() + "\\readonly").c_str()), none));
    EXPECT_EQ(-1, Caching_GetCacheHandleByPath(core::string((Home() + "/elsewhere").c_str()), none));
    Cache_SetMaximumDiskSpaceAvailable(readOnly, 1000, none);
    EXPECT_EQ(1000, Cache_GetMaximumDiskSpaceAvailable(readOnly, none));
    // On an empty cache, free space is the whole 1000-byte limit and nothing is used.
    EXPECT_EQ(1000, Cache_GetSpaceFree(readOnly, none));
    EXPECT_EQ(0, Cache_GetCachingDiskSpaceUsed(readOnly, none));
    Caching_MoveCacheBeforeByHandle(readOnly, readOnly, none);
    EXPECT_EQ(1, Cache_GetIndex(readOnly));
    Caching_MoveCacheBeforeByHandle(readOnly, Caching_GetDefaultCacheHandle(), none);
    EXPECT_EQ(0, Cache_GetIndex(readOnly));
    EXPECT_LOG(kLogTypeError, "Cache expiration may not be higher then 12960000");
    // Through the binding, a delay over 12960000 is clamped as well.
    Cache_SetExpirationDelay(Caching_GetCurrentCacheHandle(), 12960001, none);
    EXPECT_EQ(12960000, Cache_GetExpirationDelay(Caching_GetCurrentCacheHandle(), none));
    EXPECT_TRUE(Caching_RemoveCacheByHandle(readOnly, none));
    // None of the valid calls sets the exception.
    EXPECT_FALSE(none.IsSet());
    WaitAllReady();
}

TEST_F(CachingManagerTest, LookupsAcrossCachesAndMarkingUse)
{
    const std::string extra = Home() + "/extra";
    const Hash128 version = Version(5);
    const std::string digits = Hash128ToString(version).c_str();
    const long long now = GenerateCacheTimeStamp();
    // The same item, used 50 seconds ago, exists in both the extra cache and the default cache.
    WriteItem(extra + "/level/" + digits, 10, now - 50);
    WriteItem(DefaultRoot() + "/level/" + digits, 10, now - 50);
    CachingManager& manager = Manager();
    manager.AddCachePath(core::string(extra.c_str()), true);
    WaitAllReady();

    Cache* cache = nullptr;
    core::string itemPath;
    std::vector<core::string> files;
    // The URL maps to the name level; both caches hold it, and the default, first in the list, is
    // returned.
    ASSERT_TRUE(
        manager.IsCached(core::string("http://h/level.bundle?x"), core::string(), version, cache, itemPath, files));
    EXPECT_EQ(manager.GetDefaultCache(), cache) << "list order decides";
    EXPECT_EQ(DefaultRoot() + "/level/" + digits, itemPath.c_str());
    EXPECT_FALSE(manager.IsCached(core::string(), core::string("level"), Version(6)));

    // MarkAsUsed rewrites the item's __info time to now and gives the matching index entry the
    // same time.
    ASSERT_TRUE(manager.MarkAsUsed(core::string(), core::string("level"), version));
    std::int64_t time = 0;
    ASSERT_TRUE(Cache::ReadInfoFileForCachedFile(itemPath, &time, nullptr));
    EXPECT_NEAR(double(GenerateCacheTimeStamp()), double(time), 5.0);
    const std::vector<Cache::CachedFile> index = manager.GetDefaultCache()->GetIndexSnapshot();
    ASSERT_EQ(1u, index.size());
    EXPECT_EQ(time, index[0].time);

    // A second version in extra: versions from all caches are merged, the shared version 5 is
    // counted once, and the result comes back in ascending order.
    WriteItem(extra + "/level/" + std::string(Hash128ToString(Version(2)).c_str()), 10, now);
    dynamic_array<Hash128> versions;
    manager.GetCachedVersions(core::string("level"), versions);
    ASSERT_EQ(2u, versions.size());
    EXPECT_TRUE(versions[0] < versions[1]);
}

TEST_F(CachingManagerTest, OlderNamedItemsMoveIntoTheCurrentCacheOnce)
{
    CachingManager& manager = Manager();
    const std::string url = "http://host/files/old.bundles";
    const Hash128 version = Version(9);
    // The older, hashed name of the URL and version; the item sits directly under the default root
    // with that name.
    const std::string older = Cache::URLToPath(core::string(url.c_str()), version).c_str();
    WriteItem(DefaultRoot() + "/" + older, 64, GenerateCacheTimeStamp());
    const std::string current = Home() + "/current";
    const int handle = manager.AddCachePath(core::string(current.c_str()), false);
    manager.SetCurrentCache(manager.GetCacheByHandle(handle));
    WaitAllReady();

    Cache* cache = nullptr;
    core::string itemPath;
    std::vector<core::string> files;
    // Finding the item moves it into the current cache under the name/version layout and removes
    // the old folder.
    ASSERT_TRUE(manager.IsCached(core::string(url.c_str()), core::string(), version, cache, itemPath, files));
    const std::string moved = current + "/old/" + Hash128ToString(version).c_str();
    EXPECT_EQ(manager.GetCacheByHandle(handle), cache);
    EXPECT_EQ(moved, itemPath.c_str());
    EXPECT_TRUE(Exists(moved + "/__data"));
    EXPECT_FALSE(Exists(DefaultRoot() + "/" + older));
    // A second lookup finds the moved copy where it is, so the move happens once.
    ASSERT_TRUE(manager.IsCached(core::string(url.c_str()), core::string(), version, cache, itemPath, files));
    EXPECT_EQ(moved, itemPath.c_str());

    // Moving never overwrites.
    fs::create_directories(Home() + "/dst");
    fs::create_directories(Home() + "/src");
    EXPECT_LOG(kLogTypeError, "destination exists");
    // An existing destination, even an empty one, makes the move fail with an error.
    EXPECT_FALSE(
        MoveFolderToCacheFolder(core::string((Home() + "/src").c_str()), core::string((Home() + "/dst").c_str())));
}

TEST_F(CachingManagerTest, ResetSweepsExpiredCachesAndTheTempFolder)
{
    const long long now = GenerateCacheTimeStamp();
    // expired's root expiry is 10 seconds past and alive's is 1000 seconds ahead. otherapp's
    // __info does not parse as a cache info file, and Temp/stale is an unlocked download folder.
    WriteItem(CachesRoot() + "/expired/a/" + std::string(32, '1'), 10, now);
    WriteFile(CachesRoot() + "/expired/__info", std::to_string(now - 10) + "\n1\n0\n");
    WriteItem(CachesRoot() + "/alive/a/" + std::string(32, '1'), 10, now);
    WriteFile(CachesRoot() + "/alive/__info", std::to_string(now + 1000) + "\n1\n0\n");
    WriteFile(CachesRoot() + "/otherapp/settings.bin", "not a cache");
    WriteFile(CachesRoot() + "/otherapp/__info", "0\n");
    WriteFile(CachesRoot() + "/Temp/stale/part", "x");

    CachingManager& manager = Manager();
    // The temp folder handed out sits under Temp and carries a __lock that protects it from
    // sweeps.
    const core::string kept = manager.GetTempFolder();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(0u, std::string(kept.c_str()).find(CachesRoot() + "/Temp/"));
    EXPECT_TRUE(Exists(std::string(kept.c_str()) + "/__lock"));
    manager.Reset();
    WaitAllReady();
    EXPECT_FALSE(Exists(CachesRoot() + "/expired"));
    EXPECT_TRUE(Exists(CachesRoot() + "/alive/a"));
    EXPECT_TRUE(Exists(CachesRoot() + "/otherapp/settings.bin"));
    EXPECT_EQ("0\n", ReadFile(CachesRoot() + "/otherapp/__info")) << "folders of others are not written";
    EXPECT_FALSE(Exists(CachesRoot() + "/Temp/stale"));
    EXPECT_TRUE(Exists(kept.c_str())) << "a temporary folder in use survives the sweep";

    // The global list then holds just the surviving cache, alive.
    const std::vector<Cache*>& all = GetGlobalCachingManager()->GetCacheIndices();
    ASSERT_EQ(1u, all.size());
    EXPECT_STREQ("alive", all[0]->GetName().c_str());
    manager.ReleaseTempFolder(kept);
    // Once released, the folder loses its protection and the next sweep removes it.
    manager.ClearTempFolder();
    EXPECT_FALSE(Exists(kept.c_str()));
}

TEST_F(CachingManagerTest, ATemporaryFolderHandedOutSurvivesAConcurrentSweep)
{
    // One thread makes download folders while another player's sweep runs over and over:
    // every folder handed out must still hold its lock once the sweeps that may have seen
    // it half made are over.
    CachingManager& manager = Manager();
    ASSERT_FALSE(manager.GetTempFolder().empty()) << "the Temp folder exists before the sweeps start";
    // The sweeper clears Temp over and over until creation ends; sweeps counts finished passes.
    std::atomic<bool> creating{true};
    std::atomic<int> sweeps{0};
    std::thread sweeper([&] {
        while (creating.load())
        {
            manager.ClearTempFolder();
            sweeps.fetch_add(1);
        }
    });
    // Spins with yield until count more sweeps have finished after the call.
    auto waitForSweeps = [&](int count) {
        const int target = sweeps.load() + count;
        while (sweeps.load() < target)
            std::this_thread::yield();
    };
    int handedOut = 0;
    int lost = 0;
    for (int i = 0; i < 300; ++i)
    {
        const core::string folder = manager.GetTempFolder();
        if (folder.empty())
            continue;
        ++handedOut;
        // A sweep that listed the folder before it was locked has ended after two more.
        waitForSweeps(2);
        // A missing lock means a sweep removed a folder that had already been handed out.
        if (!Exists(std::string(folder.c_str()) + "/__lock"))
            ++lost;
        manager.ReleaseTempFolder(folder);
        // Each folder is released and deleted before the next one is made.
        fs::remove_all(folder.c_str());
    }
    creating = false;
    sweeper.join();
    EXPECT_GT(handedOut, 0);
    EXPECT_EQ(lost, 0) << "of " << handedOut << " folders handed out";
}

TEST_F(CachingManagerTest, AnExpiredDefaultCacheIsSweptBeforeItIsOpenedAnew)
{
    const long long now = GenerateCacheTimeStamp();
    WriteItem(DefaultRoot() + "/old/" + std::string(32, '1'), 10, now);
    // The default root's __info expired 10 seconds ago.
    WriteFile(DefaultRoot() + "/__info", std::to_string(now - 10) + "\n1\n0\n");
    // Opening the default cache sweeps the expired root first, then scans what remains.
    Cache* cache = Manager().GetDefaultCache();
    WaitAllReady();
    EXPECT_FALSE(Exists(DefaultRoot() + "/old"));
    EXPECT_TRUE(cache->GetIndexSnapshot().empty()) << "the scan never saw the swept items";
    EXPECT_GT(cache->GetExpiryTime(), now) << "the default cache starts with a fresh expiry";
}

TEST_F(CachingManagerTest, TheScanTakesTheExpiryItsCallerReadFromTheInfoFile)
{
    const std::string root = Home() + "/scanned";
    WriteFile(root + "/__info", "5000000000\n1\n0\n");
    std::int64_t expiry = 0;
    // The validity check can also hand back the expiry it read.
    ASSERT_TRUE(Cache::HasValidInfoFileForCache(S(root), &expiry));
    EXPECT_EQ(expiry, 5000000000LL);
    // A cache on the stack under the temp allocator, outside the manager's list.
    Cache cache(kMemTempAlloc);
    cache.SetPath(S(root));
    // Read once by the caller: the scan does not read the file again, so a later change
    // of the file cannot make the two disagree.
    WriteFile(root + "/__info", "6000000000\n1\n0\n");
    // Passing the expiry makes the scan use 5000000000, although the file now says 6000000000.
    ASSERT_TRUE(cache.ReadCacheIndex(false, &expiry));
    EXPECT_EQ(cache.GetExpiryTime(), 5000000000LL);
    // Without the expiry, the scan reads the file and takes 6000000000.
    ASSERT_TRUE(cache.ReadCacheIndex(false));
    EXPECT_EQ(cache.GetExpiryTime(), 6000000000LL) << "without a known expiry the file is read";
}

TEST_F(CachingManagerTest, ClearingVisitsEveryCache)
{
    const Hash128 version = Version(1);
    const std::string digits = Hash128ToString(version).c_str();
    const std::string second = Home() + "/second";
    WriteItem(DefaultRoot() + "/b/" + digits, 10, GenerateCacheTimeStamp());
    WriteItem(second + "/b/" + digits, 10, GenerateCacheTimeStamp());
    CachingManager& manager = Manager();
    manager.AddCachePath(core::string(second.c_str()), false);
    WaitAllReady();
    // Clearing one version visits every cache and deletes it from both roots.
    EXPECT_TRUE(manager.ClearCachedVersion(core::string("b"), version));
    EXPECT_FALSE(Exists(DefaultRoot() + "/b/" + digits));
    EXPECT_FALSE(Exists(second + "/b/" + digits));

    WriteItem(second + "/c/" + digits, 10, GenerateCacheTimeStamp());
    manager.GetCacheAt(1)->AddLoadedAssetBundle(core::string((second + "/c/" + digits).c_str()));
    // A bundle loaded in the second cache makes the whole clear fail.
    EXPECT_FALSE(manager.ClearCache());
    manager.RemoveloadedAssetBundle(core::string((second + "/c/" + digits).c_str()));
    // After unloading, the clear succeeds and removes c from the second root.
    EXPECT_TRUE(manager.ClearCache());
    EXPECT_FALSE(Exists(second + "/c"));
}

// A home folder that is unset, empty or relative gives no caches root: nothing is made or
// deleted relative to the working folder.
TEST_F(CachingManagerTest, NoHomeFolderMeansNoCaches)
{
    // Unset, empty and relative HOME values.
    const char* homes[] = {nullptr, "", "relative/home"};
    const std::string work = Home() + "/work";
    // Folders under the working folder that a relative caches root would reach; they must survive
    // every case.
    fs::create_directories(work + "/Library/Caches/Temp/keep");
    fs::create_directories(work + "/" + kIdentifier + "/a");
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    // Working from work makes any relative path resolve inside it.
    ASSERT_EQ(0, chdir(work.c_str()));
    Manager();
    for (const char* home : homes)
    {
        if (home == nullptr)
            unsetenv("HOME");
        else
            setenv("HOME", home, 1);
        EXPECT_LOG(kLogTypeError, "home folder (HOME) is not set to an absolute path");
        // Reset with such a HOME leaves the default cache without a path.
        Manager().Reset();
        Cache* cache = Manager().GetDefaultCache();
        EXPECT_TRUE(cache->GetPath().empty());
        // No Temp path can be made, so no temp folder is handed out.
        EXPECT_TRUE(GetCachingManagerPath(core::string("Temp"), true).empty());
        EXPECT_LOG(kLogTypeError, "Failed to get Caching Temp directory!");
        EXPECT_TRUE(Manager().GetTempFolder().empty());
        EXPECT_LOG(kLogTypeError, "is not an absolute path");
        // Clearing fails with an error about the root, and no lookup finds an item.
        EXPECT_FALSE(Manager().ClearCache());
        EXPECT_FALSE(Manager().IsCached(core::string(), core::string("a"), Version(1)));
    }
    // Restores the working folder and HOME, then resets so later tests get a default cache under
    // the real home.
    EXPECT_EQ(0, chdir(previous));
    setenv("HOME", Home().c_str(), 1);
    // Nothing under the working folder was made or deleted.
    EXPECT_TRUE(Exists(work + "/Library/Caches/Temp/keep"));
    EXPECT_TRUE(Exists(work + "/" + kIdentifier + "/a"));
    Manager().Reset();
}
} // namespace
