// The console decision redirects the process's standard streams and holds for the rest of
// the run, so each case runs in a child process; the parent inspects the files it left.
#include "runtime/logging/LogAssert.h"

#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output of the child goes to this file, standard error stays for the parent.
void RedirectStdoutTo(const fs::path& path)
{
    // Truncated, so each child starts with an empty file; the parent reads it after the child
    // exits.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Replaces descriptor 1 itself, so printf and anything else writing to standard output lands
    // in the file.
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

// The strings and the pointer array are static, so the argv handed to SetupArgv stays valid after
// return. "player" is inserted as argv[0].
void SetArgs(std::vector<std::string> args)
{
    static std::vector<std::string> s_Strings;
    static std::vector<const char*> s_Argv;
    s_Strings = std::move(args);
    s_Strings.insert(s_Strings.begin(), "player");
    s_Argv.clear();
    for (const std::string& s : s_Strings)
        s_Argv.push_back(s.c_str());
    SetupArgv(static_cast<int>(s_Argv.size()), s_Argv.data());
}

// The file system's folder maker, faked on the disk: true when the folder stands afterwards.
bool MakeFolder(const core::string& path)
{
    // The error_code overloads throw nothing, so a failure shows only as a false result.
    std::error_code error;
    fs::create_directories(path.c_str(), error);
    return fs::is_directory(path.c_str(), error);
}

// The player settings, faked: loaded from now on, with this choice of the player log.
bool g_UsePlayerLog = true;
// Returning true reports the settings as loaded; the choice itself comes from g_UsePlayerLog.
bool LoadedSettingsChoice(bool& usePlayerLog)
{
    usePlayerLog = g_UsePlayerLog;
    return true;
}
void LoadPlayerSettings(bool usePlayerLog = true)
{
    g_UsePlayerLog = usePlayerLog;
    // Installing the query is what lets the console make its decision. Before it, output stays on
    // standard output.
    SetPlayerLogChoiceQuery(LoadedSettingsChoice);
}

class ConsoleTest : public ::testing::Test
{
protected:
    // The console makes the player log's folder through the file system's folder maker.
    void SetUp() override
    {
        SetLogFolderCreator(MakeFolder);
        char pattern[] = "/tmp/plenx-console-XXXXXX";
        // Each test gets a fresh temporary folder, and HOME and every log path the children use
        // lie below it.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override
    {
        // Clearing both hooks means the next test starts with no settings loaded and no folder
        // maker.
        fs::remove_all(m_Dir);
        SetLogFolderCreator(nullptr);
        SetPlayerLogChoiceQuery(nullptr);
    }

    // Where the player log is expected under the HOME the children set.
    fs::path LogsFolder() const { return m_Dir / "home" / "Library" / "Logs" / "Plenx"; }

    fs::path m_Dir;
};

using ::testing::ExitedWithCode;

TEST_F(ConsoleTest, PlayerLogUnderHomeReceivesConsoleAndStandardStreams)
{
    const fs::path home = m_Dir / "home";
    // The log of an earlier run, longer than this one's: the player log starts empty.
    fs::create_directories(LogsFolder());
    // An earlier log of 501 bytes: the check below only passes if the player log is truncated on
    // open rather than overwritten in place.
    std::ofstream(LogsFolder() / "Player.log") << std::string(500, 'x') << "\n";
    // Runs in a child, which exits with 0 only when OpenConsole no longer returns stdout. The
    // empty pattern accepts any standard error output.
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            unsetenv("PLENX_LOG_FILE");
            printf_console("before the settings load\n"); // standard output, nothing decided
            LoadPlayerSettings();
            printf_console("console line\n");
            std::printf("plain stdout\n");
            std::fflush(stdout);
            std::fprintf(stderr, "plain stderr\n");
            std::exit(OpenConsole() == stdout ? 2 : 0);
        },
        ExitedWithCode(0), "");
    const std::string log = ReadFile(LogsFolder() / "Player.log");
    // The line written before the settings load is absent, and the console line and both standard
    // streams follow in the order written.
    EXPECT_EQ(log, "console line\nplain stdout\nplain stderr\n");
}

TEST_F(ConsoleTest, LogFileVariableNamesTheLogButTheFolderIsStillCreated)
{
    const fs::path home = m_Dir / "home";
    const fs::path custom = m_Dir / "custom.log";
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("PLENX_LOG_FILE", custom.c_str(), 1);
            LoadPlayerSettings();
            printf_console("to the custom log\n");
            std::exit(std::strcmp(GetConsoleLogPath(), custom.c_str()) == 0 ? 0 : 3);
        },
        ExitedWithCode(0), "");
    // The player log's folder is created even though the log itself goes to the file the variable
    // names.
    EXPECT_TRUE(fs::is_directory(LogsFolder()));
    EXPECT_FALSE(fs::exists(LogsFolder() / "Player.log"));
    EXPECT_EQ(ReadFile(custom), "to the custom log\n");

    // An empty variable is ignored.
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("PLENX_LOG_FILE", "", 1);
            LoadPlayerSettings();
            printf_console("to the player log\n");
            std::exit(0);
        },
        ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(LogsFolder() / "Player.log"), "to the player log\n");
}

