#pragma once
// The Python peers of the renderer and lighting tests (tests/peers/*.py), run with Debian's
// Python, which carries numpy.

#include "runtime/utilities/tests/PeerProcess.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace plenxtest
{
inline std::string CameraPeerPath(const char* name)
{
    return (std::filesystem::path(PLENX_CAMERA_TEST_PEERS) / name).string();
}

// The script's exit status; its output (both streams) in output.
inline int RunCameraPeer(const char* script, const std::vector<std::string>& arguments, std::string& output)
{
    std::string command = std::string(peertest::kPeerPython) + " '" + CameraPeerPath(script) + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace plenxtest
