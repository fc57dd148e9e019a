#include "runtime/camera/LightingStandIn.h"

#include "runtime/allocator/Allocation.h"

PLX_IMPLEMENT_CLASS(RenderSettings, 104, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Light, 108, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Flare, 121, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Halo, 122, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LensFlare, 123, kClassNoFlags)
PLX_IMPLEMENT_CLASS(FlareLayer, 124, kClassNoFlags)
PLX_IMPLEMENT_CLASS(HaloLayer, 125, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ReflectionProbe, 215, kClassIsSealed)
PLX_IMPLEMENT_CLASS(LightProbeGroup, 220, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightProbeProxyVolume, 259, kClassIsSealed)

namespace
{
int s_LightUpdates = 0;
}

void UpdateAllLights()
{
    ++s_LightUpdates;
}

int GetUpdateAllLightsCountStandIn()
{
    return s_LightUpdates;
}

void SharedLightData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId label = m_Label;
    SharedLightData* self = this;
    PLX_DELETE(self, label);
}
