/*
 * Maps a script string to an interned shader property id, using a stack buffer when the string is
 * short and pure ASCII and a UTF-8 copy otherwise.
 */
#include "runtime/shaders/ScriptingStringToProperty.h"

#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/utilities/UnicodeConversion.h"

std::uint32_t ScriptingStringToProperty(ICallString& name)
{
    if (name.IsNull())
        return 0xFFFFFFFFu;

    const int length = scripting_string_length(name.str);
    constexpr int kStackCapacity = 256;
    // Strictly below 256 leaves a slot for the terminator: a length of 255 puts it at ascii[255].
    if (length < kStackCapacity)
    {
        char ascii[kStackCapacity];
        if (FastTestAndConvertUtf16ToAscii(ascii, scripting_string_chars(name.str), length))
        {
            ascii[length] = '\0';
            Quellform::FastPropertyName property;
            property.Init(ascii);
            return static_cast<std::uint32_t>(property.index);
        }
    }

    // Reached for strings of 256 or more characters and for any that fail the ASCII test.
    const core::string utf8 = scripting_cpp_string_for(name.str);
    Quellform::FastPropertyName property;
    property.Init(utf8.c_str());
    return static_cast<std::uint32_t>(property.index);
}
