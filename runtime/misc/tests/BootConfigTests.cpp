/*
 * Tests BootConfig end to end: parsing text into keys with ordered values, overlaying command-line
 * options, ASCII case folding in lookups, typed parameter reads, the scripting bindings through
 * managed strings, and loading and saving files. Dump renders a store as "[key:v1|v2]" for each
 * key in store order, and most tests compare against that string. Tests that use the global config
 * clear it before and after, because every test shares that one store. The file tests work in a
 * temporary directory named after the process.
 */
#include "runtime/misc/BootConfig.h"

#include "runtime/misc/BootConfigBindings.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Every key with its values, in store order; a key without values shows as "key:".
std::string Dump(const BootConfig::Data& data)
{
    std::string out;
    for (int i = 0; i < data.GetKeyCount(); ++i)
    {
        const char* key = data.GetKey(i);
        out += std::string("[") + key + ":";
        const char* values[8];
        // At most 8 values per key are fetched, so any further values do not show in the dump.
        const int count = data.GetValues(key, values, 8);
        for (int j = 0; j < count; ++j)
            out += std::string(j == 0 ? "" : "|") + values[j];
        out += "]";
    }
    return out;
}

// The cases show these rules. Space and tab around keys and values are trimmed, but inner spaces
// stay. A line splits at its first '='. A line without '=' gives a key with no value, and
// repeating it adds nothing. Keys that differ only in ASCII case collect their values under the
// first spelling. '#' starts no comment. Parsing stops at a zero byte.
TEST(BootConfigParser, LinesBecomeKeysAndValues)
{
    const struct
    {
        const char* text;
        const char* expected;
    } kCases[] = {
        {"key = value  ", "[key:value]"},
        {"a b=c d", "[a b:c d]"},
        {"a=b=c", "[a:b=c]"},
        {"key=", "[key:]"},
        {"=value", "[:value]"},
        {"lonely\nnext=1", "[lonely:][next:1]"},
        {"\r\n  x=1\r\n\r\ny = 2 \r\n\n", "[x:1][y:2]"},
        {"x=1\nX=2\nx=3", "[x:1|2|3]"},
        {"# note\n", "[# note:]"},
        {"\t k \t=\t v \t", "[k:v]"},
        {"a=1\0b=2", "[a:1]"},
        {"", ""},
        {"   \n\n", ""},
        {"bare", "[bare:]"},
        {"bare\nbare", "[bare:]"},
        {"v=\xc3\xa9t\xc3\xa9", "[v:\xc3\xa9t\xc3\xa9]"},
    };
    for (const auto& c : kCases)
    {
        BootConfig::Data data;
        // A null argument array with a count of 0 applies no command-line overlay.
        data.InitFromString(nullptr, 0, c.text);
        EXPECT_EQ(Dump(data), c.expected) << "text: " << c.text;
    }
}

TEST(BootConfigParser, AnEmptyValueDiffersFromNoValue)
{
    BootConfig::Data data;
    data.InitFromString(nullptr, 0, "key=\nbare\n");
    EXPECT_TRUE(data.HasKey("key"));
    ASSERT_NE(data.GetValue("key"), nullptr);
    EXPECT_STREQ(data.GetValue("key"), "");
    EXPECT_EQ(data.GetValueCount("key"), 1);
    EXPECT_TRUE(data.HasKey("bare"));
    EXPECT_EQ(data.GetValue("bare"), nullptr);
    EXPECT_EQ(data.GetValueCount("bare"), 0);

    // An empty value is not a boolean, so the default is used; a key with no value reads as true.
    const BootConfig::TypedParameter<bool> emptyValue("key", false, data);
    const BootConfig::TypedParameter<bool> noValue("bare", false, data);
    const BootConfig::TypedParameter<bool> absent("absent", false, data);
    EXPECT_FALSE(emptyValue()); // the empty text is no boolean: the default
    EXPECT_TRUE(noValue());     // a key given without value reads as true
    EXPECT_FALSE(absent());
}

