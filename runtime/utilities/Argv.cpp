/*
 * Answers questions about the process command line from the vector that SetupArgv stores without
 * copying. SetupArgv must run first, because every lookup scans s_Argc and s_Argv through
 * FindOption, which takes the first matching option, and IsValue decides where that option's
 * values end. The batch, test and automated flags are computed once at setup and cached in
 * s_KnownArgs, so later queries read the cache, which SetIsBatchmode may overwrite. Relaunch
 * arguments are kept separately, in a vector built on first use.
 */
#include "runtime/utilities/Argv.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/StringUtilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Flags cached by SetupArgv; each one stays false until it runs.
struct KnownArgs
{
    bool batchmode = false;
    bool testRun = false;
    bool automated = false;
};

int s_Argc = 0;
const char* const* s_Argv = nullptr;
KnownArgs s_KnownArgs;

ArgumentVector& RelaunchArguments()
{
    static ArgumentVector s_Arguments;
    return s_Arguments;
}

// Whether arg is "-" followed by name, ASCII letters compared without case.
bool IsOption(const char* arg, const char* name)
{
    return arg != nullptr && arg[0] == '-' && StrICmp(arg + 1, name) == 0;
}

// Decides where an option's values stop; a null or empty argument also ends them.
bool IsValue(const char* arg)
{
    if (arg == nullptr || arg[0] == '\0')
        return false;
    if (arg[0] != '-' || arg[1] == '\0')
        return true;
    return arg[1] >= '0' && arg[1] <= '9';
}

// Index of the option's first occurrence, or -1.
int FindOption(const char* name)
{
    for (int i = 0; i < s_Argc; ++i)
        if (IsOption(s_Argv[i], name))
            return i;
    return -1;
}
} // namespace

void SetupArgv(int argc, const char* const* argv)
{
    // These are stored before the HasARGV calls below, since FindOption scans these globals.
    s_Argc = argc;
    s_Argv = argv;
    s_KnownArgs.batchmode = HasARGV("batchmode");
    // Either of the two test options sets the same flag.
    s_KnownArgs.testRun = HasARGV("runTests") || HasARGV("runEditorTests");
    s_KnownArgs.automated = HasARGV("automated");

    if (HasARGV("stackTraceLogType"))
    {
        const core::string mode = GetFirstValueForARGV("stackTraceLogType");
        // Values are compared with case, unlike option names, and an unknown or missing value
        // leaves the log type unchanged.
        if (std::strcmp(mode.c_str(), "None") == 0)
            SetStackTraceLogType(kStackTraceLogNone);
        else if (std::strcmp(mode.c_str(), "ScriptOnly") == 0)
            SetStackTraceLogType(kStackTraceLogScriptOnly);
        else if (std::strcmp(mode.c_str(), "Full") == 0)
            SetStackTraceLogType(kStackTraceLogFull);
    }
}

bool HasARGV(const char* name)
{
    return FindOption(name) >= 0;
}

ArgumentVector GetValuesForARGV(const char* name)
{
    ArgumentVector values;
    values.reserve(static_cast<std::size_t>(s_Argc > 0 ? s_Argc : 0));
    const int option = FindOption(name);
    if (option < 0)
        return values;
    // For "-files a.txt -5 -x b", this yields "a.txt" and "-5" and stops at "-x".
    for (int i = option + 1; i < s_Argc && IsValue(s_Argv[i]); ++i)
        values.emplace_back(s_Argv[i]);
    return values;
}

core::string GetFirstValueForARGV(const char* name)
{
    const int option = FindOption(name);
    if (option >= 0 && option + 1 < s_Argc && IsValue(s_Argv[option + 1]))
        return core::string(s_Argv[option + 1]);
    return core::string();
}

bool IsBatchmode()
{
    return s_KnownArgs.batchmode;
}

bool IsTestRun()
{
    return s_KnownArgs.testRun;
}

bool IsAutomated()
{
    return s_KnownArgs.automated;
}

bool IsHumanControllingUs()
{
    // Reads the cache, so a call to SetIsBatchmode changes the answer.
    return !(s_KnownArgs.batchmode || s_KnownArgs.testRun || s_KnownArgs.automated);
}

void SetIsBatchmode(bool value)
{
    s_KnownArgs.batchmode = value;
}

void PrintARGV()
{
    for (int i = 0; i < s_Argc; ++i)
        printf_console("%s\n", s_Argv[i]);
}

int GetArgc()
{
    return s_Argc;
}

const char* const* GetArgv()
{
    return s_Argv;
}

ArgumentVector GetAllArguments()
{
    ArgumentVector arguments;
    // Starts at 1 to leave out element 0.
    for (int i = 1; i < s_Argc; ++i)
        arguments.emplace_back(s_Argv[i]);
    return arguments;
}

const char* GetValueFromCommandLine(int index, const char* const* argv)
{
    if (index < 0 || argv == nullptr)
        return nullptr;
    return IsValue(argv[index]) ? argv[index] : nullptr;
}

void SetRelaunchApplicationArguments(const ArgumentVector& arguments)
{
    RelaunchArguments() = arguments;
}

const ArgumentVector& GetRelaunchApplicationArguments()
{
    return RelaunchArguments();
}

void CheckBatchModeErrorString(const core::string& text)
{
    if (text.empty())
        return;
    ErrorString(text.c_str());
    // Outside batch mode the error is only logged, and control returns.
    if (!IsBatchmode())
        return;
    ResetStdout();
    std::printf("\nAborting batchmode due to failure:\n%s\n\n", text.c_str());
    std::fflush(stdout);
    std::exit(1);
}
