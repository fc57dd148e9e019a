#pragma once
// Stand-in for the player preferences of the shell (typed values kept between runs), as the
// screen manager and the start-up choices call them: values live in memory for the process.
// Replaced when the preferences land; the callers keep these names.

#include "runtime/containers/String.h"

namespace PlayerPrefs
{
int GetInt(const core::string& key, int defaultValue = 0);
bool SetInt(const core::string& key, int value);
core::string GetString(const core::string& key, const core::string& defaultValue = core::string());
bool SetString(const core::string& key, const core::string& value);
bool HasKey(const core::string& key);
void DeleteAll();
bool Sync();
} // namespace PlayerPrefs