// The cases show these rules. An option replaces every value of its key but keeps the stored
// spelling, and the last repeat wins. Arguments before any option go to the empty key. "-5" is
// taken as c's value, while "-d" starts a new key. An option with nothing after it leaves its key
// with no value. Only one dash is removed, so "--x" names the key "-x".
TEST(BootConfigOverlay, OptionsReplaceEveryValueOfTheirKey)
{
    const struct
    {
        const char* file;
        std::vector<const char*> arguments;
        const char* expected;
    } kCases[] = {
        {"Key=1", {"-KEY", "2"}, "[Key:2]"},
        {"", {"-key", "3", "-key", "4"}, "[key:4]"},
        {"", {"a", "b", "-c", "-5", "-d"}, "[:a|b][c:-5][d:]"},
        {"x=1\nx=2", {"-x"}, "[x:]"},
        {"", {"--x", "-", "y"}, "[-x:-|y]"},
        {"keep=1", {"-other", "v"}, "[keep:1][other:v]"},
    };
    for (const auto& c : kCases)
    {
        BootConfig::Data data;
        data.InitFromString(c.arguments.data(), static_cast<int>(c.arguments.size()), c.file);
        EXPECT_EQ(Dump(data), c.expected) << "file: " << c.file;
    }
}

// A lookup needs equal length, so a prefix such as "mono-codege" is not found. A value index past
// the end, or a key index out of range in either direction, gives null. Set keeps the first
// spelling and replaces all values with one, or with none for a null value. A null key is ignored,
// and Append with a null value adds a key with no value.
TEST(BootConfigStore, LookupsFoldOnlyAsciiCaseAndNeedEqualLength)
{
    BootConfig::Data data;
    data.Append("Mono-Codegen", "Velmic");
    data.Append("mono-codegen", "second");
    data.Append("\xc3\x89", "e-acute");
    EXPECT_EQ(Dump(data), "[Mono-Codegen:Velmic|second][\xc3\x89:e-acute]");
    EXPECT_STREQ(data.GetValue("MONO-CODEGEN", 1), "second");
    EXPECT_EQ(data.GetValue("mono-codegen", 2), nullptr);
    EXPECT_FALSE(data.HasKey("mono-codege"));
    EXPECT_FALSE(data.HasKey("\xc3\xa9")); // no folding beyond ASCII
    EXPECT_EQ(data.GetKey(2), nullptr);
    EXPECT_EQ(data.GetKey(-1), nullptr);

    const char* values[1];
    EXPECT_EQ(data.GetValues("mono-codegen", values, 1), 1);
    EXPECT_STREQ(values[0], "Velmic");

    data.Set("MONO-codegen", "only");
    EXPECT_EQ(Dump(data), "[Mono-Codegen:only][\xc3\x89:e-acute]");
    data.Set("mono-codegen", nullptr);
    EXPECT_EQ(data.GetValueCount("mono-codegen"), 0);
    data.Append(nullptr, "ignored");
    data.Set(nullptr, "ignored");
    data.Append("new", nullptr);
    EXPECT_EQ(Dump(data), "[Mono-Codegen:][\xc3\x89:e-acute][new:]");
}

// Only the first value is compared, with ASCII case folded in both key and value, so ("x", "2") is
// false. A key with no value does not match the empty text.
TEST(BootConfigStore, ThePairCheckComparesOnlyTheFirstValue)
{
    BootConfig::Data& data = *BootConfig::GetGlobalConfig();
    data.Clear();
    data.InitFromString(nullptr, 0, "x=1\nx=2\nmono-codegen=VELMIC");
    EXPECT_EQ(data.GetValueCount("x"), 2);
    EXPECT_STREQ(BootConfig::GetValue("x", 1), "2");
    EXPECT_TRUE(BootConfig::CheckKeyValuePairExists("x", "1"));
    EXPECT_FALSE(BootConfig::CheckKeyValuePairExists("x", "2"));
    EXPECT_TRUE(BootConfig::CheckKeyValuePairExists("Mono-Codegen", "velmic"));
    EXPECT_FALSE(BootConfig::CheckKeyValuePairExists("absent", "1"));
    data.Append("empty", nullptr);
    EXPECT_FALSE(BootConfig::CheckKeyValuePairExists("empty", ""));
    data.Clear();
}

