/*
 * Owns one MeshVertexFormat per distinct channel layout in a mutex-guarded map. Each format is
 * created on its first request with the next number from m_FormatCount and deleted only when the
 * manager is destroyed. Default formats declared as globals add themselves to a fixed table while
 * static constructors run. InitializeMeshVertexFormatManager later resolves each one through
 * GetDefault, and CleanupMeshVertexFormatManager sets them back to null without freeing anything.
 */
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<MeshVertexFormatManager, false> s_MeshVertexFormatManager(kMemDefault, 16, "Managers",
                                                                          "MeshVertexFormatManager", 0);

// Zero-initialised before any constructor runs, so globals of other files may register in
// any order.
DefaultMeshVertexFormat* gStaticInitializedMeshVertexFormats[DefaultMeshVertexFormat::kMaxCount];
int gStaticInitializedMeshVertexFormatCount;
} // namespace

// Takes no lock and frees with the label the formats were made with, so no pointer handed out
// stays valid after this.
MeshVertexFormatManager::~MeshVertexFormatManager()
{
    for (auto& entry : m_Formats)
    {
        MeshVertexFormat* format = entry.second;
        PLX_DELETE(format, kMemGfxDevice);
    }
}

MeshVertexFormat* MeshVertexFormatManager::GetMeshVertexFormat(const VertexChannelsInfo& channels)
{
    Mutex::AutoLock lock(m_Mutex);
    const auto found = m_Formats.find(channels);
    if (found != m_Formats.end())
        return found->second;
    // Pre-increment makes the first number 1. The counter only grows and the map is never erased,
    // so the third new layout gets 3, and a repeated layout returns its existing pointer.
    MeshVertexFormat* format = PLX_NEW(MeshVertexFormat, kMemGfxDevice)(++m_FormatCount, channels, false);
    m_Formats.emplace(channels, format);
    return format;
}

// Goes through the same map, so a mask and an identical explicit layout share one format.
MeshVertexFormat* MeshVertexFormatManager::GetDefault(ShaderChannelMask channels)
{
    VertexChannelsInfo layout;
    BuildSingleStreamChannelInfo(channels, VertexLayouts::kVertexChannelsDefault, layout.channels);
    return GetMeshVertexFormat(layout);
}

void MeshVertexFormatManager::ReleaseAll()
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto& entry : m_Formats)
        entry.second->ReleaseDeclarations();
}

std::size_t MeshVertexFormatManager::GetFormatCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Formats.size();
}

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    return *s_MeshVertexFormatManager;
}

// A global past kMaxCount is not recorded, so its format stays null.
DefaultMeshVertexFormat::DefaultMeshVertexFormat(ShaderChannelMask channels) : m_Channels(channels), m_Format(nullptr)
{
    // Static initialisation: the log is not up yet, and more than the fixed table holds is a
    // fault of the engine's own declarations.
    if (gStaticInitializedMeshVertexFormatCount < kMaxCount)
        gStaticInitializedMeshVertexFormats[gStaticInitializedMeshVertexFormatCount++] = this;
}

void InitializeMeshVertexFormatManager()
{
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    for (int i = 0; i < gStaticInitializedMeshVertexFormatCount; ++i)
    {
        DefaultMeshVertexFormat& format = *gStaticInitializedMeshVertexFormats[i];
        format.m_Format = manager.GetDefault(format.m_Channels);
    }
}

void CleanupMeshVertexFormatManager()
{
    for (int i = 0; i < gStaticInitializedMeshVertexFormatCount; ++i)
        gStaticInitializedMeshVertexFormats[i]->m_Format = nullptr;
}
