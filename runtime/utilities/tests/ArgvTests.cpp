/*
 * Tests the command-line argument store through a CommandLine object, which installs an argument
 * vector with a fixed program path at index 0 for the length of one scope. Option names match
 * without regard to ASCII case, but only with a single dash. An option's values run until the next
 * argument that is not a value. The destructor empties the vector and resets the stack trace log
 * types, so each test starts from the same state.
 */
#include "runtime/utilities/Argv.h"

#include "runtime/logging/LogAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Keeps an argument vector alive for SetupArgv, which stores it by reference.
class CommandLine
{
public:
    // m_Strings owns copies of the arguments, and m_Argv points into them. The program path is
    // inserted before any pointer is taken, because inserting later could move the strings'
    // characters.
    CommandLine(const std::vector<const char*>& args) : m_Strings(args.begin(), args.end())
    {
        m_Strings.insert(m_Strings.begin(), "/path/to/player");
        for (const std::string& s : m_Strings)
            m_Argv.push_back(s.c_str());
        // The vector ends with a null pointer, as argv does, but the count passed to SetupArgv
        // leaves that entry out.
        m_Argv.push_back(nullptr);
        SetupArgv(static_cast<int>(m_Strings.size()), m_Argv.data());
    }
    ~CommandLine()
    {
        SetupArgv(0, nullptr);
        // These are the types that StackTraceOptionIsCaseSensitive expects when its option is not
        // recognized: script-only for every type, then none for plain log entries.
        SetStackTraceLogType(kStackTraceLogScriptOnly);
        SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
    }

private:
    std::vector<std::string> m_Strings;
    std::vector<const char*> m_Argv;
};

// Copies the values into std::string so that EXPECT_EQ can compare them with a Strings list.
std::vector<std::string> Values(const char* name)
{
    std::vector<std::string> out;
    for (const core::string& v : GetValuesForARGV(name))
        out.emplace_back(v.c_str());
    return out;
}

typedef std::vector<std::string> Strings;

TEST(Argv, OptionsAreFoundWithoutRegardToAsciiCase)
{
    CommandLine line({"-BatchMode", "--automated", "-runEDITORtests"});
    EXPECT_TRUE(HasARGV("batchmode"));
    EXPECT_TRUE(IsBatchmode());
    EXPECT_FALSE(HasARGV("automated")); // two dashes name "-automated"
    EXPECT_FALSE(IsAutomated());
    EXPECT_TRUE(IsTestRun());
    EXPECT_FALSE(IsHumanControllingUs());
    // A name must match whole: neither a prefix nor a longer name finds the option.
    EXPECT_FALSE(HasARGV("batch"));
    EXPECT_FALSE(HasARGV("batchmodes"));
}

TEST(Argv, ValuesRunUpToTheNextArgumentThatIsNotAValue)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* option;
        Strings values;
    };
    // Each case gives the arguments, the option looked up and the values expected. Only the first
    // occurrence of an option is read. An empty string, "--" or a dash followed by a non-ASCII
    // byte ends the values, while a lone dash or a dash and a digit is a value.
    const Case cases[] = {
        {{"-logfile", "-batchmode"}, "logfile", {}},
        {{"-screen-width", "-1024"}, "screen-width", {"-1024"}},
        // The digits' bounds: a dash then '0' to '9' is a value; '/' and ':' (their
        // neighbours) are not.
        {{"-offset", "-9", "-0", "-:"}, "offset", {"-9", "-0"}},
        {{"-offset", "-/"}, "offset", {}},
        {{"-logfile", "-"}, "logfile", {"-"}},
        {{"-logfile", "a", "-logfile", "b"}, "logfile", {"a"}},
        {{"-server", "x", "y", "-client", "z"}, "server", {"x", "y"}},
        {{"-server", "x", "", "y"}, "server", {"x"}},
        {{"-server", "x", "--", "y"}, "server", {"x"}},
        {{"-server", "x", "-\xc3\xa9", "y"}, "server", {"x"}},
        {{"-server"}, "server", {}},
        {{"-client", "z"}, "server", {}},
    };
    for (const Case& c : cases)
    {
        CommandLine line(c.args);
        SCOPED_TRACE(c.option);
        EXPECT_EQ(Values(c.option), c.values);
        // When there are no values, GetFirstValueForARGV returns an empty string.
        EXPECT_STREQ(GetFirstValueForARGV(c.option).c_str(), c.values.empty() ? "" : c.values[0].c_str());
    }
}

TEST(Argv, WholeVectorAccessors)
{
    CommandLine line({"-a", "1", "-b"});
    // The count includes the program path (3 arguments + 1 = 4), while GetAllArguments leaves the
    // path out.
    EXPECT_EQ(GetArgc(), 4);
    EXPECT_STREQ(GetArgv()[0], "/path/to/player");
    std::vector<std::string> all;
    for (const core::string& arg : GetAllArguments())
        all.emplace_back(arg.c_str());
    EXPECT_EQ(all, (Strings{"-a", "1", "-b"}));
    EXPECT_STREQ(GetValueFromCommandLine(2, GetArgv()), "1");
    // Index 3 holds "-b", an option rather than a value, so the lookup gives nullptr.
    EXPECT_EQ(GetValueFromCommandLine(3, GetArgv()), nullptr);
    EXPECT_TRUE(IsHumanControllingUs());
}

TEST(Argv, StackTraceOptionIsCaseSensitive)
{
    {
        CommandLine line({"-stackTraceLogType", "Full"});
        // A single "Full" applies to every log type.
        for (int type = 0; type < kLogTypeNumLevels; ++type)
            EXPECT_EQ(GetStackTraceLogType(static_cast<LogType>(type)), kStackTraceLogFull);
    }
    {
        // The lowercase name and value are not recognized, so the types the previous destructor
        // set stay in force.
        CommandLine line({"-stacktracelogtype", "full"});
        EXPECT_EQ(GetStackTraceLogType(kLogTypeError), kStackTraceLogScriptOnly);
        EXPECT_EQ(GetStackTraceLogType(kLogTypeLog), kStackTraceLogNone);
    }
    {
        CommandLine line({"-stackTraceLogType", "None"});
        EXPECT_EQ(GetStackTraceLogType(kLogTypeError), kStackTraceLogNone);
    }
}
} // namespace