// Integer reads skip leading spaces and take leading digits, so "12abc" gives 12 and anything else
// keeps the default 7. A negative value wraps in the unsigned types: -5 becomes 2^32 - 5 =
// 4294967291 and 2^64 - 5 = 18446744073709551611. "on" is no boolean, so the boolean case shows
// the default true.
TEST(BootConfigParameters, TypedReadsFallBackToTheirDefaults)
{
    const struct
    {
        const char* value;
        bool boolean;
        std::int32_t signed32;
        std::uint32_t unsigned32;
        std::int64_t signed64;
        std::uint64_t unsigned64;
    } kCases[] = {
        {"YES", true, 7, 7, 7, 7},       {"Yes", true, 7, 7, 7, 7},
        {"1", true, 1, 1, 1, 1},         {"False", false, 7, 7, 7, 7},
        {"0", false, 0, 0, 0, 0},        {"on", true, 7, 7, 7, 7}, // default true
        {"12abc", true, 12, 12, 12, 12}, {"  -5", true, -5, 4294967291u, -5, 18446744073709551611ull},
        {"abc", true, 7, 7, 7, 7},
    };
    for (const auto& c : kCases)
    {
        BootConfig::Data data;
        data.Append("k", c.value);
        EXPECT_EQ(BootConfig::TypedParameter<bool>("k", true, data)(), c.boolean) << c.value;
        EXPECT_EQ(BootConfig::TypedParameter<std::int32_t>("k", 7, data)(), c.signed32) << c.value;
        EXPECT_EQ(BootConfig::TypedParameter<std::uint32_t>("k", 7, data)(), c.unsigned32) << c.value;
        EXPECT_EQ(BootConfig::TypedParameter<std::int64_t>("k", 7, data)(), c.signed64) << c.value;
        EXPECT_EQ(BootConfig::TypedParameter<std::uint64_t>("k", 7, data)(), c.unsigned64) << c.value;
        EXPECT_STREQ(BootConfig::TypedParameter<const char*>("k", "d", data)(), c.value);
    }
    BootConfig::Data data;
    data.Append("bare", nullptr);
    EXPECT_EQ(BootConfig::TypedParameter<std::int32_t>("bare", 7, data)(), 7);
    // A key with no value reads as null text but as the default for an integer; only an absent key
    // gives the text default.
    EXPECT_EQ(BootConfig::TypedParameter<const char*>("bare", "d", data)(), nullptr);
    EXPECT_STREQ(BootConfig::TypedParameter<const char*>("absent", "d", data)(), "d");
}

TEST(BootConfigScripts, ScriptsAppendSetAndGetThroughManagedStrings)
{
    plenxtest::ScopedRuntime runtime;
    BootConfig::Data data;
    auto managed = [](const char* text) { return ICallString{scripting_string_new(text)}; };
    const ICallString none{};
    std::vector<ICallString> made;
    // Every string passed in is kept in made so that the loop at the end can free it.
    auto keep = [&](const char* text)
    {
        made.push_back(managed(text));
        return made.back();
    };
    // Both keys join because they differ only in ASCII letters; the non-ASCII bytes must match
    // exactly.
    BootConfigDataBindings::Append(&data, keep("k\xc3\xa9y"), keep("one"));
    BootConfigDataBindings::Append(&data, keep("K\xc3\xa9Y"), keep("two"));
    BootConfigDataBindings::Append(&data, keep("bare"), none);
    // A null key and a null store are both ignored without adding anything.
    BootConfigDataBindings::Append(&data, none, keep("ignored"));
    BootConfigDataBindings::Append(nullptr, keep("ignored"), keep("ignored"));
    EXPECT_EQ(Dump(data), "[k\xc3\xa9y:one|two][bare:]");

    // The returned string is converted before it is released; a null result converts to "".
    auto get = [&](const ICallString& key)
    {
        ScriptingStringPtr result = BootConfigDataBindings::Get(&data, key);
        const core::string text = scripting_cpp_string_for(result);
        scripting_string_release_stand_in(result);
        return std::string(text.c_str());
    };
    EXPECT_EQ(get(keep("KEY")), "") << "no folding beyond ASCII: another key";
    EXPECT_EQ(get(keep("k\xc3\xa9Y")), "one");
    EXPECT_EQ(get(keep("bare")), "");
    EXPECT_EQ(get(none), "");
    BootConfigDataBindings::Set(&data, keep("bare"), keep("now"));
    // A null value through Set leaves the key in place with no value.
    BootConfigDataBindings::Set(&data, keep("k\xc3\xa9y"), none);
    EXPECT_EQ(Dump(data), "[k\xc3\xa9y:][bare:now]");
    for (const ICallString& argument : made)
        scripting_string_release_stand_in(argument.str);
}

class BootConfigFileTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // The process id keeps parallel test processes from sharing the directory.
        m_Dir = fs::temp_directory_path() / ("plenx-bootconfig-" + std::to_string(getpid()));
        fs::create_directories(m_Dir);
        BootConfig::GetGlobalConfig()->Clear();
    }
    void TearDown() override
    {
        BootConfig::GetGlobalConfig()->Clear();
        fs::remove_all(m_Dir);
        plenxtest::RuntimeTest::TearDown();
    }
    void WriteFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    fs::path m_Dir;
};

