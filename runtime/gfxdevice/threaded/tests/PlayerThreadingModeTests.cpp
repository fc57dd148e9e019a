// The player program in the threading modes a user picks: batch mode's client without a
// render thread, the render thread of "-force-gfx-mt" (visible among the process's threads)
// and the plain device of "-force-gfx-direct"; each quits with exit code 0 when terminated.
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing file leaves the stream failed and the iterator range empty, so the result is an
    // empty string; the polling loop depends on this before the log exists.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names of the process's threads, as the system shows them (cut to 15 characters).
std::vector<std::string> ThreadNames(pid_t pid)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload makes a process that has already exited give an empty list instead
    // of throwing.
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    {
        std::string name = ReadAll(task.path().string() + "/comm");
        // comm ends with a newline, which is removed before names are compared.
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}

struct PlayerRun
{
    // Stays -1 when the player did not exit normally, for example when it was killed.
    int exitCode = -1;
    std::string log;
    // Stays -1 when the startup marker never appeared in the log.
    int renderThreads = -1; // threads named for the render thread once the device was up
};

class PlayerThreadingModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lays out an application bundle in the temporary folder with the player binary, the
        // written sample game data, a boot.config and the built-in resources.
        m_Bundle = m_Folder.Path("Game.app");
        fs::create_directories(m_Bundle + "/Contents/MacOS");
        m_Player = m_Bundle + "/Contents/MacOS/plenx-player";
        std::error_code error;
        // A hard link avoids copying the binary; if linking fails, for example across file
        // systems, the file is copied instead.
        fs::create_hard_link(PLENX_PLAYER_PATH, m_Player, error);
        if (error)
            fs::copy_file(PLENX_PLAYER_PATH, m_Player);
        const std::string data = m_Bundle + "/Contents/Resources/Data";
        const std::string command = std::string(PLENX_DATAWRITER_PATH) + " '" + PLENX_SAMPLE_GAME + "' '" + data +
                                    "' > '" + m_Folder.Path("writer.txt") + "' 2>&1";
        // On failure the writer's combined output is shown.
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(m_Folder.Path("writer.txt"));
        std::ofstream(data + "/boot.config") << "scripting-runtime-version=latest\n";
        const std::string resources = std::string(PLENX_DATAWRITER_PATH) + " --files-only '" + PLENX_BUILTIN_RESOURCES +
                                      "' '" + m_Bundle + "/Contents/Resources' > '" + m_Folder.Path("writer.txt") +
                                      "' 2>&1";
        ASSERT_EQ(std::system(resources.c_str()), 0) << ReadAll(m_Folder.Path("writer.txt"));
        fs::create_directories(m_Folder.Path("home"));
    }

    // Runs the player until its log shows the engine started and the first frames ran, looks
    // at its threads, then terminates it; a player still running after 20 seconds is killed.
    PlayerRun RunPlayer(std::vector<std::string> arguments)
    {
        PlayerRun run;
        const std::string logPath = m_Folder.Path("Player.log");
        std::error_code removed;
        // Removing an earlier run's log keeps its startup marker from ending this run's wait
        // early; a missing file is not an error.
        fs::remove(logPath, removed);
        // The environment is replaced entirely, and HOME points into the temporary folder so the
        // player's per-user files stay there.
        std::vector<std::string> environment = {"HOME=" + m_Folder.Path("home"), "PLENX_LOG_FILE=" + logPath,
                                                "PATH=/usr/bin:/bin", "LANG=C"};
        // argv holds pointers into arguments and m_Player, which must stay alive until posix_spawn
        // returns; arguments is taken by value so data() gives writable buffers.
        std::vector<char*> argv{m_Player.data()};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output goes to console.txt, and standard error is duplicated onto it.
        posix_spawn_file_actions_addopen(&actions, 1, m_Folder.Path("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, m_Player.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            ADD_FAILURE() << "the player could not be started";
            return run;
        }
        const auto start = std::chrono::steady_clock::now();
        bool signalled = false;
        int status = 0;
        for (;;)
        {
            // Polls without blocking, so the loop can also read the log and check the deadline.
            if (waitpid(child, &status, WNOHANG) == child)
                break;
            // The first scene's load is logged after the device started.
            if (!signalled && ReadAll(logPath).find("UnloadTime: ") != std::string::npos)
            {
                run.renderThreads = 0;
                for (const std::string& name : ThreadNames(child))
                    if (name == "PlenxGfxDeviceW")
                        ++run.renderThreads;
                kill(child, SIGTERM);
                signalled = true;
            }
            // After 20 seconds the player is killed and reaped, so it never outlives the test.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the player hung";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Only a normal exit gives an exit code; a death by signal leaves -1, and the test then
        // fails.
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        run.log = ReadAll(logPath) + ReadAll(m_Folder.Path("console.txt"));
        return run;
    }

    plenxtest::TempFolder m_Folder;
    std::string m_Bundle;
    std::string m_Player;
};

TEST_F(PlayerThreadingModeTest, EachThreadingModeRunsTheSampleGameAndQuitsOnTermination)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // A null line means the log must contain no client creation at all.
        const char* clientLine; // null: none
        int renderThreads;
    };
    const Case cases[] = {
        {{"-batchmode", "-nographics"}, "GfxDevice: creating device client; threaded=0\n", 0},
        {{"-batchmode", "-nographics", "-force-gfx-mt"}, "GfxDevice: creating device client; threaded=1\n", 1},
        {{"-batchmode", "-nographics", "-force-gfx-direct"}, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        const PlayerRun run = RunPlayer(c.arguments);
        // The last argument is different in each case, so it is enough to label a failure.
        const std::string label = c.arguments.back();
        EXPECT_EQ(run.exitCode, 0) << label << "\n" << run.log;
        if (c.clientLine != nullptr)
            EXPECT_NE(run.log.find(c.clientLine), std::string::npos) << label << "\n" << run.log;
        else
            EXPECT_EQ(run.log.find("creating device client"), std::string::npos) << label << "\n" << run.log;
        EXPECT_EQ(run.renderThreads, c.renderThreads) << label;
    }
}
} // namespace