TEST_F(ConsoleTest, WithoutThePlayerLogOutputStaysOnStandardOutput)
{
    const fs::path home = m_Dir / "home";
    const fs::path out = m_Dir / "stdout.txt";
    EXPECT_EXIT(
        {
            RedirectStdoutTo(out);
            setenv("HOME", home.c_str(), 1);
            LoadPlayerSettings(false);
            printf_console("on stdout\n");
            std::exit(OpenConsole() == stdout && !IsConsoleLogPathSet() ? 0 : 4);
        },
        ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(out), "on stdout\n");
    // Without the player log, the folder maker is never asked: not even Library appears under
    // home.
    EXPECT_FALSE(fs::exists(m_Dir / "home" / "Library"));
}

// With an empty HOME no log path can be formed. OpenConsole returns null and the line is dropped.
TEST_F(ConsoleTest, AnEmptyHomeLosesMessagesUntilALogCanBeOpened)
{
    EXPECT_EXIT(
        {
            setenv("HOME", "", 1);
            LoadPlayerSettings();
            printf_console("lost\n");
            std::exit(OpenConsole() == nullptr ? 0 : 5);
        },
        ExitedWithCode(0), "");
}

TEST_F(ConsoleTest, LogfileOptionWritesToTheNamedFileWithoutRedirecting)
{
    const fs::path file = m_Dir / "named.log";
    const fs::path out = m_Dir / "stdout.txt";
    EXPECT_EXIT(
        {
            RedirectStdoutTo(out);
            LogOutputToSpecificFile(file.c_str());
            printf_console("to the named file\n");
            std::printf("still stdout\n");
            std::fflush(stdout);
            LoadPlayerSettings(); // loading the settings later changes nothing
            printf_console("still named\n");
            std::exit(0);
        },
        ExitedWithCode(0), "");
    // Both console lines go to the named file, including the one after the settings load.
    EXPECT_EQ(ReadFile(file), "to the named file\nstill named\n");
    // Unlike with the player log, plain printf output is not redirected into the named file.
    EXPECT_EQ(ReadFile(out), "still stdout\n");
}

TEST_F(ConsoleTest, LogfileDashOrNothingMeansStandardOutput)
{
    const fs::path out = m_Dir / "stdout.txt";
    // Runs once each for "-", an empty string and null, each in its own child.
    for (const char* value : {"-", "", static_cast<const char*>(nullptr)})
    {
        EXPECT_EXIT(
            {
                RedirectStdoutTo(out);
                setenv("HOME", (m_Dir / "home").c_str(), 1);
                LogOutputToSpecificFile(value);
                LoadPlayerSettings();
                printf_console("decided\n");
                std::exit(0);
            },
            ExitedWithCode(0), "");
        EXPECT_EQ(ReadFile(out), "decided\n");
        // The choice is standard output, so the player log is never made and home is never
        // created.
        EXPECT_FALSE(fs::exists(m_Dir / "home"));
    }
}

TEST_F(ConsoleTest, UnopenableLogfileFallsBackToTheLazyChoice)
{
    const fs::path out = m_Dir / "stdout.txt";
    const fs::path missing = m_Dir / "no" / "such" / "folder" / "x.log";
    EXPECT_EXIT(
        {
            RedirectStdoutTo(out);
            setenv("HOME", (m_Dir / "home").c_str(), 1);
            unsetenv("PLENX_LOG_FILE");
            LogOutputToSpecificFile(missing.c_str());
            printf_console("before settings\n");
            LoadPlayerSettings();
            printf_console("player log\n");
            std::exit(0);
        },
        ExitedWithCode(0), "");
    // Only the line written before the settings load reached standard output, because the named
    // file could not be opened.
    EXPECT_EQ(ReadFile(out), "before settings\n");
    // Once the settings loaded, output moved to the player log.
    EXPECT_EQ(ReadFile(LogsFolder() / "Player.log"), "player log\n");
}

TEST_F(ConsoleTest, CleanedLogReceivesUndecoratedReports)
{
    // The nested folders on the way to the cleaned log do not exist yet.
    const fs::path cleaned = m_Dir / "sub" / "dir" / "cleaned.txt";
    EXPECT_EXIT(
        {
            SetArgs({"-cleanedLogFile", cleaned.string()});
            if (!TrySetupCleanedLogFile())
                std::exit(127);
            LogString("a message");
            DebugStringToFile("with a number", 2, "F.cpp", 1, kLogFlagError);
            std::exit(0);
        },
        ExitedWithCode(0), "");
    // Each cleaned entry is undecorated and ends in an empty line; the error number is kept, file
    // and line are dropped.
    EXPECT_EQ(ReadFile(cleaned), "a message\n\nwith a number (Error: 2)\n\n");
}

TEST_F(ConsoleTest, CleanedLogThatCannotBeOpenedEndsTheProcessWith127)
{
    const fs::path blocker = m_Dir / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const std::string path = (blocker / "cleaned.txt").string();
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            SetArgs({"-cleanedLogFile", path});
            if (!TrySetupCleanedLogFile())
                std::exit(127);
            std::exit(0);
        },
        ExitedWithCode(127), "Unable to open log " + path + "\n");
    // When another option follows the flag, the path is empty, so the message ends right after
    // "log ".
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            SetArgs({"-cleanedLogFile", "-batchmode"});
            if (!TrySetupCleanedLogFile())
                std::exit(127);
            std::exit(0);
        },
        ExitedWithCode(127), "Unable to open log \n");
}
} // namespace
