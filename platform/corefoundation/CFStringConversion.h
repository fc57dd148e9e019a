#pragma once
// Platform strings to engine strings.

#include "platform/corefoundation/CFString.h"
#include "runtime/containers/String.h"

// The text of a platform string in the given encoding (UTF-8 in the engine), label
// String; empty for a null string or when the conversion fails.
core::string CFStringToString(CFStringRef string, CFStringEncoding encoding = kCFStringEncodingUTF8);
