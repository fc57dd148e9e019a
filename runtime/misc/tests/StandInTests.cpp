/*
 * Checks that OpenWithDefaultApp resolves a symbolic link and hands the desktop opener the target
 * path as exactly one argument. The shell characters in the file name must not be run, so no shell
 * may expand ";" or "$(...)".
 */
#include "runtime/misc/PlayerShellStandIn.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The desktop opener is a script on PATH that records its arguments, one per line.
TEST(PlayerShellStandIn, OpenWithDefaultAppPassesThePathAsOneArgumentWithoutAShell)
{
    char pattern[] = "/tmp/plenx-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path record = dir / "args.txt";
    const fs::path opener = dir / "xdg-open";
    {
        std::ofstream script(opener);
        // The script writes into "partial" and then moves it to the record name, so the record
        // only appears once it is complete and the polling loop never reads half a file.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "partial").string()
               << "\"\nmv \"" << (dir / "partial").string() << "\" \"" << record.string() << "\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const fs::path target = dir / "a file; touch injected $(touch injected2).log";
    std::ofstream(target) << "x";
    const fs::path link = dir / "link.log";
    fs::create_symlink(target, link);

    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    // Putting the temporary folder first on PATH makes the recording script the opener that is
    // found; PATH is restored right after the call.
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    OpenWithDefaultApp(link.c_str());
    setenv("PATH", savedPath.c_str(), 1);

    // The opener may finish after the call returns, so the test polls up to 400 × 5 ms = 2 s for
    // the record.
    for (int i = 0; i < 400 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), target.string() + "\n"); // the link resolved, one argument
    // Checked in both the working directory and the temporary folder, the two places where an
    // expanded command could have created the files.
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists("injected2"));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    fs::remove_all(dir);
}
} // namespace
