#pragma once
// The engine side of the scripts' access to a boot configuration store, the internal calls
// "PlenxEngine.BootConfigData::Append", "::Set" and "::Get". Managed strings arrive as
// UTF-8 texts and a null managed string is a null text; a call on a null store does
// nothing. Main thread.

#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/misc/BootConfig.h"

namespace BootConfigDataBindings
{
void Append(BootConfig::Data* data, const ICallString& key, const ICallString& value);
void Set(BootConfig::Data* data, const ICallString& key, const ICallString& value);
// The key's first value as a new managed string; the empty string when the key is null,
// absent or without a value.
ScriptingStringPtr Get(const BootConfig::Data* data, const ICallString& key);
} // namespace BootConfigDataBindings
