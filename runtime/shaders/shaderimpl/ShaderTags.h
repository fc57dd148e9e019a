#pragma once
// Shader tags: the short texts of "LightMode" = "ForwardBase", "Queue" = "Transparent" and
// the like, interned case-insensitively into one process-wide table so that passes, shaders
// and materials compare tag names and values as integers. The first ids are fixed (the
// well-known ids below); later texts follow from 28 in first-interning order, so files keep
// texts, never ids. The table lives from the shader runtime's start-up (order -1) to its
// shut-down; any thread may intern and look up (the table takes a reader-writer spin lock).

#include "runtime/containers/String.h"

#include <cstdint>

typedef std::int32_t ShaderTagID;

namespace shadertag
{
inline constexpr int kPassTypeCount = 15;

extern ShaderTagID kLightMode;
extern ShaderTagID kShadowCaster;
extern ShaderTagID kShadowCollector;
extern ShaderTagID kVertex;
extern ShaderTagID kVertexLM;
extern ShaderTagID kVertexLMRGBM;
extern ShaderTagID kTrue;
extern ShaderTagID kQueue;
extern ShaderTagID kRequireOptions;
extern ShaderTagID kForceNoShadowCasting;
extern ShaderTagID kIgnoreProjector;
extern ShaderTagID kShadowSupport;
extern ShaderTagID kPassFlags;
extern ShaderTagID kRenderType;
extern ShaderTagID kDisableBatching;
extern ShaderTagID kLodFading;
extern ShaderTagID kRenderPipeline;
// The light-mode tag value of each pass type (0 "ALWAYS" to 14 "SRPDEFAULTUNLIT").
extern ShaderTagID kPassLightModeTagNameIDs[kPassTypeCount];

// The id of the text, interned when new; the empty text is 0. Must not be called with a
// non-empty text outside the table's lifetime.
ShaderTagID GetShaderTagID(const core::string& text);
ShaderTagID GetShaderTagID(const char* text);
// The spelling first interned for the id; empty for 0, "<unknown tag>" for an id the table
// does not hold (also outside its lifetime).
core::string GetShaderTagName(ShaderTagID id);

// Creates the table and fills the well-known ids; a second call does nothing.
void Initialize();
// Frees the table; the well-known ids keep their values.
void Cleanup();
} // namespace shadertag
