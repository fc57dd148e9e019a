/*
 * Turns shader tag texts into small integer ids, kept in one process-wide map whose ASCII
 * case-insensitive ordering gives "Vertex" and "VERTEX" the same id. Initialize creates the map,
 * gives "<invalid>" id 0 and resolves the well-known tag ids and the pass light-mode ids. Cleanup
 * frees every key copy and the map. Lookups first try under the read lock and take the write lock
 * only to insert, and any lookup before Initialize yields 0.
 */
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <map>

namespace shadertag
{
ShaderTagID kLightMode;
ShaderTagID kShadowCaster;
ShaderTagID kShadowCollector;
ShaderTagID kVertex;
ShaderTagID kVertexLM;
ShaderTagID kVertexLMRGBM;
ShaderTagID kTrue;
ShaderTagID kQueue;
ShaderTagID kRequireOptions;
ShaderTagID kForceNoShadowCasting;
ShaderTagID kIgnoreProjector;
ShaderTagID kShadowSupport;
ShaderTagID kPassFlags;
ShaderTagID kRenderType;
ShaderTagID kDisableBatching;
ShaderTagID kLodFading;
ShaderTagID kRenderPipeline;
ShaderTagID kPassLightModeTagNameIDs[kPassTypeCount];

namespace
{
// ASCII case folding only, bytes compared unsigned: "VERTEX" finds "Vertex".
struct CompareInsensitive
{
    bool operator()(const char* a, const char* b) const
    {
        // Both bytes are folded to lower case before comparing; a mismatch orders by the folded
        // bytes, and a shared terminator means equal, so "abc" sorts before "abcd" because 0 <
        // 'd'.
        for (;; ++a, ++b)
        {
            unsigned char ca = static_cast<unsigned char>(*a);
            unsigned char cb = static_cast<unsigned char>(*b);
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca + ('a' - 'A'));
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb + ('a' - 'A'));
            if (ca != cb)
                return ca < cb;
            if (ca == 0)
                return false;
        }
    }
};
// Keys are heap copies owned by the map and freed in Cleanup.
typedef std::map<const char*, ShaderTagID, CompareInsensitive> TagMap;

TagMap* s_ShaderTagIDs = nullptr;
SpinReadWriteLock s_ShaderTagIDsLock;

struct WellKnown
{
    ShaderTagID* id;
    const char* text;
};
const WellKnown kWellKnown[] = {
    {&kLightMode, "LIGHTMODE"},
    {&kShadowCaster, "SHADOWCASTER"},
    {&kShadowCollector, "SHADOWCOLLECTOR"},
    {&kVertex, "Vertex"},
    {&kVertexLM, "VertexLM"},
    {&kVertexLMRGBM, "VertexLMRGBM"},
    {&kTrue, "true"},
    {&kQueue, "QUEUE"},
    {&kRequireOptions, "REQUIREOPTIONS"},
    {&kForceNoShadowCasting, "FORCENOSHADOWCASTING"},
    {&kIgnoreProjector, "IGNOREPROJECTOR"},
    {&kShadowSupport, "SHADOWSUPPORT"},
    {&kPassFlags, "PASSFLAGS"},
    {&kRenderType, "RenderType"},
    {&kDisableBatching, "DisableBatching"},
    {&kLodFading, "LodFading"},
    {&kRenderPipeline, "RenderPipeline"},
};
// Indexed by pass type; each text's id is stored in kPassLightModeTagNameIDs at the same index.
const char* const kPassLightModes[kPassTypeCount] = {
    "ALWAYS",      "VERTEX",       "VERTEXLM",     "VERTEXLMRGBM",    "FORWARDBASE",
    "FORWARDADD",  "PREPASSBASE",  "PREPASSFINAL", "SHADOWCASTER",    "SHADOWCOLLECTOR",
    "DEFERRED",    "META",         "MOTIONVECTORS", "NEVEREXECUTED",  "SRPDEFAULTUNLIT",
};

