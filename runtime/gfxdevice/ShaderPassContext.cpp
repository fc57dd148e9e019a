/*
 * Owns the shared pass context: Initialize makes it only when absent, Cleanup deletes it, and
 * GetDefaultPassContext makes it on first use. CopyFrom copies member by member because
 * whole-context copying is deleted, so the sheet keeps its own label.
 */
#include "runtime/gfxdevice/ShaderPassContext.h"

#include "runtime/allocator/Allocation.h"

ShaderPassContext* g_SharedPassContext = nullptr;

void ShaderPassContext::CopyFrom(const ShaderPassContext& other)
{
    m_Keywords = other.m_Keywords;
    m_Properties.CopyFrom(other.m_Properties);
    m_UsePassStencilState = other.m_UsePassStencilState;
}

void ShaderPassContextInitialize()
{
    if (g_SharedPassContext == nullptr)
        g_SharedPassContext = PLX_NEW(ShaderPassContext, kMemShader)();
}

void ShaderPassContextCleanup()
{
    PLX_DELETE(g_SharedPassContext, kMemShader);
}

ShaderPassContext& GetDefaultPassContext()
{
    ShaderPassContextInitialize();
    return *g_SharedPassContext;
}
