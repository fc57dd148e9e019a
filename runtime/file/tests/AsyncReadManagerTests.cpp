/*
 * Tests of the asynchronous read manager against real files in a temporary folder; each test
 * starts a fresh manager in SetUp and shuts it down in TearDown. Requests go through
 * AsyncReadRequest with AsyncReadWaitDone, or through SyncReadRequest. IsFileCached shows which
 * files the manager's open-file cache holds. The cases cover ordered reads, failed opens and short
 * reads, eviction of the least recently used of ten open files, and shutdown with a full queue.
 */
#include "runtime/file/AsyncReadManager.h"

#include "runtime/file/AsyncReadManagerThreaded.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class AsyncReadManagerTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_FALSE(m_Root.empty());
        InitializeAsyncReadManager();
        ASSERT_NE(GetAsyncReadManager(), nullptr);
    }
    void TearDown() override
    {
        CleanupAsyncReadManager();
        // Cleanup must clear the global manager. A test that shuts the manager down itself
        // initializes it again before ending.
        EXPECT_EQ(GetAsyncReadManager(), nullptr);
        RuntimeTest::TearDown();
    }
    core::string Path(const std::string& name) const { return core::string((m_Root + "/" + name).c_str()); }
    void WriteFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_Root + "/" + name, std::ios::binary) << text;
    }
    // Reads size bytes at offset with a blocking request; the status it ends with.
    AsyncReadCommand::Status SyncRead(const core::string& path, std::uint64_t offset, std::uint64_t size,
                                      std::string* out = nullptr)
    {
        // The buffer is copied to out whatever the status, so a failed read still shows the bytes
        // that arrived.
        std::string buffer(size, '\0');
        AsyncReadCommand command;
        command.fileName = path;
        command.buffer = buffer.data();
        command.size = size;
        command.offset = offset;
        SyncReadRequest(&command);
        if (out != nullptr)
            *out = buffer;
        return command.status;
    }
    bool IsCached(const core::string& path) const { return GetAsyncReadManager()->IsFileCached(path); }

    plenxtest::TempFolder m_Folder;
    // This is initialized from m_Folder, which is declared first and so already exists.
    const std::string& m_Root = m_Folder.Path();
};

TEST_F(AsyncReadManagerTest, RequestsAreReadOnTheThreadInOrderAndWaitedFor)
{
    std::string content;
    // The content is 4096 bytes cycling through the alphabet, so a block read from the wrong
    // offset shows up as wrong letters.
    for (int i = 0; i < 4096; ++i)
        content += static_cast<char>('a' + i % 26);
    WriteFile("data", content);
    constexpr int kCount = 64;
    std::vector<std::unique_ptr<AsyncReadCommand>> commands;
    std::vector<std::string> buffers(kCount, std::string(64, '\0'));
    for (int i = 0; i < kCount; ++i)
    {
        commands.push_back(std::make_unique<AsyncReadCommand>());
        AsyncReadCommand& command = *commands.back();
        EXPECT_EQ(command.status, AsyncReadCommand::kNotStarted);
        command.fileName = Path("data");
        command.buffer = buffers[i].data();
        command.size = 64;
        // Command i reads bytes i*64 through i*64+63, so the 64 commands together cover the whole
        // file.
        command.offset = static_cast<std::uint64_t>(i) * 64;
        AsyncReadRequest(&command);
    }
    for (int i = 0; i < kCount; ++i)
    {
        AsyncReadWaitDone(commands[i].get());
        EXPECT_EQ(commands[i]->status, AsyncReadCommand::kCompleted);
        EXPECT_EQ(buffers[i], content.substr(static_cast<std::size_t>(i) * 64, 64));
    }
    // Finished and never-requested commands return at once.
    AsyncReadWaitDone(commands[0].get());
    AsyncReadCommand idle;
    AsyncReadWaitDone(&idle);
    EXPECT_EQ(idle.status, AsyncReadCommand::kNotStarted);

    // A finished command may be requested again.
    commands[0]->offset = 4090;
    commands[0]->size = 6;
    AsyncReadRequest(commands[0].get());
    AsyncReadWaitDone(commands[0].get());
    EXPECT_EQ(commands[0]->status, AsyncReadCommand::kCompleted);
    EXPECT_EQ(buffers[0].substr(0, 6), content.substr(4090));
}

