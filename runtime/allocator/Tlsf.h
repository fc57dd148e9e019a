#pragma once
// Two-level segregated fit (TLSF) over one memory area: constant-time allocation and
// free with immediate coalescing. Built for 64-bit: 8-byte granularity, 32 second-level
// lists per first level, 25 first levels covering block sizes up to 2^32 bytes, minimum
// block 24 bytes, tlsf_overhead() bytes of control structure at the start of the area.
// In an area that starts 16-byte aligned every block stays 16-byte aligned (used blocks
// get sizes of 8 more than a multiple of 16), so requests aligned to 16 or less need no
// alignment gap. Not thread-safe: the owning heap serialises access.

#include <cstddef>

typedef void* tlsf_t;
typedef void (*tlsf_walker)(void* ptr, std::size_t size, int used, void* user);

// Places the control structure and one pool in the area; null (with a printed message)
// when the usable size is below the minimum block or above 2^32 bytes.
tlsf_t tlsf_create(void* mem, std::size_t bytes);
void tlsf_destroy(tlsf_t tlsf);

void* tlsf_malloc(tlsf_t tlsf, std::size_t bytes);
// align: a power of two.
void* tlsf_memalign(tlsf_t tlsf, std::size_t align, std::size_t bytes);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, std::size_t size);
// Null ptr: tlsf_memalign. Size 0: frees and yields null. Trims or grows in place when ptr
// is aligned and the block (merged with a free next neighbour) holds the size; otherwise
// moves, and yields null (old block kept) when the pool cannot serve.
void* tlsf_realloc_align(tlsf_t tlsf, void* ptr, std::size_t align, std::size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);

// Usable size of a block (at least what was asked).
std::size_t tlsf_block_size(void* ptr);
// Bytes of the area the allocator keeps for itself.
std::size_t tlsf_overhead();
// Bytes each block costs beyond its usable size.
std::size_t tlsf_alloc_overhead();

// Validates the free lists and the physical chain; 0 when sound, else the negated count
// of failed checks (each also reported as an assertion).
int tlsf_check_heap(tlsf_t tlsf);
// Calls walker for every block of the pool in address order; null prints each block.
void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user);
