#pragma once
// Frame statistics of a device: what was uploaded and drawn, the screen figures and the
// frame times. Back ends and the batching code count into the current record only while
// m_StatsEnabled is set (between BeginFrameStats and EndFrameStats); each device keeps one
// current record and one saved copy (SaveDrawStats, RestoreDrawStats).

#include <cstdint>

class GfxDeviceStats
{
public:
    struct StateStats
    {
        std::uint64_t vboUploadBytes = 0;
        std::uint64_t ibUploadBytes = 0;
        std::uint32_t vboUploads = 0;
        std::uint32_t ibUploads = 0;
        std::uint32_t renderTextureChanges = 0;

        void Reset() { *this = StateStats(); }
    };

    struct DrawStats
    {
        std::uint32_t batches = 0;   // one per draw call, counted on its first range
        std::uint32_t calls = 0;     // one per drawn range
        std::uint64_t triangles = 0; // instances x primitives of every range
        std::uint64_t primitives = 0;
        std::uint64_t vertices = 0;  // instances x vertices
        std::uint32_t dynamicBatches = 0;
        std::uint32_t dynamicBatchedCalls = 0;
        std::uint64_t dynamicBatchedTriangles = 0;
        std::uint64_t dynamicBatchedVertices = 0;
        std::uint32_t staticBatches = 0;
        std::uint32_t staticBatchedCalls = 0;
        std::uint64_t staticBatchedTriangles = 0;
        std::uint64_t staticBatchedVertices = 0;
        std::uint32_t instancedBatches = 0;
        std::uint32_t instancedBatchedCalls = 0;
        std::uint64_t instancedTriangles = 0;
        std::uint64_t instancedVertices = 0;
        std::uint64_t setPassCalls = 0;
        std::uint64_t dynamicBatchingTicks = 0; // time spent building dynamic batches
        std::uint64_t usedTextureCount = 0;

        void Reset() { *this = DrawStats(); }
    };

    struct ClientStats
    {
        std::uint32_t shadowCasters = 0;
        std::uint64_t renderTextureBytes = 0;
        std::uint64_t clearTicks = 0; // time spent clearing framebuffers

        void Reset() { *this = ClientStats(); }
    };

    GfxDeviceStats();

    // Zeroes the state, draw and client statistics and the used-texture figures.
    void ResetFrame();
    // Zeroes the client statistics and the client frame time.
    void ResetClientStats();
    // Starts collecting and records the frame-start time.
    void BeginFrameStats();
    // Stops collecting and adds the time since the start to the client frame time.
    void EndClientFrameStats();
    // The same for the render frame time.
    void EndRenderFrameStats();
    // Takes time spent waiting on another thread out of the frame's client or render time.
    void SubtractClientFrameTime(float seconds) { m_ClientFrameTime -= seconds; }
    void SubtractRenderFrameTime(float seconds) { m_RenderFrameTime -= seconds; }
    // Copies the state, draw and client statistics, used-texture figures and both frame times.
    void CopyAllDrawStats(const GfxDeviceStats& other);
    // Copies the client statistics and the client frame time.
    void CopyClientStats(const GfxDeviceStats& other);
    // A negative per-pixel count keeps the stored one; screen bytes follow.
    void SetScreenParams(int width, int height, int backbufferBPP, int frontbufferBPP, int depthBPP);
    void AccumulateUsedTextureUsage() {}

    StateStats& GetStateStats() { return m_StateStats; }
    DrawStats& GetDrawStats() { return m_DrawStats; }
    ClientStats& GetClientStats() { return m_ClientStats; }
    const StateStats& GetStateStats() const { return m_StateStats; }
    const DrawStats& GetDrawStats() const { return m_DrawStats; }
    const ClientStats& GetClientStats() const { return m_ClientStats; }

    bool IsCollecting() const { return m_StatsEnabled; }
    float GetClientFrameTime() const { return m_ClientFrameTime; }
    float GetRenderFrameTime() const { return m_RenderFrameTime; }
    int GetScreenWidth() const { return m_ScreenWidth; }
    int GetScreenHeight() const { return m_ScreenHeight; }
    std::uint64_t GetScreenBytes() const { return m_ScreenBytes; }
    std::uint64_t GetRenderTextureBytes() const { return m_RenderTextureBytes; }
    void AddRenderTextureBytes(std::int64_t bytes) { m_RenderTextureBytes += static_cast<std::uint64_t>(bytes); }

private:
    void ResetUsedTextures();

    StateStats m_StateStats;
    DrawStats m_DrawStats;
    ClientStats m_ClientStats;

    int m_ScreenWidth = 64;
    int m_ScreenHeight = 64;
    int m_ScreenBackbufferBPP = 4;
    int m_ScreenFrontbufferBPP = 4;
    int m_ScreenDepthBPP = 4;
    std::uint64_t m_ScreenBytes = 64 * 64 * 12;
    std::uint64_t m_RenderTextureBytes = 0;

    std::uint64_t m_UsedTextures[8] = {};

    double m_FrameStartTime = 0.0;
    float m_ClientFrameTime = 0.0f;
    float m_RenderFrameTime = 0.0f;
    bool m_StatsEnabled = false;
};