void StaticInitializeTags(void*)
{
    Initialize();
}
void StaticCleanupTags(void*)
{
    Cleanup();
}
// The shader runtime's tables start before the property names (order -1) and stop after them.
RegisterRuntimeInitializeAndCleanup s_ShaderTagCallbacks(StaticInitializeTags, StaticCleanupTags, -1);
} // namespace

ShaderTagID GetShaderTagID(const char* text)
{
    // Null or empty text gives 0, the id "<invalid>" holds.
    if (text == nullptr || text[0] == '\0')
        return 0;
    {
        SpinReadWriteLock::AutoReadLock lock(s_ShaderTagIDsLock);
        if (s_ShaderTagIDs == nullptr)
            return 0;
        TagMap::const_iterator found = s_ShaderTagIDs->find(text);
        if (found != s_ShaderTagIDs->end())
            return found->second;
    }
    // The copy is allocated outside the write lock, so another thread may insert the same text
    // between the two locks; the second find catches that and frees the unneeded copy.
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(PLX_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length + 1);

    SpinReadWriteLock::AutoWriteLock lock(s_ShaderTagIDsLock);
    if (s_ShaderTagIDs == nullptr)
    {
        PLX_FREE(kMemShader, copy);
        return 0;
    }
    TagMap::const_iterator found = s_ShaderTagIDs->find(text);
    if (found != s_ShaderTagIDs->end())
    {
        PLX_FREE(kMemShader, copy);
        return found->second;
    }
    // The map's size is the new id: with "<invalid>" at 0, texts get 1, 2, 3 in first-use order,
    // and since entries are never removed the size never repeats an id.
    const ShaderTagID id = static_cast<ShaderTagID>(s_ShaderTagIDs->size());
    s_ShaderTagIDs->insert(std::make_pair(copy, id));
    return id;
}

ShaderTagID GetShaderTagID(const core::string& text)
{
    return GetShaderTagID(text.c_str());
}

core::string GetShaderTagName(ShaderTagID id)
{
    // Id 0 gives the empty text, not "<invalid>".
    if (id == 0)
        return core::string();
    SpinReadWriteLock::AutoReadLock lock(s_ShaderTagIDsLock);
    // A linear scan over values, because the map is keyed by text; an id never handed out falls
    // through to "<unknown tag>".
    if (s_ShaderTagIDs != nullptr)
        for (const TagMap::value_type& entry : *s_ShaderTagIDs)
            if (entry.second == id)
                return core::string(entry.first);
    return core::string("<unknown tag>");
}

void Initialize()
{
    {
        SpinReadWriteLock::AutoWriteLock lock(s_ShaderTagIDsLock);
        // A second call leaves the existing map and ids as they are.
        if (s_ShaderTagIDs != nullptr)
            return;
        s_ShaderTagIDs = PLX_NEW(TagMap, kMemShader)();
        // "<invalid>" shares id 0 with the empty text.
        const char invalid[] = "<invalid>";
        char* copy = static_cast<char*>(PLX_MALLOC(kMemShader, sizeof(invalid)));
        std::memcpy(copy, invalid, sizeof(invalid));
        s_ShaderTagIDs->insert(std::make_pair(copy, 0));
    }
    // These lookups run after the write lock is released, since GetShaderTagID takes the lock
    // itself.
    for (const WellKnown& entry : kWellKnown)
        *entry.id = GetShaderTagID(entry.text);
    for (int i = 0; i < kPassTypeCount; ++i)
        kPassLightModeTagNameIDs[i] = GetShaderTagID(kPassLightModes[i]);
}

void Cleanup()
{
    SpinReadWriteLock::AutoWriteLock lock(s_ShaderTagIDsLock);
    if (s_ShaderTagIDs == nullptr)
        return;
    // Frees every key copy, "<invalid>" included, before the map goes.
    for (const TagMap::value_type& entry : *s_ShaderTagIDs)
        PLX_FREE(kMemShader, const_cast<char*>(entry.first));
    PLX_DELETE(s_ShaderTagIDs, kMemShader);
}
} // namespace shadertag
