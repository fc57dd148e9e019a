/*
 * Checks that converting a scripting string to a shader property id agrees with the property name
 * table. ViaScript wraps a UTF-8 text in a scripting string, converts it and releases it, while
 * ViaTable initialises a property name directly and reads its index.
 */
#include "runtime/shaders/ScriptingStringToProperty.h"

#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using plenxtest::RuntimeTest;

std::uint32_t ViaScript(const char* utf8)
{
    ICallString argument;
    argument.str = scripting_string_new(utf8);
    const std::uint32_t id = ScriptingStringToProperty(argument);
    // The string is released only after the id has been taken from it.
    scripting_string_release_stand_in(argument.str);
    return id;
}

std::uint32_t ViaTable(const char* utf8)
{
    Quellform::FastPropertyName property;
    property.Init(utf8);
    return static_cast<std::uint32_t>(property.index);
}

TEST_F(RuntimeTest, ANullStringIsNoProperty)
{
    ICallString none;
    // A default ICallString holds no string and converts to the all-ones id.
    EXPECT_EQ(ScriptingStringToProperty(none), 0xFFFFFFFFu);
}

TEST_F(RuntimeTest, EveryPathGivesTheIdTheNameTableGives)
{
    const std::string ascii255(255, 'a');
    const std::string ascii256(256, 'b');
    // The stack path ends at 255 units; longer names and names outside ASCII take UTF-8.
    const std::string cases[] = {"_MainTex", "", ascii255, ascii256, "_Col\xC3\xA9ur", "_Color"};
    for (const std::string& name : cases)
    {
        const std::uint32_t id = ViaScript(name.c_str());
        EXPECT_EQ(id, ViaTable(name.c_str())) << name.size() << " bytes";
        // A second conversion of the same text must not hand out a new id.
        EXPECT_EQ(ViaScript(name.c_str()), id) << "the same name keeps its id";
    }
    EXPECT_NE(ViaScript("_MainTex"), ViaScript("_Color"));
}
} // namespace
