#include "runtime/camera/SkyboxStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void ReleaseSkyboxVertexBuffers()
{
    GetStandInCallLog().Record("ReleaseSkyboxVertexBuffers");
}
