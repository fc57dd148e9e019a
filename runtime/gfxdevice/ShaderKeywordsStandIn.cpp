/*
 * Keeps one process-wide list of keyword names behind a mutex, where a name's position is its
 * keyword index, so indices follow first registration and never move. Create scans for the name,
 * appends it when new, and returns -1 once kMaxShaderKeywords names exist.
 */
#include "runtime/gfxdevice/ShaderKeywordsStandIn.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
struct KeywordTable
{
    Mutex lock;
    dynamic_array<core::string> names{kMemShader};
};
RuntimeStatic<KeywordTable> s_Keywords(kMemShader, 16, "Shader", "KeywordTable");
} // namespace

int keywords::Create(const char* name)
{
    Mutex::AutoLock lock(s_Keywords->lock);
    dynamic_array<core::string>& names = s_Keywords->names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    if (names.size() == kMaxShaderKeywords)
        return -1;
    names.push_back(core::string(name, kMemShader));
    return static_cast<int>(names.size() - 1);
}
