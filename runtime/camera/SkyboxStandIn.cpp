/*
 * Registers the Skybox class and records each vertex-buffer release call by name.
 */
#include "runtime/camera/SkyboxStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

PLX_IMPLEMENT_CLASS(Skybox, 45, kClassNoFlags)

void ReleaseSkyboxVertexBuffers()
{
    GetStandInCallLog().Record("ReleaseSkyboxVertexBuffers");
}
