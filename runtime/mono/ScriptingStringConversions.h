#pragma once
// The managed-string forms of the foundation's text types: a UTF16String that borrows a
// managed string's units or makes a managed string of its text, and the PropertyName of a
// managed string's text. Main thread, like every managed call.

#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/utilities/PropertyName.h"
#include "runtime/utilities/UTF16String.h"

// Points the text at the managed string's own characters (it owns nothing); null or empty
// gives the empty state.
void BorrowString(UTF16String& text, ScriptingStringPtr managed);
// A new managed string with the text; null for an empty text.
ScriptingStringPtr GetScriptingString(const UTF16String& text);

// The identifier of a managed string's text (PropertyNameFromUTF16 of its units); 0 for
// null.
PropertyName PropertyNameFromString(ScriptingStringPtr managed);
