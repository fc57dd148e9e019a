// Stand-in for the device's own immediate dynamic batching until static and dynamic batching
// lands: no batch can be started, so the calls that follow a refused start do nothing, as
// they do when the dynamic vertex buffer has no chunk to give.
#include "runtime/gfxdevice/GfxDevice.h"

bool GfxDevice::BeginDynamicBatching(ShaderChannelMask, ShaderChannelMask, std::uint32_t, VertexDeclaration*,
                                     std::size_t, std::size_t, GfxPrimitiveType)
{
    m_DynamicBatching.active = false;
    return false;
}

void GfxDevice::DynamicBatchMesh(const Matrix4x4f&, const VertexBufferData&, std::uint32_t, std::uint32_t,
                                 const std::uint16_t*, std::uint32_t, GfxTransformVerticesFlags, std::uint32_t)
{
}

void GfxDevice::EndDynamicBatching(TransformType)
{
}
