#pragma once
// The frame-timing service scripts call on every platform: CPU and GPU frame times, the
// vertical-sync rate and the timer frequencies. This player captures no timings, so every
// query answers zero. One process-wide instance from engine-graphics start to clean-up.

#include <cstdint>

class FrameTimingManager
{
public:
    virtual ~FrameTimingManager() = default;
    virtual void CaptureFrameTimings() {}
    virtual void CaptureFrameTimings(std::uint32_t frameCount) {}
    virtual float GetVSyncsPerSecond() { return 0.0f; }
    virtual std::uint64_t GetGpuTimerFrequency() { return 0; }
    virtual std::uint64_t GetCpuTimerFrequency() { return 0; }

    // Fills nothing of the script's array and returns the number of timings written: 0.
    std::uint32_t GetLatestTimings(std::uint32_t count, void* managedTimings) { return 0; }

private:
    std::uint64_t m_State = 0;
};

void InitFrameTimingManager();
// Deletes the instance; nothing when there is none.
void ReleaseFrameTimingManager();
FrameTimingManager& GetFrameTimingManager();
FrameTimingManager* GetFrameTimingManagerPtr();
