/*
 * Turns the scripts' Append, Set and Get calls into calls on a boot configuration store. Each
 * managed string argument is converted to UTF-8 once and passed on as a text, and a null one is
 * passed as null, so the store's own rules for a null key or value apply. Append and Set share one
 * forwarding helper that takes the store operation as a member pointer.
 */
#include "runtime/misc/BootConfigBindings.h"

namespace BootConfigDataBindings
{
namespace
{
// The text of a managed string argument, or null for a null one.
struct Utf8Argument
{
    // isNull is declared before text, so it is set first; text is converted only for a non-null
    // string and otherwise stays empty.
    explicit Utf8Argument(const ICallString& argument) : isNull(argument.IsNull())
    {
        if (!isNull)
            text = argument.ToUTF8();
    }
    // The pointer points into this object's own string, so it is valid only while the Utf8Argument
    // lives.
    const char* Get() const { return isNull ? nullptr : text.c_str(); }

    bool isNull;
    core::string text;
};

// Append and Set take the same arguments.
void Forward(BootConfig::Data* data, const ICallString& key, const ICallString& value,
             void (BootConfig::Data::*operation)(const char*, const char*))
{
    if (data == nullptr)
        return;
    // Both texts are held in locals until the store call returns, because Get hands out pointers
    // into them.
    const Utf8Argument keyText(key);
    const Utf8Argument valueText(value);
    (data->*operation)(keyText.Get(), valueText.Get());
}
} // namespace

void Append(BootConfig::Data* data, const ICallString& key, const ICallString& value)
{
    Forward(data, key, value, &BootConfig::Data::Append);
}

void Set(BootConfig::Data* data, const ICallString& key, const ICallString& value)
{
    Forward(data, key, value, &BootConfig::Data::Set);
}

ScriptingStringPtr Get(const BootConfig::Data* data, const ICallString& key)
{
    const char* value = nullptr;
    // A null key or store skips the conversion; the converted temporary lives to the end of the
    // full expression, which covers GetValue.
    if (data != nullptr && !key.IsNull())
        value = data->GetValue(key.ToUTF8().c_str(), 0);
    // A null result (absent key, or a key without values) becomes the empty managed string, so
    // scripts never receive null here.
    return scripting_string_new(value != nullptr ? value : "");
}
} // namespace BootConfigDataBindings
