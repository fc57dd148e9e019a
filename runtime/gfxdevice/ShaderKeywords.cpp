/*
 * Implements the keyword table and the conversions between keyword texts, name lists and bit sets.
 * One heap table behind a spin reader-writer lock maps each name to its index and keeps the owned
 * name copies by index; the runtime start-up and clean-up hooks create and free it. Create looks a
 * name up under the read lock and takes the write lock only to insert, checking again there. The
 * text functions build on Create, so keywords named in a text are added to the table.
 */
#include "runtime/gfxdevice/ShaderKeywords.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/XXHash.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

std::uint32_t ShaderKeywordSet::GetHash() const
{
    // Hashes all 32 bytes of the four words, so equal sets hash equally.
    return XXH32(m_Bits, sizeof(m_Bits), 0x8F37154Bu);
}

namespace keywords
{
namespace
{
// Initialize creates these in array order, so their indices follow this order.
const char* const kBuiltinKeywords[kBuiltinKeywordCount] = {
    "SPOT",
    "DIRECTIONAL",
    "DIRECTIONAL_COOKIE",
    "POINT",
    "POINT_COOKIE",
    "SHADOWS_DEPTH",
    "SHADOWS_SCREEN",
    "SHADOWS_CUBE",
    "SHADOWS_SOFT",
    "SHADOWS_SPLIT_SPHERES",
    "SHADOWS_SINGLE_CASCADE",
    "LIGHTMAP_ON",
    "DIRLIGHTMAP_COMBINED",
    "DYNAMICLIGHTMAP_ON",
    "LIGHTMAP_SHADOW_MIXING",
    "SHADOWS_SHADOWMASK",
    "LIGHTPROBE_SH",
    "FOG_LINEAR",
    "FOG_EXP",
    "FOG_EXP2",
    "_EMISSION",
    "VERTEXLIGHT_ON",
    "SOFTPARTICLES_ON",
    "PLENX_HDR_ON",
    "LOD_FADE_PERCENTAGE",
    "LOD_FADE_CROSSFADE",
    "INSTANCING_ON",
    "PROCEDURAL_INSTANCING_ON",
    "PLENX_SINGLE_PASS_STEREO",
    "ETC1_EXTERNAL_ALPHA",
    "STEREO_INSTANCING_ON",
    "STEREO_MULTIVIEW_ON",
    "EDITOR_VISUALIZATION",
};

// Keyed by a view of the owned copy; the index-ordered array answers GetKeywordName without
// a walk. The overflow message walks the names in byte order by sorting a copy.
struct KeywordTable
{
    std::unordered_map<std::string_view, int> indices;
    const char* names[kMaxShaderKeywords] = {};
    int count = 0;
};

KeywordTable* s_KeywordTable = nullptr;
SpinReadWriteLock s_KeywordMapLock;

// Read lock held.
int ReportOverflow(const char* name)
{
    // Copies only the pointers and sorts them with strcmp into byte order; the index order in
    // names is left untouched.
    std::vector<const char*> sorted(s_KeywordTable->names, s_KeywordTable->names + s_KeywordTable->count);
    std::sort(sorted.begin(), sorted.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    core::string message = Format("Maximum number (%i) of shader keywords exceeded, keyword %s will be ignored.\n"
                                  "You will have to delete some shaders or make them use less keywords.\n"
                                  "Keywords used in project now:",
                                  kMaxShaderKeywords, name);
    for (const char* keyword : sorted)
    {
        message += " ";
        message += keyword;
    }
    LogRepeatingStringWithFlags(message.c_str(), kLogFlagError);
    // Every overflowing name maps to the last index, 255, so its bit is shared with the 256th
    // keyword.
    return kMaxShaderKeywords - 1;
}

void StaticInitializeKeywords(void*)
{
    Initialize();
}
void StaticCleanupKeywords(void*)
{
    Cleanup();
}
// The shader runtime's tables start before the property names (order -1).
RegisterRuntimeInitializeAndCleanup s_KeywordCallbacks(StaticInitializeKeywords, StaticCleanupKeywords, -1);
} // namespace

void Initialize()
{
    {
        SpinReadWriteLock::AutoWriteLock lock(s_KeywordMapLock);
        if (s_KeywordTable != nullptr)
            return;
        s_KeywordTable = PLX_NEW(KeywordTable, kMemShader)();
    }
    // The lock is released first because Create takes the same lock itself.
    for (const char* name : kBuiltinKeywords)
        Create(name);
}

void Cleanup()
{
    SpinReadWriteLock::AutoWriteLock lock(s_KeywordMapLock);
    if (s_KeywordTable == nullptr)
        return;
    // Create allocated the names with PLX_MALLOC under kMemShader, and they are freed with that
    // label; the table goes last because its map keys view them.
    for (int i = 0; i < s_KeywordTable->count; ++i)
        PLX_FREE(kMemShader, const_cast<char*>(s_KeywordTable->names[i]));
    PLX_DELETE(s_KeywordTable, kMemShader);
}

int Create(const char* name)
{
    if (name == nullptr)
        return -1;
    const std::string_view key(name);
    {
        SpinReadWriteLock::AutoReadLock lock(s_KeywordMapLock);
        if (s_KeywordTable == nullptr)
            return -1;
        const auto found = s_KeywordTable->indices.find(key);
        if (found != s_KeywordTable->indices.end())
            return found->second;
        // A full table still answers known names above; only a new name reaches the overflow
        // report.
        if (s_KeywordTable->count == kMaxShaderKeywords)
            return ReportOverflow(name);
    }

    // The copy is made outside any lock, so no allocation happens while the write lock is held.
    char* copy = static_cast<char*>(PLX_MALLOC(kMemShader, key.size() + 1));
    std::memcpy(copy, name, key.size() + 1);
    {
        SpinReadWriteLock::AutoWriteLock lock(s_KeywordMapLock);
        if (s_KeywordTable != nullptr && s_KeywordTable->count < kMaxShaderKeywords)
        {
            // The map key views the owned copy, not the caller's string, so it stays valid after
            // the call returns.
            const auto inserted = s_KeywordTable->indices.emplace(std::string_view(copy, key.size()),
                                                                  s_KeywordTable->count);
            if (inserted.second)
            {
                s_KeywordTable->names[s_KeywordTable->count++] = copy;
                return inserted.first->second;
            }
            // Another thread inserted the same name between the two locks; its index is returned
            // and this copy is dropped.
            PLX_FREE(kMemShader, copy);
            return inserted.first->second;
        }
    }
    PLX_FREE(kMemShader, copy);
    // The table filled up (or went away) between the two locks.
    SpinReadWriteLock::AutoReadLock lock(s_KeywordMapLock);
    if (s_KeywordTable == nullptr)
        return -1;
    const auto found = s_KeywordTable->indices.find(key);
    // Either another thread's insert made the name known, or the table is full and the name is
    // reported (index 255).
    return found != s_KeywordTable->indices.end() ? found->second : ReportOverflow(name);
}

const char* GetKeywordName(int index)
{
    SpinReadWriteLock::AutoReadLock lock(s_KeywordMapLock);
    if (s_KeywordTable == nullptr || index < 0 || index >= s_KeywordTable->count)
        return "";
    return s_KeywordTable->names[index];
}

int GetKeywordCount()
{
    SpinReadWriteLock::AutoReadLock lock(s_KeywordMapLock);
    return s_KeywordTable != nullptr ? s_KeywordTable->count : 0;
}

void StringToKeywordSet(const core::string& text, ShaderKeywordSet& out)
{
    out.Reset();
    const char* data = text.c_str();
    const std::size_t length = text.size();
    // Words are copied out with their terminator: on the stack for ordinary texts, from the
    // temporary allocator for long ones.
    char stackBuffer[2000];
    // Example: a 1998-character text needs 1999 bytes and fits the stack buffer; at 1999
    // characters it needs 2000 bytes and goes to the heap. Any single word fits, since no word is
    // longer than the text.
    char* buffer = length + 1 < sizeof(stackBuffer) ? stackBuffer
                                                    : static_cast<char*>(PLX_MALLOC(kMemTempAlloc, length + 1));
    std::size_t start = 0;
    while (start < length)
    {
        std::size_t end = start;
        // Only the space character splits; tabs and other whitespace stay inside a word.
        while (end < length && data[end] != ' ')
            ++end;
        // Two spaces in a row give an empty word, which is skipped. Example: in "A  B" the words
        // are at 0 to 1 and 3 to 4. Start moves past each space, and past the end after the last
        // word.
        if (end > start)
        {
            std::memcpy(buffer, data + start, end - start);
            buffer[end - start] = '\0';
            // If the table does not exist, Create returns -1, which Enable's range check ignores.
            out.Enable(Create(buffer));
        }
        start = end + 1;
    }
    if (buffer != stackBuffer)
        PLX_FREE(kMemTempAlloc, buffer);
}

void KeywordSetToKeywordNames(const ShaderKeywordSet& set, std::vector<core::string>& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(set.CountEnabled()));
    for (int i = 0; i < kMaxShaderKeywords; ++i)
        if (set.IsEnabled(i))
            out.emplace_back(GetKeywordName(i));
    std::sort(out.begin(), out.end());
}

void KeywordSetToString(const ShaderKeywordSet& set, core::string& out)
{
    std::vector<core::string> names;
    KeywordSetToKeywordNames(set, names);
    KeywordSetToStringDontSort(names, out);
}

void KeywordNamesToString(const std::vector<core::string>& names, core::string& out)
{
    std::vector<core::string> sorted(names);
    std::sort(sorted.begin(), sorted.end());
    KeywordSetToStringDontSort(sorted, out);
}

void KeywordSetToStringDontSort(const std::vector<core::string>& names, core::string& out)
{
    std::size_t total = 0;
    for (const core::string& name : names)
        total += name.size() + 1;
    // Replaces out with an empty string under out's own memory label, then reserves room for every
    // name plus a separator each.
    out = core::string(out.get_memory_label());
    out.reserve(total);
    for (const core::string& name : names)
    {
        // The check is on the text built so far, not on the position: empty names at the start add
        // no space before the first non-empty name.
        if (!out.empty())
            out += " ";
        out += name;
    }
}
} // namespace keywords
