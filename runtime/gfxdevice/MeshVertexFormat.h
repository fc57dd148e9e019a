#pragma once
// One distinct vertex layout as draws see it: per draw it hands out the device's vertex
// declaration for the channels the draw's shader needs, optionally merged with a second
// format whose streams are bound after this one's. Channels a shader needs and the layout
// lacks are read from a lower texture coordinate channel the layout has (upward only), or
// from the device's default vertex buffer on a stream of their own, which
// AddDefaultStreamsToMeshBuffers binds. Declarations are looked up on every draw without a
// lock (a GfxDoubleCache) and created once under the format's mutex; the device keeps them.
//
// GetVertexDeclaration: any thread (main, render and graphics jobs, the render thread).

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GfxDoubleCache.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/threads/Mutex.h"

#include <cstdint>

class GfxDevice;
class GfxBuffer;

// What one draw of a mesh binds: at most four streams, in stream order.
struct MeshBuffers
{
    GfxBuffer* indexBuffer = nullptr;
    std::int32_t vertexStreamCount = 0;
    VertexStreamSource vertexStreams[kMaxVertexStreams];
    VertexDeclaration* vertexDecl = nullptr;
};

// XXH32 over the key's bytes: the device caches' hash.
struct GfxGenericHash
{
    std::size_t operator()(std::uint64_t key) const;
};

class MeshVertexFormat
{
public:
    // useRealDevice: declarations come from the back-end device rather than the calling
    // thread's device (for code that runs on the back end itself).
    MeshVertexFormat(std::uint32_t formatID, const VertexChannelsInfo& channels, bool useRealDevice);
    ~MeshVertexFormat();
    MeshVertexFormat(const MeshVertexFormat&) = delete;
    MeshVertexFormat& operator=(const MeshVertexFormat&) = delete;

    // The declaration for one draw; null without a device or when it refuses the layout.
    // second: the streams bound after this format's (may be null); floatDefaults: default
    // normals and tangents as floats from the type-1 default buffer, which the caller binds.
    VertexDeclaration* GetVertexDeclaration(ShaderChannelMask wanted, const MeshVertexFormat* second,
                                            bool floatDefaults);
    // 1 + the highest stream of a present channel; 1 when no channel is present.
    std::uint8_t GetUsedStreamCount() const;
    // Forgets every declaration handed out (the device still owns them); the next request
    // asks the device again.
    void ReleaseDeclarations();

    std::uint32_t GetFormatID() const { return m_FormatID; }
    ShaderChannelMask GetAvailableChannels() const { return m_AvailableChannels; }
    const VertexChannelsInfo& GetVertexChannels() const { return m_VertexChannels; }
    // The layout a declaration request builds (what the device is asked for); no lock, no
    // cache.
    VertexChannelsInfo BuildDeclarationChannels(ShaderChannelMask mask, const MeshVertexFormat* second,
                                                bool floatDefaults) const;

    static constexpr std::uint64_t kEmptyKey = 0xFEFEFEFEFEFEFEFEull;
    static constexpr std::uint64_t kDeletedKey = 0xFFFFFFFFFFFFFFFFull;

private:
    VertexDeclaration* CreateVertexDeclaration(ShaderChannelMask mask, const MeshVertexFormat* second,
                                               bool floatDefaults) const;

    std::uint32_t m_FormatID;
    ShaderChannelMask m_AvailableChannels = 0;
    VertexChannelsInfo m_VertexChannels;
    GfxDoubleCache<std::uint64_t, VertexDeclaration*, GfxGenericHash> m_VertexDeclCache;
    bool m_UseRealDevice;
    // Serialises creation; guards m_CachedKeys.
    Mutex m_Mutex;
    dynamic_array<std::uint64_t> m_CachedKeys;
};

// Appends the device's type-0 default vertex buffer as the next stream when a wanted channel
// is neither available nor anything but a default channel of the device; vertexCount is
// how many vertices it must cover. Never past four streams (logged, nothing appended).
void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, std::uint32_t vertexCount,
                                    ShaderChannelMask wanted, ShaderChannelMask available);
// The same for one range: base vertex + first vertex + vertex count vertices.
void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range,
                                    ShaderChannelMask wanted, ShaderChannelMask available);
