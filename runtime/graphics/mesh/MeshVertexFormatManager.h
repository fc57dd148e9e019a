#pragma once
// The process-wide owner of mesh vertex formats: one MeshVertexFormat per distinct channel
// layout, numbered from 1 in order of creation and kept until shut-down, so a number is
// never reused (declaration keys carry it). Meshes, sprites, particles, the UI and terrain
// ask for their format while they prepare geometry, and dynamic batching while rendering,
// so the map is locked; the per-draw declaration look-up inside a format takes no lock.
//
// DefaultMeshVertexFormat: the format of the built-in geometry of one channel mask, declared
// as a global and filled in when graphics start (null before and after).

#include "runtime/allocator/STLAllocator.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/threads/Mutex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class MeshVertexFormatManager
{
public:
    MeshVertexFormatManager() = default;
    ~MeshVertexFormatManager();
    MeshVertexFormatManager(const MeshVertexFormatManager&) = delete;
    MeshVertexFormatManager& operator=(const MeshVertexFormatManager&) = delete;

    // The format of that layout, made on first request. Any thread.
    MeshVertexFormat* GetMeshVertexFormat(const VertexChannelsInfo& channels);
    // The format of the one-stream default layout of the mask. Any thread.
    MeshVertexFormat* GetDefault(ShaderChannelMask channels);
    // Empties every format's declaration cache; formats and their numbers stay.
    void ReleaseAll();
    std::size_t GetFormatCount() const;

private:
    typedef std::map<VertexChannelsInfo, MeshVertexFormat*, std::less<VertexChannelsInfo>,
                     stl_allocator<std::pair<const VertexChannelsInfo, MeshVertexFormat*>, kMemGeometryId>>
        FormatMap;

    mutable Mutex m_Mutex;
    FormatMap m_Formats;
    std::uint32_t m_FormatCount = 0;
};

// The manager between the runtime's start-up and shut-down.
MeshVertexFormatManager& GetMeshVertexFormatManager();

// Only as globals built during static initialisation; at most kMaxCount of them.
class DefaultMeshVertexFormat
{
public:
    static constexpr int kMaxCount = 20;

    explicit DefaultMeshVertexFormat(ShaderChannelMask channels);
    DefaultMeshVertexFormat(const DefaultMeshVertexFormat&) = delete;
    DefaultMeshVertexFormat& operator=(const DefaultMeshVertexFormat&) = delete;

    ShaderChannelMask GetChannels() const { return m_Channels; }
    // Null outside graphics start and clean-up.
    MeshVertexFormat* GetFormat() const { return m_Format; }

private:
    friend void InitializeMeshVertexFormatManager();
    friend void CleanupMeshVertexFormatManager();

    ShaderChannelMask m_Channels;
    MeshVertexFormat* m_Format;
};

// Graphics start: fills every default format, in declaration order. Main thread.
void InitializeMeshVertexFormatManager();
// Graphics clean-up: the default formats back to null (the formats stay). Main thread.
void CleanupMeshVertexFormatManager();
