/*
 * Holds requests for GPU programs from any thread in a lock-free queue until the thread that owns
 * the real device builds them. Enqueue copies the program bytes into a heap command and links it
 * through a separately allocated node. DequeueAll drains the nodes: it stores each result through
 * the requester's slot, signals the command's semaphore and frees the node, but leaves the command
 * for its requester to free with DestroyCommand. Init must run before Enqueue, while IsEmpty
 * answers true both before Init and after Cleanup.
 */
#include "runtime/gfxdevice/threaded/GfxCreateGpuProgramQueue.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/threads/AtomicNode.h"
#include "runtime/threads/AtomicQueue.h"

GfxCreateGpuProgramQueue::Command::Command(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& bytes,
                                           CreateGpuProgramOutput& out, GpuProgram*& slot)
    : programType(type), source(bytes, kMemDynamicArray), output(&out), result(&slot)
{
}

void GfxCreateGpuProgramQueue::Init(int)
{
    // A repeated Init keeps the queue it already has, along with any requests still in it.
    if (m_Queue == nullptr)
        m_Queue = CreateAtomicQueue(kMemThread);
}

void GfxCreateGpuProgramQueue::Cleanup()
{
    DestroyAtomicQueue(m_Queue, kMemThread);
    m_Queue = nullptr;
}

GfxCreateGpuProgramQueue::Command* GfxCreateGpuProgramQueue::Enqueue(ShaderGpuProgramType type,
                                                                     const dynamic_array<std::uint8_t>& bytes,
                                                                     CreateGpuProgramOutput& output,
                                                                     GpuProgram*& result)
{
    // The command is owned by the requester; only the node below belongs to the queue.
    Command* command = PLX_NEW_ALIGNED(Command, kMemTempJobAlloc, 16)(type, bytes, output, result);
    AtomicNode* node = static_cast<AtomicNode*>(PLX_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    node->_next = nullptr;
    node->data[0] = command;
    node->data[1] = nullptr;
    node->data[2] = nullptr;
    m_Queue->Enqueue(node);
    return command;
}

void GfxCreateGpuProgramQueue::DestroyCommand(Command* command)
{
    PLX_DELETE(command, kMemTempJobAlloc);
}

void GfxCreateGpuProgramQueue::DequeueAll(GfxThreadableDevice& device)
{
    while (AtomicNode* node = m_Queue->Dequeue())
    {
        Command* command = static_cast<Command*>(node->data[0]);
        // The requester may free the command as soon as it is signalled.
        *command->result = device.CreateGpuProgram(command->programType, command->source, *command->output);
        command->done.Signal();
        // The node is freed here with the label Enqueue allocated it under; the command stays
        // alive for the requester.
        PLX_FREE(kMemThread, node);
    }
}

bool GfxCreateGpuProgramQueue::IsEmpty() const
{
    return m_Queue == nullptr || m_Queue->IsEmpty();
}