TEST_F(BootConfigFileTest, TheFileIsReadThenTheCommandLineAppliedOnTop)
{
    WriteFile(m_Dir / "boot.config", "scripting-runtime-version=latest\r\nwait-for-native-debugger=1\r\n\r\n");
    const char* arguments[] = {"-wait-for-native-debugger", "0", "-batchmode"};
    ASSERT_TRUE(BootConfig::InitFromFileFormatted(arguments, 3, "%s/%s", m_Dir.c_str(), "boot.config"));
    EXPECT_EQ(Dump(*BootConfig::GetGlobalConfig()),
              "[scripting-runtime-version:latest][wait-for-native-debugger:0][batchmode:]");
}

TEST_F(BootConfigFileTest, LargeFilesAreReadFromTheHeap)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    // The assertion keeps the text past 1999 bytes, so the test really reads a file of that size.
    ASSERT_GT(text.size(), 1999u);
    WriteFile(m_Dir / "big.config", text);
    ASSERT_TRUE(BootConfig::InitFromFile(nullptr, 0, (m_Dir / "big.config").c_str()));
    EXPECT_EQ(BootConfig::GetGlobalConfig()->GetKeyCount(), 500);
    // "KEY499" finds "key499" through ASCII case folding, and the value keeps its inner space.
    EXPECT_STREQ(BootConfig::GetValue("KEY499"), "value 499");
}

TEST_F(BootConfigFileTest, AFileOfAnySizeIsReadWhole)
{
    // Past a mebibyte: the store sets no size of its own, so the last line still counts.
    {
        std::ofstream out(m_Dir / "huge.config", std::ios::binary);
        const std::string line(1023, 'a');
        // 2049 identical lines of 1023 'a's, about 2 MiB. Repeated keys with no value collapse
        // into one key, so with "last" and "x" the store holds 3 keys.
        for (int written = 0; written <= 2048; ++written)
            out << line << '\n';
        out << "last = yes\n";
    }
    const char* arguments[] = {"-x", "1"};
    ASSERT_TRUE(BootConfig::InitFromFile(arguments, 2, (m_Dir / "huge.config").c_str()));
    EXPECT_EQ(BootConfig::GetGlobalConfig()->GetKeyCount(), 3);
    EXPECT_STREQ(BootConfig::GetValue("last"), "yes");
    EXPECT_STREQ(BootConfig::GetValue("x"), "1");
}

TEST_F(BootConfigFileTest, MissingOrOverlongFilesAreRefusedWithoutParsing)
{
    const char* arguments[] = {"-x", "1"};
    // A missing file and a null path both fail.
    EXPECT_FALSE(BootConfig::InitFromFile(arguments, 2, (m_Dir / "missing").c_str()));
    EXPECT_FALSE(BootConfig::InitFromFile(arguments, 2, nullptr));

    const std::string longName(1100, 'n');
    // The log expectation is registered before the call that should log the error.
    EXPECT_LOG(kLogTypeError, "The path of the boot configuration is");
    EXPECT_FALSE(BootConfig::InitFromFileFormatted(arguments, 2, "%s/%s", m_Dir.c_str(), longName.c_str()));
    // When a load is refused, the command-line arguments are not applied either, so the store
    // stays empty.
    EXPECT_EQ(BootConfig::GetGlobalConfig()->GetKeyCount(), 0);
}

TEST_F(BootConfigFileTest, SavedStoresReadBackWithBareKeysGainingAnEmptyValue)
{
    BootConfig::Data data;
    data.InitFromString(nullptr, 0, "a=1\na=2\nbare\nempty=\ninner = x = y");
    const fs::path path = m_Dir / "saved.config";
    ASSERT_TRUE(data.SaveToFile(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each value is written on its own "key=value" line, and a key with no value is written as
    // "key=". Trimmed spacing around the first '=' is not restored, but inner spaces are kept.
    EXPECT_EQ(bytes, "a=1\na=2\nbare=\nempty=\ninner=x = y\n");

    BootConfig::Data again;
    ASSERT_TRUE(again.InitFromFile(nullptr, 0, path.c_str()));
    EXPECT_EQ(Dump(again), "[a:1|2][bare:][empty:][inner:x = y]");
    // After reloading, the former key with no value holds one empty value.
    EXPECT_EQ(again.GetValueCount("bare"), 1);
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(data.SaveToFile((m_Dir / "no" / "such" / "folder").c_str()));
}
} // namespace
