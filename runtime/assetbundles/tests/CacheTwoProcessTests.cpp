// Two players on one cache root: the peer is a second process (cache_peer) that locks,
// evicts or sweeps while this process does the other half.
#include "runtime/assetbundles/Cache.h"

#include "runtime/assetbundles/CachingManager.h"
#include "runtime/assetbundles/tests/CacheTestFixture.h"
#include "runtime/misc/ApplicationInfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A running peer; its standard input is a pipe whose closing tells it to finish.
class Peer
{
public:
    // Runs PLENX_CACHE_PEER with the given arguments after it. The copies own the strings that
    // argv points into, so they must live until execv. If pipe fails, no process starts and
    // Started returns false.
    explicit Peer(const std::vector<std::string>& arguments)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        std::vector<char*> argv;
        std::vector<std::string> copies = arguments;
        copies.insert(copies.begin(), PLENX_CACHE_PEER);
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // In the child, the pipe's read end becomes standard input and both original ends close,
        // so the peer sees end of input once the parent closes its write end. _exit(127) ends a
        // child whose exec failed without running the parent's exit handlers.
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::dup2(pipeFds[0], 0);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execv(PLENX_CACHE_PEER, argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[0]);
        m_Input = pipeFds[1];
    }
    // A peer not yet waited for is killed and reaped, so a failed assertion leaves no process
    // behind.
    ~Peer()
    {
        if (m_Pid > 0 && !m_Waited)
        {
            ::kill(m_Pid, SIGKILL);
            Wait();
        }
        if (m_Input >= 0)
            ::close(m_Input);
    }
    bool Started() const { return m_Pid > 0; }
    // Closes its input and returns its exit status (-1 when it did not exit normally).
    int Wait()
    {
        if (m_Input >= 0)
        {
            ::close(m_Input);
            m_Input = -1;
        }
        int status = 0;
        // waitpid is retried whenever a signal interrupts it.
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        m_Waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Input = -1;
    bool m_Waited = false;
};

// Polls once a millisecond for up to 10000 tries, about ten seconds, for the file the peer makes
// to say it is ready.
bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (fs::exists(path))
            return true;
        ::usleep(1000);
    }
    return false;
}

class CacheTwoProcessTest : public cachetest::CacheTest
{
protected:
    // Three items of 1000 data bytes each, used 300, 200 and 100 seconds ago, so the eviction
    // order is oldest, next, newest.
    void SetUp() override
    {
        CacheTest::SetUp();
        m_Root = Home() + "/shared";
        const long long now = GenerateCacheTimeStamp();
        m_Oldest = m_Root + "/oldest/" + std::string(32, 'a');
        m_Next = m_Root + "/next/" + std::string(32, 'b');
        m_Newest = m_Root + "/newest/" + std::string(32, 'c');
        WriteItem(m_Oldest, 1000, now - 300);
        WriteItem(m_Next, 1000, now - 200);
        WriteItem(m_Newest, 1000, now - 100);
    }
    std::string m_Root, m_Oldest, m_Next, m_Newest;
};

TEST_F(CacheTwoProcessTest, ItemLockedByTheOtherPlayerSurvivesEviction)
{
    const std::string ready = Home() + "/ready";
    Peer peer({"lock", m_Root, m_Oldest, ready});
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(WaitForFile(ready));
    EXPECT_TRUE(Exists(m_Oldest + "/__lock"));

    Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
    cache->SetPath(S(m_Root));
    cache->ReadCacheIndex(true);
    WaitReady(*cache);
    ASSERT_EQ(3u, cache->GetIndexSnapshot().size());
    // The limit equals what is used, so all 900 bytes needed must be freed. oldest is locked by
    // the peer, and next's 1023 bytes are enough, which leaves newest.
    cache->SetMaximumDiskSpaceAvailable(cache->GetBytesUsed());
    EXPECT_TRUE(cache->FreeSpace(900));
    EXPECT_TRUE(Exists(m_Oldest + "/__data")) << "locked by the other process";
    EXPECT_FALSE(Exists(m_Next));
    EXPECT_TRUE(Exists(m_Newest));
    EXPECT_FALSE(cache->ClearCache()) << "the root is in use while the other player holds an item";
    EXPECT_TRUE(Exists(m_Oldest + "/__data"));

    EXPECT_EQ(0, peer.Wait());
    EXPECT_FALSE(Exists(m_Oldest + "/__lock")) << "released and removed by its holder";
    // With the lock gone, 1023 bytes are free under the 3069-byte limit. Needing 2000 means
    // freeing 977 more, which removes oldest.
    EXPECT_TRUE(cache->FreeSpace(2000));
    EXPECT_FALSE(Exists(m_Oldest));
    cache->Release();
}

TEST_F(CacheTwoProcessTest, ItemLoadedHereSurvivesTheOtherPlayersEviction)
{
    Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
    cache->SetPath(S(m_Root));
    // Loading oldest here leaves a lock file that the peer must respect.
    cache->AddLoadedAssetBundle(S(m_Oldest));

    // The peer's limit is what the three items take, and it needs room for more than one.
    const std::int64_t all = 3 * (1000 + 23);
    // The arguments are the root, a limit of 3069 and a need of 1500. Nothing is free, so next's
    // 1023 bytes fall short and newest goes too, while oldest is skipped.
    Peer peer({"evict", m_Root, std::to_string(all), "1500"});
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(0, peer.Wait());
    EXPECT_TRUE(Exists(m_Oldest + "/__data"));
    EXPECT_FALSE(Exists(m_Next));
    EXPECT_FALSE(Exists(m_Newest));

    // A need no eviction can meet deletes nothing in the other process either.
    WriteItem(m_Next, 1000, GenerateCacheTimeStamp());
    // A limit of 0 and a need of a billion bytes: the peer exits with 1 and leaves next in place.
    Peer greedy({"evict", m_Root, "0", "1000000000"});
    ASSERT_TRUE(greedy.Started());
    EXPECT_EQ(1, greedy.Wait());
    EXPECT_TRUE(Exists(m_Next + "/__data"));
    EXPECT_TRUE(cache->RemoveloadedAssetBundle(S(m_Oldest)));
    cache->Release();
}

TEST_F(CacheTwoProcessTest, TemporaryFolderInUseSurvivesTheOtherPlayersSweep)
{
    GetApplicationInfo()->GetApplicationIdentifier();
    GetApplicationInfo()->m_ApplicationIdentifier = "com.plenx.twoprocess";
    const core::string folder = GetCachingManager()->GetTempFolder();
    ASSERT_FALSE(folder.empty());
    // An abandoned folder under Temp, beside the one this process holds.
    WriteFile(CachesRoot() + "/Temp/abandoned/part", "x");

    Peer peer({"cleartemp"});
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(0, peer.Wait());
    EXPECT_TRUE(Exists(folder.c_str()));
    EXPECT_FALSE(Exists(CachesRoot() + "/Temp/abandoned"));
    GetCachingManager()->ReleaseTempFolder(folder);
}
} // namespace
