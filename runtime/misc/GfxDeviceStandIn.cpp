/*
 * A single file-local flag answers the query; the setter overwrites it.
 */
#include "runtime/misc/GfxDeviceStandIn.h"

namespace
{
bool s_HasGfxDevice = false;
}

bool IsGfxDevice()
{
    return s_HasGfxDevice;
}

void SetGfxDeviceStandIn(bool exists)
{
    s_HasGfxDevice = exists;
}
