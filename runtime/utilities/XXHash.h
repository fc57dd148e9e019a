#pragma once
// XXH32, the 32-bit xxHash of a byte range: XXH32(data, length, seed). It hashes the
// engine's string-keyed hash maps, property sheets and graphics caches, mostly over short
// keys, so the library's functions are compiled inline into each caller instead of being
// called through the shared library.

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>
