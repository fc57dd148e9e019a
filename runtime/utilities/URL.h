#pragma once
// Tells a URL from a file path: a URL begins with one or more ASCII letters followed by
// "://" (so "file:///x" is a URL, and a drive path "C:/x" is not).

#include "runtime/containers/String.h"

bool IsURL(const char* text);
bool IsURL(const core::string& text);