TEST_F(AsyncReadManagerTest, FailedOpensAndShortReadsFailTheirCommand)
{
    WriteFile("short", "0123456789");
    EXPECT_LOG(kLogTypeError, "Could not open file ");
    AsyncReadCommand missing;
    missing.fileName = Path("missing");
    char buffer[16];
    missing.buffer = buffer;
    missing.size = 4;
    AsyncReadRequest(&missing);
    AsyncReadWaitDone(&missing);
    EXPECT_EQ(missing.status, AsyncReadCommand::kFailed);
    EXPECT_FALSE(IsCached(Path("missing")));

    std::string out;
    // Offset 5 with size 10 runs past the end of the 10-byte file. The command fails, yet the five
    // bytes that exist were written into the buffer.
    EXPECT_EQ(SyncRead(Path("short"), 5, 10, &out), AsyncReadCommand::kFailed); // past the end
    EXPECT_EQ(out.substr(0, 5), "56789");
    // The failed short read does not keep the file from being read again in full.
    EXPECT_EQ(SyncRead(Path("short"), 0, 10, &out), AsyncReadCommand::kCompleted);
    EXPECT_LOG(kLogTypeError, "Could not open file  for read");
    // An empty path fails with the message that has no name between its two spaces.
    EXPECT_EQ(SyncRead(core::string(), 0, 1), AsyncReadCommand::kFailed);
}

TEST_F(AsyncReadManagerTest, TenFilesStayOpenAndTheLeastRecentlyUsedMakesRoom)
{
    for (int i = 0; i < 11; ++i)
        WriteFile("f" + std::to_string(i), "file " + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SyncRead(Path("f" + std::to_string(i)), 0, 4), AsyncReadCommand::kCompleted);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(IsCached(Path("f" + std::to_string(i))));
    ASSERT_EQ(SyncRead(Path("f10"), 0, 4), AsyncReadCommand::kCompleted);
    // f0 was used least recently, so f10 takes its slot and f1 to f9 stay open.
    EXPECT_FALSE(IsCached(Path("f0")));
    EXPECT_TRUE(IsCached(Path("f1")));
    EXPECT_TRUE(IsCached(Path("f10")));

    // A cached handle is reused: the file reads even after its name is gone. Once closed
    // by force it is opened again, which now fails.
    fs::remove(m_Root + "/f1");
    // Removing the name does not close the cached descriptor, so the read still succeeds.
    EXPECT_EQ(SyncRead(Path("f1"), 0, 6), AsyncReadCommand::kCompleted);
    // Closing a path that is not cached changes nothing.
    AsyncReadForceCloseFile(Path("nothing cached"));
    EXPECT_TRUE(IsCached(Path("f2")));
    AsyncReadForceCloseFile(Path("f1"));
    EXPECT_FALSE(IsCached(Path("f1")));
    EXPECT_LOG(kLogTypeError, "Could not open file ");
    // With the handle closed, the file must be opened by name again, which now fails.
    EXPECT_EQ(SyncRead(Path("f1"), 0, 6), AsyncReadCommand::kFailed);

    // Letter case makes another path.
    WriteFile("Case", "upper");
    WriteFile("case", "lower");
    std::string upper, lower;
    SyncRead(Path("Case"), 0, 5, &upper);
    SyncRead(Path("case"), 0, 5, &lower);
    EXPECT_EQ(upper, "upper");
    EXPECT_EQ(lower, "lower");
    EXPECT_TRUE(IsCached(Path("Case")));
    EXPECT_TRUE(IsCached(Path("case")));
    // ForceCloseAll empties every slot, including both case variants.
    AsyncReadForceCloseAllFiles();
    EXPECT_FALSE(IsCached(Path("case")));
}

TEST_F(AsyncReadManagerTest, CommandsStillQueuedAtShutDownAreFinished)
{
    WriteFile("big", std::string(1 << 20, 'b'));
    constexpr int kCount = 200;
    std::vector<std::unique_ptr<AsyncReadCommand>> commands;
    std::string buffer(1 << 20, '\0');
    for (int i = 0; i < kCount; ++i)
    {
        commands.push_back(std::make_unique<AsyncReadCommand>());
        commands.back()->fileName = Path("big");
        commands.back()->buffer = buffer.data();
        commands.back()->size = buffer.size();
        AsyncReadRequest(commands.back().get());
    }
    // Cleanup while 200 reads of one megabyte are queued must finish every one of them before it
    // returns.
    CleanupAsyncReadManager();
    for (const auto& command : commands)
        EXPECT_EQ(command->status, AsyncReadCommand::kCompleted);
    // A new manager is made so that TearDown has one to clean up.
    InitializeAsyncReadManager();
}
} // namespace
