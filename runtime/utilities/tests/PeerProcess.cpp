/*
 * Runs the peer Python through the shell with popen, collecting its standard output and returning
 * its exit status. It also supplies the temporary-folder and whole-file helpers through which
 * tests pass data to the peer. Every piece of the command line is single-quoted before it is
 * joined, so spaces and quotes inside an argument reach the script as one argument.
 */
#include "runtime/utilities/tests/PeerProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace peertest
{
namespace
{
// An embedded quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Returns -1 when popen fails or the child did not exit normally. The pipe is read to its end even
// when output is null, so the child is not left writing into an unread pipe before pclose waits
// for it.
int RunCommand(const std::string& command, std::string* output)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        if (output != nullptr)
            output->append(buffer, n);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}

std::string PeerScriptPath(const char* name)
{
    // Built from this source file's compile-time path, so the peers folder must sit beside this
    // file.
    std::filesystem::path here(__FILE__);
    return (here.parent_path() / "peers" / name).string();
}

bool PeerPythonHasModule(const char* module)
{
    // Checking that the interpreter exists and is executable first means a missing interpreter
    // gives false without running a shell command.
    if (access(kPeerPython, X_OK) != 0)
        return false;
    std::string command = std::string(kPeerPython) + " -c " + ShellQuote(std::string("import ") + module) + " 2>/dev/null";
    return RunCommand(command, nullptr) == 0;
}

int RunPeerScript(const char* script, const std::vector<std::string>& arguments, std::string* output)
{
    std::string command = std::string(kPeerPython) + " " + ShellQuote(PeerScriptPath(script));
    for (const std::string& argument : arguments)
        command += " " + ShellQuote(argument);
    return RunCommand(command, output);
}

TempFolder::TempFolder()
{
    // mkdtemp fills in the six X characters in place. On failure m_Path stays empty, and the
    // destructor then removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "plenx-peer-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_Path = pattern;
}

TempFolder::~TempFolder()
{
    if (!m_Path.empty())
    {
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::filesystem::remove_all(m_Path, ignored);
    }
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream's state after the write reports whether opening and writing both succeeded.
    return static_cast<bool>(out);
}
}
