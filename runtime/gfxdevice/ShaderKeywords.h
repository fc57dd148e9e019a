#pragma once
// The process-wide shader keyword table: every keyword name gets a small index once, in
// creation order, so keyword sets are fixed 256-bit sets and selecting a variant compares
// four words. The 33 built-in keywords take indices 0 ("SPOT") to 32
// ("EDITOR_VISUALIZATION"). The table holds at most 256 keywords; a name past that is
// reported once and shares index 255. Any thread (reader-writer spin lock); the table lives
// from the shader runtime's start-up (order -1) to its shut-down.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"

#include <vector>

namespace keywords
{
inline constexpr int kBuiltinKeywordCount = 33;

// Creates the table with the built-in keywords; a second call does nothing.
void Initialize();
// Frees the table and every name.
void Cleanup();

// The index of the keyword, created when new (case-sensitive). Outside the table's
// lifetime -1.
int Create(const char* name);
// The name of the index; "" when no keyword has it. Valid while the table lives.
const char* GetKeywordName(int index);
// The number of keywords in the table.
int GetKeywordCount();

// Clears the set, then enables the keyword of every word of the text split at single
// spaces (empty words skipped).
void StringToKeywordSet(const core::string& text, ShaderKeywordSet& out);
// The names of the enabled keywords, sorted by their bytes.
void KeywordSetToKeywordNames(const ShaderKeywordSet& set, std::vector<core::string>& out);
// The sorted names joined by single spaces.
void KeywordSetToString(const ShaderKeywordSet& set, core::string& out);
void KeywordNamesToString(const std::vector<core::string>& names, core::string& out);
// The names in the given order, a space before each name once the text is not empty.
void KeywordSetToStringDontSort(const std::vector<core::string>& names, core::string& out);
} // namespace keywords
