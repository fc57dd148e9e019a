#pragma once
// What the current rendering step contributes to every pass it applies besides the
// material: its enabled keywords and its global shader properties, and whether passes set
// their own stencil state. Render loops fill one and hand it to pass application; jobs take
// their own copies (CopyFrom). One process-wide context, made by the engine's graphics start
// and destroyed by its shut-down, serves rendering outside a camera's loop (main thread).

#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"

struct ShaderPassContext
{
    ShaderKeywordSet m_Keywords;
    ShaderPropertySheet m_Properties{kMemShader};
    // False while a render loop owns the stencil buffer: passes then pass on only their
    // stencil reference.
    bool m_UsePassStencilState = true;

    ShaderPassContext() = default;
    ShaderPassContext(const ShaderPassContext&) = delete;
    ShaderPassContext& operator=(const ShaderPassContext&) = delete;

    // Keywords, properties (this context keeps its label) and the stencil flag.
    void CopyFrom(const ShaderPassContext& other);
};

// The shared context, null outside the engine graphics' lifetime.
extern ShaderPassContext* g_SharedPassContext;

// Makes the shared context (empty keywords and properties, passes' stencil on).
void ShaderPassContextInitialize();
// Destroys it; a second call does nothing.
void ShaderPassContextCleanup();
// The shared context; made on first use when the graphics start has not made it (tests,
// tools that render without the engine's graphics start).
ShaderPassContext& GetDefaultPassContext();
