// The text form of data-folder descriptions: what it reads and how it tells a fault.
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Parses one text that uses every directive and value kind and checks what each becomes; numbers
// keep their source text.
TEST(DataFolderManifest, ReadsFilesObjectsManagersAndValues)
{
    const char* text = "# a comment\n"
                       "manager TimeManager\n"
                       "  m_Step = 0.02   # trailing comment\n"
                       "file level0 version=9 big-endian no-type-trees\n"
                       "object 1 GameObject\n"
                       "  m_Name = \"Main \\\"Camera\\\"\\n\"\n"
                       "  m_Component = [{component: @2},\n"
                       "                 {component: @\"shared assets\":-7}]\n"
                       "  m_Position.x = 1.5\n"
                       "  m_Position.y = -2\n"
                       "  m_Position = {z: 0x10}\n"
                       "  m_Flags = [true, false, null]\n"
                       "object -3 Transform\n"
                       "file \"shared assets\"\n";
    DataFolderManifest manifest;
    core::string error;
    // ASSERT stops the test on a failed parse and prints its message, since the checks below would
    // read empty results.
    ASSERT_TRUE(manifest.Parse(text, error)) << error.c_str();

    // A manager's fields are read like an object's; the value keeps its text "0.02", not a
    // converted number.
    ASSERT_EQ(manifest.m_Managers.size(), 1u);
    EXPECT_STREQ(manifest.m_Managers[0].className.c_str(), "TimeManager");
    ASSERT_NE(manifest.m_Managers[0].fields.FindMember("m_Step"), nullptr);
    EXPECT_STREQ(manifest.m_Managers[0].fields.FindMember("m_Step")->text.c_str(), "0.02");

    ASSERT_EQ(manifest.m_Files.size(), 2u);
    const ManifestFile& level = manifest.m_Files[0];
    EXPECT_STREQ(level.name.c_str(), "level0");
    EXPECT_EQ(level.version, 9);
    // The options big-endian and no-type-trees set these to 1 and 0.
    EXPECT_EQ(level.bigEndian, 1);
    EXPECT_EQ(level.typeTrees, 0);
    EXPECT_STREQ(manifest.m_Files[1].name.c_str(), "shared assets");
    EXPECT_EQ(manifest.m_Files[1].version, -1) << "unset: the writer's default";
    ASSERT_EQ(level.objects.size(), 2u);
    // Local identifiers may be negative, as long as they are nonzero.
    EXPECT_EQ(level.objects[1].localIdentifier, -3);
    EXPECT_STREQ(level.objects[1].className.c_str(), "Transform");

    const ManifestValue& fields = level.objects[0].fields;
    // Escaped quotes and the \n escape are decoded in the stored text.
    EXPECT_STREQ(fields.FindMember("m_Name")->text.c_str(), "Main \"Camera\"\n");
    const ManifestValue* components = fields.FindMember("m_Component");
    ASSERT_NE(components, nullptr);
    ASSERT_EQ(components->kind, ManifestValue::kList);
    ASSERT_EQ(components->children.size(), 2u);
    const ManifestValue* first = components->children[0].FindMember("component");
    ASSERT_NE(first, nullptr);
    // A bare @N leaves the file name empty and keeps N.
    EXPECT_EQ(first->kind, ManifestValue::kReference);
    EXPECT_TRUE(first->text.empty()) << "the current file";
    EXPECT_EQ(first->localIdentifier, 2);
    // @"name":N keeps the file's name and a possibly negative identifier.
    const ManifestValue* second = components->children[1].FindMember("component");
    EXPECT_STREQ(second->text.c_str(), "shared assets");
    EXPECT_EQ(second->localIdentifier, -7);
    EXPECT_EQ(second->line, 8) << "the line the value starts on";

    // Dotted paths and a later structure merge into one.
    const ManifestValue* position = fields.FindMember("m_Position");
    ASSERT_NE(position, nullptr);
    // m_Position.x, m_Position.y and the later {z: ...} end as three members of one structure, and
    // 0x10 stays as written.
    ASSERT_EQ(position->children.size(), 3u);
    EXPECT_STREQ(position->FindMember("x")->text.c_str(), "1.5");
    EXPECT_STREQ(position->FindMember("y")->text.c_str(), "-2");
    EXPECT_STREQ(position->FindMember("z")->text.c_str(), "0x10");
    const ManifestValue* flags = fields.FindMember("m_Flags");
    ASSERT_EQ(flags->children.size(), 3u);
    EXPECT_EQ(flags->children[0].kind, ManifestValue::kBoolean);
    EXPECT_TRUE(flags->children[0].boolean);
    EXPECT_FALSE(flags->children[1].boolean);
    // null inside a list keeps its own kind and is not dropped.
    EXPECT_EQ(flags->children[2].kind, ManifestValue::kNull);
}

