#pragma once
// Small memory helpers.

#include <cstddef>
#include <cstdint>

// Fills byteCount bytes with value repeated; a tail of 1 to 3 bytes gets the value's first
// bytes in memory order.
void memset32(void* destination, std::uint32_t value, std::size_t byteCount);
// Bytes allocated through the memory manager (MemoryManager::GetTotalAllocatedMemory).
std::size_t GetUsedHeapSize();
