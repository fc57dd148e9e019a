#pragma once
// The number of processors the system has online, for sizing the engine's worker pools.
// Read afresh on every call; any thread.

namespace systeminfo
{
// Logical processors; 1 when the system cannot tell.
int GetProcessorCount();
} // namespace systeminfo
