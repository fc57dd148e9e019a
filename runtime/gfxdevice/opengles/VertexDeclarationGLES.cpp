/*
 * Makes and frees the GLES vertex declarations for the base cache, both in the kMemGfxDevice
 * memory area.
 */
#include "runtime/gfxdevice/opengles/VertexDeclarationGLES.h"

#include "runtime/allocator/Allocation.h"

VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const VertexChannelsInfo& channels)
{
    return PLX_NEW(VertexDeclarationGLES, kMemGfxDevice)(channels);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    PLX_DELETE(declaration, kMemGfxDevice);
}
