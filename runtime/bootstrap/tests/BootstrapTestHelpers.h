#pragma once
// Application bundles for the engine-start tests: a temporary "Game.app" whose data folder
// the project's data writer fills from a game description.

#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace bootstraptest
{
struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

// Runs the command through the shell with its standard error joined to its output. Paths
// come from the tests themselves.
inline CommandResult Run(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, read);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class Bundle
{
public:
    Bundle() : m_Path(m_Folder.Path("Game.app")) { std::filesystem::create_directories(m_Path + "/Contents"); }

    const std::string& Path() const { return m_Path; }
    std::string Contents() const { return m_Path + "/Contents"; }

    // Writes the sample game (or the description file given) into the data folder below the
    // bundle, with a boot configuration; false when the writer fails.
    bool WriteGame(const std::string& dataFolder = "Contents/Resources/Data",
                   const std::string& description = PLENX_SAMPLE_GAME)
    {
        const std::string folder = m_Path + "/" + dataFolder;
        std::filesystem::create_directories(folder);
        const CommandResult written = Run(std::string(PLENX_DATAWRITER) + " '" + description + "' '" + folder + "'");
        EXPECT_EQ(written.exitCode, 0) << written.output;
        std::ofstream(folder + "/boot.config") << "scripting-runtime-version=legacy\n";
        // The built-in resources (the error shader among them) beside the data.
        const CommandResult resources = Run(std::string(PLENX_DATAWRITER) + " --files-only '" + PLENX_BUILTIN_RESOURCES +
                                            "' '" + m_Path + "/Contents/Resources'");
        EXPECT_EQ(resources.exitCode, 0) << resources.output;
        return written.exitCode == 0 && resources.exitCode == 0;
    }

private:
    plenxtest::TempFolder m_Folder;
    std::string m_Path;
};
} // namespace bootstraptest
