/*
 * Checks that a CGProgram object written into a data folder reads back through the persistent
 * manager with its stored name and an empty script class name.
 */
#include "runtime/shaders/CGProgram.h"

#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Registers CGProgram so the persistent manager can create one while reading the folder.
class CGProgramTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<CGProgram>(); }
};

TEST_F(CGProgramTest, StoredProgramLoadsFromADataFolderWithItsNameAndNoScriptClass)
{
    core::string error;
    ASSERT_TRUE(BuildFolder("file sharedassets0.assets\n"
                            "object 7 CGProgram\n"
                            "m_Name = \"Lighting/Helpers\"\n",
                            error))
        << error.c_str();
    // The object is found by the file path plus file ID 7 from the description.
    const int id = GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 7);
    CGProgram* program = dynamic_cast<CGProgram*>(GetPersistentManager().ReadObject(id));
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->GetName(), "Lighting/Helpers");
    EXPECT_TRUE(program->GetScriptClassName().empty());
}
} // namespace
