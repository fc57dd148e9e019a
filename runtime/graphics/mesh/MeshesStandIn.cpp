#include "runtime/graphics/mesh/MeshesStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void InitializeMeshVertexFormatManager()
{
    GetStandInCallLog().Record("InitializeMeshVertexFormatManager");
}

void CleanupMeshVertexFormatManager()
{
    GetStandInCallLog().Record("CleanupMeshVertexFormatManager");
}
