#pragma once
// The snapshot of a mesh that a render node carries for one frame: counted references on the
// CPU and GPU records of the mesh (and of a second mesh whose vertex streams are bound after
// the mesh's own), the renderer's instance ID and the buffers a skinning renderer binds in
// place of the mesh's. Draw callbacks turn it into the buffers and draw range of one draw on
// whatever thread runs the render loop, while the main thread may change or destroy the mesh:
// the records a snapshot holds never change under it (the mesh unshares before writing).
//
// Plain data placed in page memory: no constructor or destructor runs; Init fills it and
// Release drops its references exactly once.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"

#include <cstdint>

class GfxBuffer;
class Mesh;
struct SharedMeshData;
struct SharedMeshRenderingData;

struct MeshRenderingData
{
    SharedMeshData* m_SharedMeshData;
    SharedMeshData* m_AdditionalSharedMeshData;
    SharedMeshRenderingData* m_SharedMeshRenderingData;
    SharedMeshRenderingData* m_AdditionalSharedMeshRenderingData;
    std::int32_t m_InstanceID;
    GfxBuffer* m_VertexBufferOverride;
    GfxBuffer* m_PreviousPositionsBuffer;

    // Takes the references of mesh (not null) and of second (may be null). Main thread.
    void Init(Mesh* mesh, Mesh* second, std::int32_t instanceID, GfxBuffer* vertexBufferOverride,
              GfxBuffer* previousPositionsBuffer);
    // Drops the references; the record is empty afterwards. Any thread.
    void Release();

    // The buffers of one draw: the mesh's streams, the override as stream 0, the second
    // mesh's streams after them, the previous positions (as the normal channel) when motion
    // vectors are asked for and a stream slot is free, the device's default streams for what
    // the mesh lacks, and the declaration. False (out cleared) without GPU data or vertices.
    bool ExtractMeshBuffers(ShaderChannelMask wanted, MeshBuffers& out, bool motionVectors) const;
    // The buffers and the range of one sub-mesh; an index past the last sub-mesh (or negative)
    // draws the last one. False without buffers or sub-meshes.
    bool ExtractMeshBuffersAndDrawRange(ShaderChannelMask wanted, int subMeshIndex, MeshBuffers& out,
                                        DrawBuffersRange& range) const;
};

// The vertex format that reads a stream of previous positions through the normal channel.
class DefaultMeshVertexFormat;
extern DefaultMeshVertexFormat gMotionVectorRenderFormat;

// Whether the current device has a hull or domain stage active, so strip sub-meshes draw
// from their converted triangle lists; the device interface reports none yet.
bool IsTessellationShaderActive();
