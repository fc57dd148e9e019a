#pragma once
// Shared set-up of the download-cache tests: the runtime started, a private home folder
// (HOME points into a fresh temporary folder for the test's lifetime) and helpers that
// write item folders the way a finished download leaves them.

#include "runtime/assetbundles/Cache.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cachetest
{
// A fresh temporary folder that HOME points to between Enter and Leave.
class PrivateHome : public plenxtest::TempFolder
{
public:
    void Enter()
    {
        const char* home = std::getenv("HOME");
        m_HadHome = home != nullptr;
        if (m_HadHome)
            m_OldHome = home;
        setenv("HOME", Path().c_str(), 1);
    }
    void Leave()
    {
        if (m_HadHome)
            setenv("HOME", m_OldHome.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string m_OldHome;
    bool m_HadHome = false;
};

class CacheTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Home.Path().empty());
        m_Home.Enter();
        RuntimeTest::SetUp();
    }
    void TearDown() override
    {
        RuntimeTest::TearDown();
        m_Home.Leave();
    }

    std::string CachesRoot() const { return m_Home.Path("Library/Caches"); }
    std::string Home() const { return m_Home.Path(); }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An asset-bundle item: "__data" of the given size and an item info file with the time.
    static void WriteItem(const std::string& folder, std::size_t size, long long time)
    {
        WriteFile(folder + "/__data", std::string(size, 'x'));
        WriteFile(folder + "/__info", "-1\n" + std::to_string(time) + "\n1\n__data\n");
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static core::string S(const std::string& text) { return core::string(text.c_str()); }

    // Waits for the cache's index scan (threads end in milliseconds here).
    static void WaitReady(const Cache& cache)
    {
        for (int i = 0; i < 5000 && !cache.IsReady(); ++i)
            usleep(1000);
        ASSERT_TRUE(cache.IsReady());
    }

private:
    PrivateHome m_Home;
};
} // namespace cachetest
