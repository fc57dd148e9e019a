#pragma once
// The objects a load operation reads that are awakened one by one on the main thread
// within the frame's time budget while the loading thread goes on: heavy assets (textures,
// meshes, audio and animation clips) and everything a load hands over at its end.
// Textures whose data uploads asynchronously wait in their own ring until their upload
// fence completes and always go before the plain entries.
//
// The loading thread writes, the main thread reads; neither waits for the other. The
// main thread takes the persistent manager's integration mutex only with a try-lock, so a
// busy loading thread delays integration to a later frame instead of stalling the frame.

#include "runtime/preloadmanager/GrowingRingbuffer.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#include <cstddef>
#include <cstdint>

class TimeSliceAwakeFromLoadQueue
{
public:
    struct SyncCommand
    {
        std::int32_t instanceID;
    };
    // The fence's two fields and the object: 16 bytes, as the ring wants its entries.
    struct AsyncInstance
    {
        FileAssetUploadInstruction* instruction;
        std::uint32_t generation;
        std::int32_t instanceID;

        AsyncFence GetFence() const
        {
            AsyncFence fence;
            fence.instruction = instruction;
            fence.generation = generation;
            return fence;
        }
    };

    static constexpr std::size_t kSyncCommandsFirstBlock = 4096;
    static constexpr std::size_t kAsyncInstancesFirstBlock = 24576;

    TimeSliceAwakeFromLoadQueue();

    // Loading thread.
    void WriteCommand(const SyncCommand& command) { m_SyncCommands.Write(command); }
    void WriteAsyncInstance(const AsyncFence& fence, int instanceID)
    {
        m_AsyncInstances.Write(AsyncInstance{fence.instruction, fence.generation, instanceID});
    }

    // Main thread: integrates entries until the budget is spent; true once both rings are
    // empty. An upload that has not completed holds back everything behind it.
    [[nodiscard]] bool IntegrateTimeSliced(int budgetMs);

    // Main thread, for callers that integrate the plain entries themselves.
    bool HasCommand() { return m_SyncCommands.Peek(m_Peeked); }
    SyncCommand ReadCommand()
    {
        SyncCommand command{0};
        if (m_SyncCommands.Peek(command))
            m_SyncCommands.Consume<SyncCommand>();
        return command;
    }
    std::size_t GetPendingCount() const
    {
        return m_SyncCommands.GetUsedBytes() / sizeof(SyncCommand) +
               m_AsyncInstances.GetUsedBytes() / sizeof(AsyncInstance);
    }
    bool IsEmpty() const { return m_SyncCommands.IsEmpty() && m_AsyncInstances.IsEmpty(); }
    // The bytes the ring blocks hold, used or not.
    std::size_t GetCapacity() const { return m_SyncCommands.GetCapacity() + m_AsyncInstances.GetCapacity(); }
    // Frees the ring blocks; only once the loading thread wrote its last entry.
    void FreeBlocks();

private:
    GrowingRingbuffer m_SyncCommands;
    GrowingRingbuffer m_AsyncInstances;
    SyncCommand m_Peeked{0};
};
