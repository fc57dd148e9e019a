#pragma once
// Stand-in for the mesh asset's services that the engine start and the shut-down call until
// meshes land: the manager of the meshes' shared vertex formats, made once the shader runtime
// is up and freed before the device goes. Each call only appends its name to the stand-ins'
// call log (runtime/core/callbacks/StandInCallLog.h). The device's side of meshes (vertex
// layouts, the dynamic vertex buffer, skinning requests) is its vocabulary:
// runtime/gfxdevice/MeshServicesStandIn.h. Replaced when meshes land; the callers keep these
// names. Main thread.

void InitializeMeshVertexFormatManager();
void CleanupMeshVertexFormatManager();
