// The player program as a user starts it: in a child process, from a bundle whose data
// folder the data writer built, with its console and player log read back.
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Xlib last: its macros (None, Bool) would break headers included after it.
#include "platformdependent/osx/tests/WindowPixels.h"
#include "runtime/testing/WindowManagerProcess.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#if PLENX_HAVE_XTEST
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

extern char** environ;

namespace
{
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct PlayerRun
{
    int exitCode = -1; // -1: ended by a signal or never started
    std::string console;
    std::string log;
};

class PlayerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests walk and query windows that the player makes and destroys meanwhile; a
        // query that meets a window just gone must not end this process through Xlib's
        // default error handler (it exits), which would leave the player running unwatched.
        m_PreviousXErrorHandler = XSetErrorHandler(plenxtest::IgnoreXError);
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Bundle = m_Folder.Path("Game.app");
        fs::create_directories(m_Bundle + "/Contents/MacOS");
        m_Player = m_Bundle + "/Contents/MacOS/plenx-player";
        // A link keeps the program's own path (the bundle is found from it) without a copy.
        std::error_code error;
        fs::create_hard_link(PLENX_PLAYER_PATH, m_Player, error);
        if (error)
            fs::copy_file(PLENX_PLAYER_PATH, m_Player);
        m_Data = m_Bundle + "/Contents/Resources/Data";
        fs::create_directories(m_Folder.Path("home"));
    }

    // The sample game; each edit replaces the first occurrence of its text in the description.
    void WriteSampleGame(const std::vector<std::pair<std::string, std::string>>& edits = {})
    {
        std::string description = PLENX_SAMPLE_GAME;
        if (!edits.empty())
        {
            std::string text = ReadAll(description);
            for (const auto& [from, to] : edits)
            {
                const std::size_t at = text.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), to);
            }
            // The copy names the sample's shader descriptions where they are.
            const std::string relative = "source = \"shaders/";
            const std::string samples = fs::path(PLENX_SAMPLE_GAME).parent_path().string();
            for (std::size_t at = text.find(relative); at != std::string::npos; at = text.find(relative, at + 1))
                text.replace(at, relative.size(), "source = \"" + samples + "/shaders/");
            description = m_Folder.Path("sample-game.txt");
            std::ofstream(description) << text;
        }
        const std::string command = std::string(PLENX_DATAWRITER_PATH) + " '" + description + "' '" + m_Data +
                                    "' > '" + m_Folder.Path("writer.txt") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(m_Folder.Path("writer.txt"));
        std::ofstream(m_Data + "/boot.config") << "scripting-runtime-version=latest\n";
        const std::string resources = std::string(PLENX_DATAWRITER_PATH) + " --files-only '" + PLENX_BUILTIN_RESOURCES +
                                      "' '" + m_Bundle + "/Contents/Resources' > '" + m_Folder.Path("writer.txt") +
                                      "' 2>&1";
        ASSERT_EQ(std::system(resources.c_str()), 0) << ReadAll(m_Folder.Path("writer.txt"));
    }

    // Runs the player with these arguments; signal (0: none) is sent delay after the player
    // logged its engine start (a signal before that, on a slow or loaded machine, would find
    // the process still loading its libraries and end it by default), and a player still
    // running after 20 seconds is killed and reported as hung. With a display the player
    // gets DISPLAY; while is called once the player started, before the delay.
    PlayerRun Run(const std::vector<std::string>& arguments, int signal = 0,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                  const std::string& display = std::string(), const std::function<void()>& whileRunning = {})
    {
        PlayerRun run;
        const std::string consolePath = m_Folder.Path("console.txt");
        const std::string logPath = m_Folder.Path("Player.log");
        std::vector<std::string> environment = {"HOME=" + m_Folder.Path("home"), "PLENX_LOG_FILE=" + logPath,
                                                "PATH=/usr/bin:/bin", "LANG=C"};
        if (!display.empty())
            environment.push_back("DISPLAY=" + display);
        environment.insert(environment.end(), m_ExtraEnvironment.begin(), m_ExtraEnvironment.end());
        std::vector<char*> argv{m_Player.data()};
        std::vector<std::string> owned(arguments);
        for (std::string& argument : owned)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // A previous run's log must not count as this one's start.
        std::error_code removed;
        fs::remove(logPath, removed);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, m_Player.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            ADD_FAILURE() << "the player could not be started";
            return run;
        }

        m_Child = child;
        if (whileRunning)
            whileRunning();
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> started;
        bool signalled = signal == 0;
        int status = 0;
        for (;;)
        {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                break;
            const auto now = std::chrono::steady_clock::now();
            const auto elapsed = now - start;
            if (!signalled && !started && ReadAll(logPath).find(kEngineStartLine) != std::string::npos)
                started = now;
            if (!signalled && started && now - *started >= delay)
            {
                kill(child, signal);
                signalled = true;
            }
            if (elapsed > std::chrono::seconds(20))
            {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the player hung";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        m_Child = -1;
        run.console = ReadAll(consolePath);
        run.log = ReadAll(logPath);
        return run;
    }

    static constexpr const char* kEngineStartLine = "Initialize engine version: ";

    void TearDown() override { XSetErrorHandler(m_PreviousXErrorHandler); }

    XErrorHandler m_PreviousXErrorHandler = nullptr;
    // The running player, while Run's whileRunning runs.
    pid_t m_Child = -1;
    plenxtest::TempFolder m_Folder;
    // Variables the player gets besides its own ("NAME=value").
    std::vector<std::string> m_ExtraEnvironment;
    std::string m_Bundle;
    std::string m_Player;
    std::string m_Data;
};

