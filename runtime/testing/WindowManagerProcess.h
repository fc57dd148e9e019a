#pragma once
// A window manager (openbox) for one test's private X server, for the tests of native full
// screen and decorated windows. Started on the display given and stopped with the object;
// Running() is false when it is not installed or did not take the display within a few
// seconds, and the test then skips.

// Xlib last: its macros (None, Bool) would break headers included after it.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenxtest
{
class WindowManagerProcess
{
public:
    explicit WindowManagerProcess(const std::string& display)
    {
        m_Pid = fork();
        if (m_Pid == 0)
        {
            setenv("DISPLAY", display.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_Pid < 0)
            return;
        Display* connection = XOpenDisplay(display.c_str());
        if (connection == nullptr)
            return;
        const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_Running && std::chrono::steady_clock::now() < end)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, AnyPropertyType,
                                   &type, &format, &items, &after, &data) == Success &&
                data != nullptr)
            {
                m_Running = items == 1;
                XFree(data);
            }
            if (!m_Running)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(connection);
    }
    ~WindowManagerProcess()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
    }
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

    bool Running() const { return m_Running; }

private:
    pid_t m_Pid = -1;
    bool m_Running = false;
};
} // namespace plenxtest
