#pragma once
// Helpers for tests that compare the engine with a real peer on this machine: Debian's
// Python with its modules, run as a child process over files in a temporary folder.

#include <cstdint>
#include <string>
#include <vector>

namespace peertest
{
// The Python that carries Debian's modules (the one on PATH may not).
inline constexpr const char* kPeerPython = "/usr/bin/python3";

// Absolute path of a file in tests/peers/.
std::string PeerScriptPath(const char* name);

// True when the peer Python exists and can import the module.
bool PeerPythonHasModule(const char* module);

// Runs the peer script with arguments (each quoted for the shell); returns the exit
// status and, when output is not null, what the script printed.
int RunPeerScript(const char* script, const std::vector<std::string>& arguments, std::string* output = nullptr);

// A new empty folder, removed with everything in it by the destructor.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data);
}
