#pragma once
// The engine's job system: the global job queue (one worker per processor but one), the
// background job queue and the process-wide batch dispatcher, created and destroyed
// together by the player lifecycle.

#include <cstdint>

namespace JobSystem
{
// The global queue "Plenx Job System" with workers named "Worker Thread", then the
// background queue, then the batch dispatcher.
void CreateJobSystem();
// Stops the global queue's workers at once, then lets the background workers finish what
// is queued.
void ShutdownJobThreads();
// The batch dispatcher, the background queue and the global queue, in this order.
void DestroyJobSystem();
std::uint32_t GetJobQueueThreadCount();
// Runs one piece of work of the global queue on the calling thread; false without a queue
// or without work.
bool ExecuteOneJobQueueJob();
} // namespace JobSystem