const std::vector<std::string> kBatchArguments = {"-batchmode", "-nographics", "-force-gfx-direct"};

TEST_F(PlayerProcessTest, AGameRunsInBatchModeUntilTerminatedAndQuitsWithExitCodeZero)
{
    WriteSampleGame();
    // SIGTERM (a time limit, a supervisor) and SIGINT (Ctrl-C) are both the terminate
    // request, which quits through the normal path.
    std::vector<std::string> arguments = kBatchArguments;
    arguments.insert(arguments.end(), {"-automation-web", "http://127.0.0.1:9/"});
    for (int signal : {SIGTERM, SIGINT})
    {
        const PlayerRun run = Run(arguments, signal, std::chrono::milliseconds(700));
        EXPECT_EQ(run.exitCode, 0) << "signal " << signal << "\n" << run.console << run.log;
        EXPECT_NE(run.log.find("Forcing GfxDevice: Null\n"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("NullGfxDevice:\n"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("Initialize engine version: "), std::string::npos) << run.log;
        // The first scene's load replaced the empty world: its unload line comes from there.
        EXPECT_NE(run.log.find("UnloadTime: "), std::string::npos) << run.log;
        EXPECT_EQ(run.console.find("no boot config"), std::string::npos) << run.console;
    }
    // The quit wrote the preferences: the automation option's value is among them.
    const std::string preferences = ReadAll(m_Folder.Path("home/Library/Preferences/plenx.plenx-player.plist"));
    EXPECT_NE(preferences.find("<key>automation.fake-web-address</key>\n\t<string>http://127.0.0.1:9/</string>"),
              std::string::npos)
        << preferences;
}

// Batch mode with graphics: the OpenGL device on the surfaceless platform, drawing into an
// off-screen buffer, in each threading mode (batch mode's own is the client without a
// render thread).
TEST_F(PlayerProcessTest, ABatchModeGameWithGraphicsRunsTheOpenGLDeviceInEveryThreadingMode)
{
    WriteSampleGame();
    const struct
    {
        const char* option;
        const char* clientLine; // nullptr: no client
    } cases[] = {
        {"-force-gfx-direct", nullptr},
        {nullptr, "GfxDevice: creating device client; threaded=0\n"},
        {"-force-gfx-mt", "GfxDevice: creating device client; threaded=1\n"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"-batchmode"};
        if (c.option != nullptr)
            arguments.push_back(c.option);
        const PlayerRun run = Run(arguments, SIGTERM, std::chrono::milliseconds(500));
        const std::string output = run.console + run.log;
        const std::string mode = c.option != nullptr ? c.option : "default";
        EXPECT_EQ(run.exitCode, 0) << mode << "\n" << output;
        EXPECT_NE(output.find("OPENGL LOG: Creating OpenGL 4.5 graphics device ; Context level  <OpenGL 4.1> ; Context "
                              "handle "),
                  std::string::npos)
            << mode << "\n" << output;
        EXPECT_NE(output.find("Renderer: "), std::string::npos) << mode;
        EXPECT_NE(output.find("GLES:     0\n"), std::string::npos) << mode;
        EXPECT_NE(output.find("UnloadTime: "), std::string::npos) << mode << ": the first scene loaded";
        if (c.clientLine != nullptr)
            EXPECT_NE(output.find(c.clientLine), std::string::npos) << mode << "\n" << output;
        else
            EXPECT_EQ(output.find("creating device client"), std::string::npos) << mode;
    }
}

TEST_F(PlayerProcessTest, StartUpFailuresPrintTheirLineAndEndWithTheirExitCode)
{
    // Without a data folder first, then with a game for the option faults.
    PlayerRun run = Run(kBatchArguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Failed to locate data folder\n"), std::string::npos) << run.console;

    // A folder that qualifies by its archive alone, which is no archive: no global managers.
    fs::create_directories(m_Bundle + "/Contents/Data");
    std::ofstream(m_Bundle + "/Contents/Data/data.plenx3d") << "not an archive";
    run = Run(kBatchArguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE((run.console + run.log)
                  .find("No GlobalGameManagers file was found at " + m_Bundle + "/Contents/Data, quitting player!\n"),
              std::string::npos)
        << run.console << run.log;
    EXPECT_NE(run.console.find("Failed to initialize engine\n"), std::string::npos) << run.console;
    fs::remove_all(m_Bundle + "/Contents/Data");

    WriteSampleGame();
    run = Run({"-nographics"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Bad command line arguments: -nographics requires -batchmode\n"), std::string::npos)
        << run.console;

    run = Run({"-batchmode", "-nographics", "-cleanedLogFile", "/proc/no-such-folder/cleaned.log"});
    EXPECT_EQ(run.exitCode, 127);
    EXPECT_NE(run.console.find("Unable to open log /proc/no-such-folder/cleaned.log\n"), std::string::npos)
        << run.console;
}

TEST_F(PlayerProcessTest, ACorruptGlobalManagersFileEndsTheStartWithItsMessage)
{
    WriteSampleGame();
    const std::string managers = m_Data + "/globalgamemanagers";
    const std::string bytes = ReadAll(managers);
    ASSERT_GT(bytes.size(), 256u);
    std::string garbledHeader = bytes;
    for (std::size_t i = 0; i < 16; ++i)
        garbledHeader[i] = static_cast<char>(0xFF);
    const struct
    {
        const char* what;
        std::string content;
    } cases[] = {
        {"truncated header", bytes.substr(0, 40)},
        {"truncated objects", bytes.substr(0, 200)},
        {"header claiming more than the file holds", garbledHeader},
        {"garbage", std::string(4096, '\x7f')},
    };
    for (const auto& c : cases)
    {
        std::ofstream(managers, std::ios::binary | std::ios::trunc) << c.content;
        const PlayerRun run = Run(kBatchArguments);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.console << run.log;
        EXPECT_NE((run.console + run.log).find("PlayerInitEngineNoGraphics settings: "), std::string::npos)
            << c.what << "\n" << run.console << run.log;
        EXPECT_NE(run.console.find("Failed to initialize engine\n"), std::string::npos) << c.what << "\n" << run.console;
    }
}

TEST_F(PlayerProcessTest, WithoutBootConfigTheCommandLineAloneConfiguresAndTheGameStillRuns)
{
    WriteSampleGame();
    fs::remove(m_Data + "/boot.config");
    // A key the engine start reads from the boot configuration, given on the command line
    // only: its prompt shows (and, without a terminal, is answered at once).
    std::vector<std::string> arguments = kBatchArguments;
    arguments.insert(arguments.end(), {"-wait-for-native-debugger", "1"});
    const PlayerRun run = Run(arguments, SIGTERM, std::chrono::milliseconds(500));
    EXPECT_EQ(run.exitCode, 0) << run.console << run.log;
    EXPECT_NE((run.console + run.log).find("no boot config - using default values"), std::string::npos)
        << run.console << run.log;
    EXPECT_NE((run.console + run.log).find("You can attach a native debugger now if you want"), std::string::npos)
        << run.console << run.log;
}

// The first window at any depth below the parent that matches, or 0 (a window manager puts
// each client window into a frame of its own, so the player's window is not a root child).
Window FindWindowWhere(Display* display, Window parent, const std::function<bool(Window)>& matches)
{
    if (matches(parent))
        return parent;
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = FindWindowWhere(display, children[i], matches);
    if (children != nullptr)
        XFree(children);
    return found;
}

// The window of that name at any depth below the parent, or 0.
Window FindWindowNamed(Display* display, Window parent, const char* name)
{
    return FindWindowWhere(display, parent, [&](Window window) {
        char* title = nullptr;
        if (XFetchName(display, window, &title) == 0 || title == nullptr)
            return false;
        const bool match = std::string(title) == name;
        XFree(title);
        return match;
    });
}

// A dialog window of the toolkit's at any depth below the root, or 0.
Window FindDialogWindow(Display* display, Window parent)
{
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    return FindWindowWhere(display, parent, [&](Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, windowType, 0, 8, False, XA_ATOM, &type, &format, &items, &after,
                               &data) != Success ||
            data == nullptr)
            return false;
        bool dialog = false;
        for (unsigned long i = 0; i < items && format == 32; ++i)
            dialog = dialog || reinterpret_cast<const Atom*>(data)[i] == dialogType;
        XFree(data);
        return dialog;
    });
}

// How many colours a window shows (up to 16): one for a window nothing was drawn into.
int CountColours(Display* display, Window window, int width, int height)
{
    XErrorHandler previous = XSetErrorHandler(plenxtest::IgnoreXError);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image == nullptr)
        return 0;
    std::vector<unsigned long> colours;
    for (int y = 0; y < height && colours.size() < 16; y += 2)
        for (int x = 0; x < width && colours.size() < 16; x += 2)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            if (std::find(colours.begin(), colours.end(), pixel) == colours.end())
                colours.push_back(pixel);
        }
    XDestroyImage(image);
    return static_cast<int>(colours.size());
}

// Asks the window manager to put the window into full screen or take it out, as its
// keyboard shortcut or a pager would.
void RequestWindowManagerFullScreen(Display* display, Window window, bool fullscreen)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullscreen ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// What a user sees of the player's window: its size and what it shows in a few places.
struct WindowSight
{
    int width = 0;
    int height = 0;
    bool viewable = false;
    plenxtest::WindowPixel centre;
    plenxtest::WindowPixel corner; // 5 pixels in from the bottom right
};

WindowSight Look(Display* display, Window window)
{
    WindowSight sight;
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0)
        return sight;
    sight.width = attributes.width;
    sight.height = attributes.height;
    sight.viewable = attributes.map_state == IsViewable;
    if (sight.viewable && sight.width > 10 && sight.height > 10)
    {
        sight.centre = plenxtest::ReadWindowPixel(display, window, sight.width / 2, sight.height / 2);
        sight.corner = plenxtest::ReadWindowPixel(display, window, sight.width - 5, sight.height - 5);
    }
    return sight;
}

// Waits up to 5 seconds for what the window shows to satisfy the condition; the last look.
WindowSight WaitFor(Display* display, Window window, const std::function<bool(const WindowSight&)>& condition)
{
    WindowSight sight;
    for (int i = 0; i < 500; ++i)
    {
        sight = Look(display, window);
        if (condition(sight))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sight;
}

TEST_F(PlayerProcessTest, AWindowedGameDrawsInItsWindowResizesGoesFullScreenAndBackAndQuitsOnTerminate)
{
    plenxtest::XvfbServer server("1920x1080x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";

    plenxtest::WindowManagerProcess windowManager(server.Display());
    if (!windowManager.Running())
        GTEST_SKIP() << "openbox is not installed or did not start";

    // The real sample game, whose build asks for OpenGL core, with a window the user may
    // resize (the window manager keeps a fixed-size window at its size).
    WriteSampleGame({{"runInBackground = true", "runInBackground = true\n  resizableWindow = true"}});
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    const int clearR = plenxtest::ClearChannel(kCamerasStandInClearColor[0]);
    const int clearG = plenxtest::ClearChannel(kCamerasStandInClearColor[1]);
    const int clearB = plenxtest::ClearChannel(kCamerasStandInClearColor[2]);
    const auto shows = [&](const plenxtest::WindowPixel& pixel) { return pixel.Near(clearR, clearG, clearB); };
    const auto drawnAt = [&](int width, int height) {
        return [&, width, height](const WindowSight& sight) {
            return sight.viewable && sight.width == width && sight.height == height && shows(sight.centre) &&
                   shows(sight.corner);
        };
    };
    WindowSight first;
    WindowSight resized;
    WindowSight fullScreen;
    WindowSight windowed;
    std::string instanceName;
    std::string className;
    long windowPid = 0;
    pid_t playerPid = -1;
    // The default threading mode, as a user starts the game.
    const PlayerRun run = Run({}, SIGTERM, std::chrono::milliseconds(500), server.Display(), [&] {
        Window window = 0;
        for (int i = 0; i < 1000 && window == 0; ++i)
        {
            window = FindWindowNamed(display, DefaultRootWindow(display), "Sample Game");
            if (window == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // What task bars group and identify the window by.
        playerPid = m_Child;
        XClassHint hint{};
        if (window != 0 && XGetClassHint(display, window, &hint) != 0)
        {
            instanceName = hint.res_name != nullptr ? hint.res_name : "";
            className = hint.res_class != nullptr ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (window != 0 &&
            XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &items, &after, &data) == Success &&
            data != nullptr)
        {
            if (format == 32 && items == 1)
                windowPid = *reinterpret_cast<const long*>(data);
            XFree(data);
        }
        // The settings' default size, filled with the frames the device clears.
        first = WaitFor(display, window, drawnAt(1280, 720));
        if (!drawnAt(1280, 720)(first))
            return;
        // A resize from outside (as a user's drag) becomes the resolution the next frame
        // applies; the frames after it fill the new size.
        XResizeWindow(display, window, 800, 600);
        XSync(display, False);
        resized = WaitFor(display, window, drawnAt(800, 600));
        if (!drawnAt(800, 600)(resized))
            return;
        // Full screen through the window manager: the screen's size, drawn to its corner.
        RequestWindowManagerFullScreen(display, window, true);
        fullScreen = WaitFor(display, window, drawnAt(1920, 1080));
        // And back to a window, which the frames fill again.
        RequestWindowManagerFullScreen(display, window, false);
        windowed = WaitFor(display, window, [&](const WindowSight& sight) {
            return sight.viewable && sight.width < 1920 && sight.height < 1080 && shows(sight.centre) &&
                   shows(sight.corner);
        });
    });
    XCloseDisplay(display);
    EXPECT_EQ(run.exitCode, 0) << run.console << run.log;
    const auto describe = [](const WindowSight& sight) {
        return std::to_string(sight.width) + "x" + std::to_string(sight.height) + (sight.viewable ? " shown" : " hidden") +
               ", centre (" + std::to_string(sight.centre.r) + ", " + std::to_string(sight.centre.g) + ", " +
               std::to_string(sight.centre.b) + "), corner (" + std::to_string(sight.corner.r) + ", " +
               std::to_string(sight.corner.g) + ", " + std::to_string(sight.corner.b) + ")";
    };
    EXPECT_TRUE(drawnAt(1280, 720)(first)) << describe(first) << "\n" << run.console << run.log;
    EXPECT_EQ(instanceName, "plenx-player");
    EXPECT_EQ(className, "Game"); // the bundle "Game.app", whose Info.plist names none
    EXPECT_EQ(windowPid, static_cast<long>(playerPid));
    EXPECT_TRUE(drawnAt(800, 600)(resized)) << describe(resized);
    EXPECT_NE((run.console + run.log)
                  .find("OPENGL LOG: Creating OpenGL 4.5 graphics device ; Context level  <OpenGL 4.1> ; Context handle "),
              std::string::npos)
        << run.console << run.log;
    EXPECT_TRUE(drawnAt(1920, 1080)(fullScreen)) << describe(fullScreen);
    EXPECT_TRUE(windowed.viewable && windowed.width < 1920 && shows(windowed.centre) && shows(windowed.corner))
        << describe(windowed);
    // The last mode is stored: windowed again.
    const std::string preferences = ReadAll(m_Folder.Path("home/Library/Preferences/plenx.plenx-player.plist"));
    EXPECT_NE(preferences.find("<key>Screenmanager Is Fullscreen mode</key>\n\t<integer>0</integer>"), std::string::npos)
        << preferences;
}

// The window shows the frames' clear in the threading modes a user can force as well.
TEST_F(PlayerProcessTest, AWindowedGameShowsItsFramesInEveryThreadingMode)
{
    plenxtest::XvfbServer server("1280x1024x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    WriteSampleGame();
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    const int clearR = plenxtest::ClearChannel(kCamerasStandInClearColor[0]);
    const int clearG = plenxtest::ClearChannel(kCamerasStandInClearColor[1]);
    const int clearB = plenxtest::ClearChannel(kCamerasStandInClearColor[2]);
    for (const char* option : {"-force-gfx-direct", "-force-gfx-st", "-force-gfx-mt"})
    {
        WindowSight sight;
        const PlayerRun run = Run({option}, SIGTERM, std::chrono::milliseconds(200), server.Display(), [&] {
            Window window = 0;
            for (int i = 0; i < 1000 && window == 0; ++i)
            {
                window = FindWindowNamed(display, DefaultRootWindow(display), "Sample Game");
                if (window == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            sight = WaitFor(display, window, [&](const WindowSight& s) {
                return s.viewable && s.centre.Near(clearR, clearG, clearB) && s.corner.Near(clearR, clearG, clearB);
            });
        });
        EXPECT_EQ(run.exitCode, 0) << option << "\n" << run.console << run.log;
        EXPECT_TRUE(sight.viewable && sight.centre.Near(clearR, clearG, clearB) && sight.corner.Near(clearR, clearG, clearB))
            << option << ": centre (" << sight.centre.r << ", " << sight.centre.g << ", " << sight.centre.b << ")\n"
            << run.console << run.log;
    }
    XCloseDisplay(display);
}

TEST_F(PlayerProcessTest, AWindowedStartWithoutAnyCoreContextEndsWithItsMessage)
{
    plenxtest::XvfbServer server("640x480x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    WriteSampleGame();
    // Mesa then offers no 3.2 core profile, which every context of the player asks for.
    m_ExtraEnvironment = {"MESA_GL_VERSION_OVERRIDE=3.1"};
    const PlayerRun run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), server.Display());
    EXPECT_EQ(run.exitCode, 1) << run.console << run.log;
    const std::string output = run.console + run.log;
    EXPECT_NE(output.find("Unable to create OpenGL context."), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to initialize engine graphics\n"), std::string::npos) << output;
}

// A windowed player without a display says so in its last line, whatever else it printed.
TEST_F(PlayerProcessTest, AWindowedStartWithoutADisplayEndsSayingSo)
{
    WriteSampleGame();
    const struct
    {
        std::string display;
        std::string line;
    } cases[] = {
        {":" + std::to_string(6000 + static_cast<int>(getpid() % 3000)),
         "cannot be opened: a windowed player needs it; -batchmode runs without it\n"},
        {"", "No X display is set (DISPLAY is empty): a windowed player needs one; -batchmode runs without it\n"},
    };
    for (const auto& c : cases)
    {
        const PlayerRun run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), c.display);
        EXPECT_EQ(run.exitCode, 1) << run.console << run.log;
        const std::size_t at = run.console.rfind(c.line);
        EXPECT_TRUE(at != std::string::npos && at + c.line.size() == run.console.size()) << run.console;
        EXPECT_EQ(run.console.find("could not switch resolutions"), std::string::npos) << run.console;
    }
}

// A game built for linear colour space on each device the player may get: the null device
// and Mesa's core contexts start it; a driver reporting OpenGL 3.1 stops the start with the
// 3.2 minimum's message in either colour space (every core level reads and writes sRGB, so
// the linear message is not the one it gets).
TEST_F(PlayerProcessTest, TheGraphicsStartRefusesAGpuBelowWhatTheGameNeeds)
{
    const std::pair<std::string, std::string> linear = {"usePlayerLog = true",
                                                        "usePlayerLog = true\n  m_ActiveColorSpace = 1"};
    const struct
    {
        const char* what;
        bool linear;
        bool display;
        const char* reportedVersion; // nullptr: the driver's own
        int exitCode;
        const char* expected;
    } cases[] = {
        {"null device", true, false, nullptr, 0, "NullGfxDevice:\n"},
        {"Mesa", true, true, nullptr, 0, "4.5 (Core Profile) Mesa"},
        {"linear on OpenGL 3.1", true, true, "3.1 Mesa", 1, ") or OpenGL drivers only supports OpenGL 3.1\n"},
        {"OpenGL 3.1", false, true, "3.1 Mesa", 1, ") or OpenGL drivers only supports OpenGL 3.1\n"},
    };
    plenxtest::XvfbServer server("640x480x24");
    for (const auto& c : cases)
    {
        if (c.display && server.Display().empty())
            continue;
        WriteSampleGame(c.linear ? std::vector{linear} : std::vector<std::pair<std::string, std::string>>{});
        m_ExtraEnvironment.clear();
        if (c.reportedVersion != nullptr)
            m_ExtraEnvironment = {std::string("LD_PRELOAD=") + PLENX_OLDER_DRIVER_SHIM,
                                  std::string("PLENX_TEST_GL_VERSION=") + c.reportedVersion,
                                  "ASAN_OPTIONS=verify_asan_link_order=0"};
        const PlayerRun run = c.display ? Run({"-force-gfx-direct"}, c.exitCode == 0 ? SIGTERM : 0,
                                              std::chrono::milliseconds(300), server.Display())
                                        : Run(kBatchArguments, SIGTERM, std::chrono::milliseconds(300));
        const std::string output = run.console + run.log;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << c.what << "\n" << output;
        if (c.exitCode != 0)
        {
            EXPECT_NE(output.find("PlayerInitEngineGraphics: GPU not supported; "), std::string::npos) << output;
            EXPECT_NE(output.find("Failed to initialize engine graphics\n"), std::string::npos) << output;
        }
    }
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started: only the null device was tried";
}

TEST_F(PlayerProcessTest, BatchModeOpensNoDisplayConnectionEvenWithADisplaySet)
{
    // A listening socket where the X display of this number would be: a connection attempt
    // of the player would be waiting on it.
    const int number = 6000 + static_cast<int>(getpid() % 3000);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0)
    {
        close(listener);
        GTEST_SKIP() << "no socket can be made at " << path;
    }
    WriteSampleGame();
    const PlayerRun run = Run(kBatchArguments, SIGTERM, std::chrono::milliseconds(600), ":" + std::to_string(number));
    EXPECT_EQ(run.exitCode, 0) << run.console << run.log;
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the batch-mode player connected to the display";
    close(listener);
    unlink(path.c_str());
}

#if PLENX_HAVE_XTEST
// The start-up dialog of a game that asks for it: closing it or "Quit" ends the player with
// exit code 1 before any game window; "Play" goes on with the start.
TEST_F(PlayerProcessTest, TheStartUpDialogEndsThePlayerUnlessPlayIsChosen)
{
    plenxtest::XvfbServer server("1280x1024x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    WriteSampleGame({{"displayResolutionDialog = 0", "displayResolutionDialog = 1"}});
    fs::create_directories(m_Bundle + "/Contents/Resources");
    for (const char* name : {"ScreenSelector.nib", "KeyConfig.nib"})
        fs::copy_file(std::string(PLENX_INTERFACE_FOLDER) + "/" + name, m_Bundle + "/Contents/Resources/" + name);
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no test extension";
    }
    const auto waitForDialog = [display] {
        for (int i = 0; i < 1000; ++i)
        {
            const Window window = FindWindowNamed(display, DefaultRootWindow(display), "Sample Game Configuration");
            XWindowAttributes attributes{};
            if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Window(0);
    };
    // Alt and the letter of a button's mnemonic, with the pointer over the dialog.
    const auto pressMnemonic = [display](Window window, KeySym letter) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        XTestFakeMotionEvent(display, -1, attributes.x + attributes.width / 2, attributes.y + 10, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::pair<KeySym, Bool> keys[] = {{XK_Alt_L, True}, {letter, True}, {letter, False}, {XK_Alt_L, False}};
        for (const auto& [key, down] : keys)
        {
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };

    bool shown = false;
    PlayerRun run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), server.Display(), [&] {
        const Window dialog = waitForDialog();
        if (dialog == 0)
            return;
        shown = true;
        // The window's close button, as the window manager would send it.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = dialog;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, dialog, False, NoEventMask, &close);
        XSync(display, False);
    });
    EXPECT_TRUE(shown) << run.console << run.log;
    EXPECT_EQ(run.exitCode, 1) << run.console << run.log;

    shown = false;
    run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), server.Display(), [&] {
        if (const Window dialog = waitForDialog())
        {
            shown = true;
            pressMnemonic(dialog, XK_q);
        }
    });
    EXPECT_TRUE(shown) << run.console << run.log;
    EXPECT_EQ(run.exitCode, 1) << run.console << run.log;

    // Play, then the game window's close button: the quit question, after the dialog,
    // shows its message and its buttons; Return takes its default, "Quit".
    bool gameWindow = false;
    int questionColours = 0;
    run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), server.Display(), [&] {
        if (const Window dialog = waitForDialog())
            pressMnemonic(dialog, XK_p);
        Window game = 0;
        for (int i = 0; i < 1000 && game == 0; ++i)
        {
            game = FindWindowNamed(display, DefaultRootWindow(display), "Sample Game");
            if (game == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        gameWindow = game != 0;
        if (!gameWindow)
            return;
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = game;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, game, False, NoEventMask, &close);
        XSync(display, False);
        Window question = 0;
        XWindowAttributes attributes{};
        for (int i = 0; i < 500 && questionColours < 3; ++i)
        {
            if (question == 0)
                question = FindDialogWindow(display, DefaultRootWindow(display));
            if (question != 0 && XGetWindowAttributes(display, question, &attributes) != 0 &&
                attributes.map_state == IsViewable)
                questionColours = CountColours(display, question, attributes.width, attributes.height);
            if (questionColours < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (question == 0)
            return;
        // Closed from its title bar, the question is "Cancel": the game goes on, and the
        // terminate request then quits it.
        close.xclient.window = question;
        XSendEvent(display, question, False, NoEventMask, &close);
        XSync(display, False);
        for (int i = 0; i < 500 && XGetWindowAttributes(display, question, &attributes) != 0 &&
                        attributes.map_state == IsViewable;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(m_Child, SIGTERM);
    });
    EXPECT_GE(questionColours, 3) << "the quit question is not drawn\n" << run.console;
    EXPECT_TRUE(gameWindow) << "no game window after Play\n" << run.console << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.console << run.log;
    // The dialogs' toolkit kept its display from the dialog to the game: nothing to complain of.
    EXPECT_EQ(run.console.find("-CRITICAL **"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("-WARNING **"), std::string::npos) << run.console;

    // A terminate request (a supervisor's SIGTERM, the user's Ctrl-C) while the dialog shows
    // ends the player at once, as a normal quit, without a game window.
    for (int signal : {SIGTERM, SIGINT})
    {
        shown = false;
        run = Run({"-force-gfx-direct"}, 0, std::chrono::milliseconds(0), server.Display(), [&] {
            if (waitForDialog() != 0)
            {
                shown = true;
                kill(m_Child, signal);
            }
        });
        EXPECT_TRUE(shown) << run.console << run.log;
        EXPECT_EQ(run.exitCode, 0) << "signal " << signal << "\n" << run.console << run.log;
        EXPECT_EQ(run.log.find("OpenGL:\n"), std::string::npos) << "the game started\n" << run.log;
    }
    XCloseDisplay(display);
    // Play stored the dialog's choices.
    const std::string preferences = ReadAll(m_Folder.Path("home/Library/Preferences/plenx.plenx-player.plist"));
    EXPECT_NE(preferences.find("<key>Screenmanager selected gpu name</key>\n\t<string>Automatic</string>"),
              std::string::npos)
        << preferences;
}
#endif
} // namespace
