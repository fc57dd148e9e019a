#pragma once
// A private X server for one test: Xvfb started on a display number of its own choosing
// (it writes the number it took to a pipe), so tests that run in parallel never share a
// display. Stopped with the object. A test that needs it skips when the server is not
// installed or does not start.

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plenxtest
{
class XvfbServer
{
public:
    // The screen's size and depth as Xvfb takes it ("WIDTHxHEIGHTxDEPTH").
    explicit XvfbServer(const char* screen = "640x480x24")
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            close(ends[0]);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (m_Pid < 0)
        {
            close(ends[0]);
            return;
        }
        std::string number;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        if (!number.empty())
            m_Display = ":" + number;
    }
    ~XvfbServer()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return m_Display; }

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};
} // namespace plenxtest
