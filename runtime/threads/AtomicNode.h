#pragma once
// The link record of the engine's lock-free containers: a next link and three data words
// that the containers never interpret (AtomicQueue moves them from node to node). Users
// put their payload in the data words or build larger records that begin with a node.

#include <cstdint>

struct alignas(16) AtomicNode
{
    AtomicNode* _next;
    void* data[3];

    // Stores a new next link and returns the old one.
    AtomicNode* Link(AtomicNode* next) { return __atomic_exchange_n(&_next, next, __ATOMIC_RELAXED); }
    AtomicNode* Next() const { return __atomic_load_n(&_next, __ATOMIC_ACQUIRE); }
    void SetNext(AtomicNode* next) { __atomic_store_n(&_next, next, __ATOMIC_RELEASE); }
};
static_assert(sizeof(AtomicNode) == 32, "four pointer-sized words");

namespace atomicnode
{
// Reads the words of a node that another thread may already have taken and be rewriting.
// The value read then is garbage, but the caller's following compare-exchange fails and
// discards it; that race is by design, so it is kept out of the thread sanitizer's view.
__attribute__((no_sanitize_thread)) inline AtomicNode* PeekNext(const AtomicNode* node)
{
    return *static_cast<AtomicNode* const volatile*>(&node->_next);
}
__attribute__((no_sanitize_thread)) inline void* PeekData(const AtomicNode* node, int i)
{
    return *static_cast<void* const volatile*>(&node->data[i]);
}
} // namespace atomicnode