// Each faulty text is parsed alone and must fail with exactly the given message, its line
// included.
TEST(DataFolderManifest, FaultsAreToldWithTheirLine)
{
    // A hundred nested lists on one line; the expected message shows this depth is past the
    // parser's limit.
    const std::string nested = "file a\nobject 1 X\nm_A = " + std::string(100, '[') + std::string(100, ']') + "\n";
    struct Case
    {
        std::string text;
        const char* error;
    };
    // Blank lines count towards line numbers, and file names match without regard to case ('a'
    // then 'A'). An unclosed list is reported on the line after the last. A dotted path into a
    // value that is not a structure names the part already given (m_A.x).
    const Case cases[] = {
        {"object 1 GameObject\n", "line 1: an object before any file"},
        {"file a\nm_Name = 1\n", "line 2: the field 'm_Name' comes before any object or manager"},
        {"file a\nobject 1 X\nobject 1 Y\n", "line 3: the local identifier 1 is used twice in 'a'"},
        {"file a\nobject 0 X\n", "line 2: '0' is not a local identifier (a nonzero integer)"},
        {"file a\nobject 1\n", "line 2: an object needs a class name"},
        {"file a version=1\n", "line 1: format version 1 is not one the player reads (0, 2 to 17)"},
        {"file a zipped\n", "line 1: unknown file option 'zipped'"},
        {"file \"a\\nb\"\n", "line 1: a file name holds a control character"},
        {"file a\n\nfile A\n", "line 3: the file 'A' is described twice"},
        {"manager TimeManager\nmanager TimeManager\n", "line 2: the manager TimeManager is described twice"},
        {"flie a\n", "line 1: unknown directive 'flie' (file, object, manager or <field> = <value>)"},
        {"file a\nobject 1 X\nm_A = \"open\n", "line 3: a quoted text ends at the end of its line"},
        {"file a\nobject 1 X\nm_A = \"\\q\"\n", "line 3: unknown escape '\\q'"},
        {"file a\nobject 1 X\nm_A = [1,\n 2\n", "line 5: expected ']' before the end of the text"},
        {"file a\nobject 1 X\nm_A = {x 1}\n", "line 3: expected ':' after the member 'x'"},
        {"file a\nobject 1 X\nm_A = {x: 1, x: 2}\n", "line 3: the member 'x' is given twice"},
        {"file a\nobject 1 X\nm_A = 12abc\n", "line 3: '12abc' is not a number"},
        {"file a\nobject 1 X\nm_A = yes\n", "line 3: 'yes' is not a value"},
        {"file a\nobject 1 X\nm_A =\n", "line 3: a value is missing"},
        {"file a\nobject 1 X\nm_A = 1 2\n", "line 3: unexpected '2'"},
        {"file a\nobject 1 X\nm_A = @0\n", "line 3: a reference to local identifier 0 is written as null"},
        {"file a\nobject 1 X\nm_A = @\"b\"\n", "line 3: a reference to another file is @\"name\":N"},
        {"file a\nobject 1 X\nm_A = 1\nm_A = 2\n", "line 4: the field 'm_A' is given twice"},
        {"file a\nobject 1 X\nm_A.x = 1\nm_A = 2\n", "line 4: the field 'm_A' is given twice"},
        {"file a\nobject 1 X\nm_A = {x: 1}\nm_A.x.y = 2\n", "line 4: the field 'm_A.x' is given twice"},
        {"file a\nobject 1 X\nm_A..x = 1\n", "line 3: 'm_A..x' is not a field name"},
        {nested, "line 3: values are nested too deeply"},
    };
    // A fresh manifest and error for each case, so one case's state cannot affect the next.
    for (const Case& c : cases)
    {
        DataFolderManifest manifest;
        core::string error;
        EXPECT_FALSE(manifest.Parse(core::string(c.text.c_str()), error)) << c.text;
        EXPECT_STREQ(error.c_str(), c.error) << c.text;
    }
}
} // namespace
