#pragma once
// core::hash_map: the engine's associative container. Open addressing over one labelled
// block of nodes; a node is its 32-bit stored hash followed by the key and the value.
//
// The stored hash is the element's hash with its two lowest bits cleared, so it never
// equals the two bucket markers: 0xFFFFFFFF (empty) and 0xFFFFFFFE (deleted). It also
// short-cuts key comparisons: keys are compared only when the stored hashes match.
// Probing is triangular (home, +1, +2, +3 ... buckets), which visits every bucket of a
// power-of-two table. A lookup ends at the first empty bucket; tombstones keep probe
// chains intact.
//
// Behind the nodes, in the same block, each bucket has a tag byte: 0 empty, 1 deleted, else
// 7 high bits of the stored hash. A lookup reads sixteen tags from its home bucket at once
// (one byte a bucket, so a large table's tags mostly stay in cache), which covers the first
// six buckets of its probe sequence, and reads a node only when its tag matches: a key that
// is absent usually costs no node read at all.
//
// A table of n buckets takes at most floor(2n/3) used buckets, live or deleted (the free
// budget counts down the empty ones still allowed). When the budget runs out the table is
// rebuilt: at twice the size, or at the same size when at most a third of the buckets are
// live, which clears the tombstones, so a map under steady erasure and insertion keeps a
// bounded table. An empty map points at a shared read-only node and allocates nothing
// until the first insertion (64 buckets). Inserting and rebuilding invalidate iterators;
// erasing does not.
//
// Not thread-safe: owners that share a map across threads guard it themselves.

#include "runtime/containers/ElementTraits.h"
#include "runtime/containers/Hash.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemLabelId.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace core
{
namespace hash_map_detail
{
inline constexpr std::uint32_t kEmptyHash = 0xFFFFFFFFu;
inline constexpr std::uint32_t kDeletedHash = 0xFFFFFFFEu;
inline constexpr std::uint32_t kHashMask = ~std::uint32_t(3);

inline constexpr std::uint8_t kEmptyTag = 0;
inline constexpr std::uint8_t kDeletedTag = 1;

inline constexpr std::uint8_t TagOf(std::uint32_t storedHash)
{
    return std::uint8_t(storedHash >> 25) | 0x80;
}

// Lookups read the tags sixteen at a time from a bucket on, so the tag array is followed
// by copies of its first fifteen tags (repeated as needed in tables of fewer buckets):
// tag i + k * buckets equals tag i. A group read from any bucket then needs no wrap.
inline constexpr std::size_t kGroupSize = 16;
inline constexpr std::size_t kClonedTags = kGroupSize - 1;
// Triangular probing visits home + 0, 1, 3, 6, 10, 15: six buckets of a group.
inline constexpr std::uint32_t kGroupProbeBits = 0x844Bu;
inline constexpr std::uint32_t kGroupProbes = 6;
inline constexpr std::uint32_t kGroupLastProbe = 15;

// The probe positions of the group at tags whose tag is `tag` and those that are empty,
// as bits (bit k: the bucket k after the group's first).
inline void MatchProbeGroup(const std::uint8_t* tags, std::uint8_t tag, std::uint32_t& wanted, std::uint32_t& empty)
{
#if defined(__SSE2__)
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    wanted = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(char(tag))))) & kGroupProbeBits;
    empty = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_setzero_si128()))) & kGroupProbeBits;
#else
    wanted = 0;
    empty = 0;
    for (std::uint32_t k = 0, position = 0; k < kGroupProbes; position += ++k)
    {
        wanted |= std::uint32_t(tags[position] == tag) << position;
        empty |= std::uint32_t(tags[position] == kEmptyTag) << position;
    }
#endif
}

// The table of every empty map: one empty bucket and its empty tags, never written.
template <std::size_t NodeSize, std::size_t NodeAlign>
struct alignas(NodeAlign) EmptyTable
{
    std::uint32_t hash = kEmptyHash;
    unsigned char rest[NodeSize - sizeof(std::uint32_t)] = {};
    std::uint8_t tag[1 + kClonedTags] = {};
};
template <std::size_t NodeSize, std::size_t NodeAlign>
inline constexpr EmptyTable<NodeSize, NodeAlign> kEmptyTable{};
} // namespace hash_map_detail

template <typename Key, typename Value, typename Hash = core::hash<Key>, typename Equal = std::equal_to<Key>>
class hash_map
{
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;
    using size_type = std::size_t;
    using hasher = Hash;
    using key_equal = Equal;

    struct node
    {
        std::uint32_t hash;
        union
        {
            value_type value;
        };
        node() {}
        ~node() {}
    };

    // The largest power of two that divides the node size: the mask is kept in these
    // units, so that (hash AND mask) times the node size / kUnit is a byte offset.
    static constexpr std::uint32_t kUnit = std::uint32_t(sizeof(node) & (~sizeof(node) + 1));
    static constexpr std::uint32_t kNodeStride = std::uint32_t(sizeof(node) / kUnit);
    static constexpr size_type kFirstBucketCount = 64;
    using empty_table = hash_map_detail::EmptyTable<sizeof(node), alignof(node)>;
    static_assert(offsetof(empty_table, tag) == sizeof(node), "the empty table's tag follows its one node");

    template <bool IsConst>
    class iterator_base
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = hash_map::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<IsConst, const value_type&, value_type&>;
        using pointer = std::conditional_t<IsConst, const value_type*, value_type*>;

        iterator_base() = default;
        iterator_base(node* n, node* end) : m_Node(n), m_End(end) {}
        // A mutable iterator converts to a constant one.
        template <bool OtherConst, typename = std::enable_if_t<IsConst && !OtherConst>>
        iterator_base(const iterator_base<OtherConst>& o) : m_Node(o.m_Node), m_End(o.m_End)
        {
        }

        reference operator*() const { return m_Node->value; }
        pointer operator->() const { return &m_Node->value; }
        iterator_base& operator++()
        {
            ++m_Node;
            SkipUnused();
            return *this;
        }
        iterator_base operator++(int)
        {
            iterator_base it = *this;
            ++*this;
            return it;
        }
        bool operator==(const iterator_base& o) const { return m_Node == o.m_Node; }
        node* get_node() const { return m_Node; }

    private:
        friend class hash_map;
        template <bool>
        friend class iterator_base;
        void SkipUnused()
        {
            while (m_Node != m_End && m_Node->hash >= hash_map_detail::kDeletedHash)
                ++m_Node;
        }

        node* m_Node = nullptr;
        node* m_End = nullptr;
    };
    using iterator = iterator_base<false>;
    using const_iterator = iterator_base<true>;

    hash_map() : hash_map(kMemHashMap) {}
    explicit hash_map(MemLabelId label, const Hash& hash = Hash(), const Equal& equal = Equal())
        : m_Buckets(EmptyNode()), m_Mask(0), m_Count(0), m_Free(0), m_Label(label), m_Hash(hash), m_Equal(equal)
    {
    }
    // A table of bucketCount buckets (rounded up to a power of two) from the start.
    explicit hash_map(size_type bucketCount, MemLabelId label = kMemHashMap, const Hash& hash = Hash(),
                      const Equal& equal = Equal())
        : hash_map(label, hash, equal)
    {
        if (bucketCount != 0)
        {
            size_type n = 1;
            while (n < bucketCount)
                n *= 2;
            grow(std::uint32_t((n - 1) * kUnit));
        }
    }
    hash_map(const hash_map& other) : hash_map(other, other.m_Label) {}
    hash_map(const hash_map& other, MemLabelId label)
        : hash_map(label, other.m_Hash, other.m_Equal)
    {
        if (other.m_Count == 0)
            return;
        allocate_table(other.m_Mask);
        for (const node* n = other.m_Buckets, *end = other.end_node(); n != end; ++n)
        {
            if ((n->hash) < hash_map_detail::kDeletedHash)
            {
                node* slot = first_unused(n->hash);
                ::new (static_cast<void*>(&slot->value)) value_type(n->value);
                set_hash(slot, n->hash);
            }
        }
        m_Count = other.m_Count;
        m_Free = std::uint32_t(MaxUsed(bucket_count()) - m_Count);
    }
    hash_map(hash_map&& other) noexcept
        : m_Buckets(other.m_Buckets), m_Mask(other.m_Mask), m_Count(other.m_Count), m_Free(other.m_Free),
          m_Label(other.m_Label), m_Hash(std::move(other.m_Hash)), m_Equal(std::move(other.m_Equal))
    {
        other.reset_to_empty();
    }
    ~hash_map() { destroy_table(); }

    hash_map& operator=(const hash_map& other)
    {
        if (this != &other)
        {
            hash_map copy(other, m_Label);
            swap(copy);
        }
        return *this;
    }
    // Takes the other map's table together with the label it was allocated under.
    hash_map& operator=(hash_map&& other) noexcept
    {
        if (this != &other)
        {
            destroy_table();
            m_Buckets = other.m_Buckets;
            m_Mask = other.m_Mask;
            m_Count = other.m_Count;
            m_Free = other.m_Free;
            m_Label = other.m_Label;
            m_Hash = std::move(other.m_Hash);
            m_Equal = std::move(other.m_Equal);
            other.reset_to_empty();
        }
        return *this;
    }

    void swap(hash_map& other) noexcept
    {
        using std::swap;
        swap(m_Buckets, other.m_Buckets);
        swap(m_Mask, other.m_Mask);
        swap(m_Count, other.m_Count);
        swap(m_Free, other.m_Free);
        swap(m_Label, other.m_Label);
        swap(m_Hash, other.m_Hash);
        swap(m_Equal, other.m_Equal);
    }

    iterator begin()
    {
        iterator it(m_Buckets, end_node());
        it.SkipUnused();
        return it;
    }
    iterator end() { return iterator(end_node(), end_node()); }
    const_iterator begin() const { return const_cast<hash_map*>(this)->begin(); }
    const_iterator end() const { return const_cast<hash_map*>(this)->end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    size_type size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    // 0 for a map that has no table yet.
    size_type bucket_count() const { return m_Buckets == EmptyNode() ? 0 : size_type(m_Mask / kUnit) + 1; }
    // Empty buckets that may still be used before the table must be rebuilt.
    size_type free_budget() const { return m_Free; }
    MemLabelId get_memory_label() const { return m_Label; }

    iterator find(const Key& key) { return iterator(find_node(key, stored_hash(m_Hash(key)), m_Equal), end_node()); }
    const_iterator find(const Key& key) const { return const_cast<hash_map*>(this)->find(key); }
    bool contains(const Key& key) const { return find(key) != end(); }
    // Looks up a key of another type (a view of a string key, say) with a hash and an
    // equality of the caller's; the hash must agree with the map's for equal keys.
    template <typename K2, typename H2, typename E2>
    iterator lookup(const K2& key, const H2& hash, const E2& equal)
    {
        return iterator(find_node(key, stored_hash(hash(key)), equal), end_node());
    }
    template <typename K2, typename H2, typename E2>
    const_iterator lookup(const K2& key, const H2& hash, const E2& equal) const
    {
        return const_cast<hash_map*>(this)->lookup(key, hash, equal);
    }

    // Inserts unless the key is present; a present key keeps its value and is returned
    // with false.
    std::pair<iterator, bool> insert(const value_type& value)
    {
        return insert_with(value.first, [&](value_type* p) { ::new (static_cast<void*>(p)) value_type(value); });
    }
    std::pair<iterator, bool> insert(value_type&& value)
    {
        return insert_with(value.first,
                           [&](value_type* p) { ::new (static_cast<void*>(p)) value_type(std::move(value)); });
    }
    std::pair<iterator, bool> insert(const Key& key, const Value& value)
    {
        // A value that lives in this table (another element's) would be freed by the
        // rebuild before it is copied: the copy is taken first. The key is guarded below.
        if (m_Free == 0 && points_into_table(&value))
        {
            const Value copy(value);
            return insert(key, copy);
        }
        return insert_with(key, [&](value_type* p) { ::new (static_cast<void*>(p)) value_type(key, value); });
    }

    // The value of key, default-constructed and inserted when the key is missing.
    Value& operator[](const Key& key)
    {
        const std::uint32_t h = stored_hash(m_Hash(key));
        node* reuse = nullptr;
        node* hit = probe(key, h, reuse);
        if (hit != nullptr)
            return hit->value.second;
        if (m_Free == 0)
        {
            make_room();
            reuse = first_unused(h);
        }
        if (reuse->hash == hash_map_detail::kEmptyHash)
            --m_Free;
        ::new (static_cast<void*>(&reuse->value)) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                                             std::forward_as_tuple());
        set_hash(reuse, h);
        ++m_Count;
        return reuse->value.second;
    }

    // Destroys the element and leaves a tombstone; the free budget is not given back.
    // Returns the next element.
    iterator erase(const_iterator position)
    {
        node* n = position.m_Node;
        erase_node(n);
        iterator next(n, end_node());
        next.SkipUnused();
        return next;
    }
    iterator erase(iterator position) { return erase(const_iterator(position)); }
    size_type erase(const Key& key)
    {
        node* n = find_node(key, stored_hash(m_Hash(key)), m_Equal);
        if (n == end_node())
            return 0;
        erase_node(n);
        return 1;
    }

    // Destroys every element and frees the table: the map is as if new.
    void clear()
    {
        destroy_table();
        reset_to_empty();
    }

    // Rebuilds the table at twice its size (64 buckets for an empty map).
    void grow()
    {
        grow(m_Buckets == EmptyNode() ? std::uint32_t((kFirstBucketCount - 1) * kUnit) : 2 * m_Mask + kUnit);
    }
    // Rebuilds the table with the mask (bucket count - 1) * kUnit; live nodes move to the
    // first empty bucket of their probe sequence and tombstones are dropped. A mask too
    // small for the live elements is doubled until they fit.
    void grow(std::uint32_t mask)
    {
        while (MaxUsed(size_type(mask / kUnit) + 1) < m_Count)
            mask = 2 * mask + kUnit;
        node* oldBuckets = m_Buckets;
        node* oldEnd = end_node();
        allocate_table(mask);
        if (oldBuckets != EmptyNode())
        {
            for (node* n = oldBuckets; n != oldEnd; ++n)
            {
                if ((n->hash) < hash_map_detail::kDeletedHash)
                {
                    node* slot = first_unused(n->hash);
                    relocate(&slot->value, &n->value);
                    set_hash(slot, n->hash);
                }
            }
            free_alloc_internal(oldBuckets, m_Label);
        }
        m_Free = std::uint32_t(MaxUsed(bucket_count()) - m_Count);
    }

private:
    static node* EmptyNode()
    {
        return reinterpret_cast<node*>(
            const_cast<empty_table*>(&hash_map_detail::kEmptyTable<sizeof(node), alignof(node)>));
    }
    static size_type MaxUsed(size_type buckets) { return buckets * 2 / 3; }
    static std::uint32_t stored_hash(std::uint32_t h) { return h & hash_map_detail::kHashMask; }

    node* bucket_at(std::uint32_t offset) const
    {
        return reinterpret_cast<node*>(reinterpret_cast<char*>(m_Buckets) + size_type(offset) * kNodeStride);
    }
    node* end_node() const { return m_Buckets + (size_type(m_Mask / kUnit) + 1); }
    std::uint8_t* tags() const { return reinterpret_cast<std::uint8_t*>(end_node()); }
    // A bucket's stored hash (or marker) with its tag.
    void set_hash(node* n, std::uint32_t h)
    {
        n->hash = h;
        const std::uint8_t tag =
            h == hash_map_detail::kDeletedHash ? hash_map_detail::kDeletedTag : hash_map_detail::TagOf(h);
        std::uint8_t* const tagArray = tags();
        const size_type buckets = size_type(m_Mask / kUnit) + 1;
        for (size_type i = size_type(n - m_Buckets); i < buckets + hash_map_detail::kClonedTags; i += buckets)
            tagArray[i] = tag;
    }

    // A table whose nodes stay in the cache is probed on its nodes: a present key is then one
    // read (its home node) instead of a tag read and a node read in a row. A larger table is
    // probed on its tags, whose reads mostly hit the cache where the nodes' do not.
    static constexpr size_type kNodeProbedBytes = 256 * 1024;

    template <typename K2, typename E2>
    node* find_node(const K2& key, std::uint32_t h, const E2& equal) const
    {
        if (size_type(m_Mask) * kNodeStride < kNodeProbedBytes)
            return find_in_nodes(key, h, equal);
        return find_in_tags(key, h, equal);
    }

    template <typename K2, typename E2>
    node* find_in_nodes(const K2& key, std::uint32_t h, const E2& equal) const
    {
        // The home bucket decides most lookups: it is tested apart from the probe loop, so
        // that its branches are predicted on their own.
        std::uint32_t offset = h & m_Mask;
        node* n = bucket_at(offset);
        std::uint32_t s = n->hash;
        if (s == h && equal(n->value.first, key))
            return n;
        for (std::uint32_t step = kUnit; s != hash_map_detail::kEmptyHash; step += kUnit)
        {
            offset = (offset + step) & m_Mask;
            n = bucket_at(offset);
            s = n->hash;
            if (s == h && equal(n->value.first, key))
                return n;
        }
        return end_node();
    }

    template <typename K2, typename E2>
    node* find_in_tags(const K2& key, std::uint32_t h, const E2& equal) const
    {
        const std::uint8_t* const tagArray = tags();
        const std::uint32_t bucketMask = m_Mask / kUnit;
        const std::uint32_t home = (h & m_Mask) / kUnit;
        // A present key is mostly in its home bucket: its node is fetched while the tags are
        // read, so that a hit waits for one memory read, not two in a row. A plain read of
        // the node here would make every absent key wait for it too.
        __builtin_prefetch(m_Buckets + home);
        // The first six buckets of the sequence lie in the sixteen tags from home on: one
        // group read gives the buckets that carry the key's tag up to the first empty one.
        std::uint32_t wanted;
        std::uint32_t empty;
        hash_map_detail::MatchProbeGroup(tagArray + home, hash_map_detail::TagOf(h), wanted, empty);
        if (empty != 0)
            wanted &= (empty & (0u - empty)) - 1;
        for (; wanted != 0; wanted &= wanted - 1)
        {
            node* n = m_Buckets + ((home + std::uint32_t(__builtin_ctz(wanted))) & bucketMask);
            if (n->hash == h && equal(n->value.first, key))
                return n;
        }
        if (empty != 0)
            return end_node();
        // A long chain goes on one bucket at a time from the seventh.
        const std::uint8_t tag = hash_map_detail::TagOf(h);
        std::uint32_t bucket = home + hash_map_detail::kGroupLastProbe;
        for (std::uint32_t step = hash_map_detail::kGroupProbes;; ++step)
        {
            bucket = (bucket + step) & bucketMask;
            const std::uint8_t t = tagArray[bucket];
            if (t == tag)
            {
                node* n = m_Buckets + bucket;
                if (n->hash == h && equal(n->value.first, key))
                    return n;
            }
            else if (t == hash_map_detail::kEmptyTag)
                return end_node();
        }
    }

    // The node of key, or null with reuse set to the first tombstone of the probe
    // sequence or, failing that, the empty bucket that ended it.
    node* probe(const Key& key, std::uint32_t h, node*& reuse) const
    {
        std::uint32_t offset = h & m_Mask;
        node* n = bucket_at(offset);
        std::uint32_t s = n->hash;
        if (s == h && m_Equal(n->value.first, key))
            return n;
        if (s == hash_map_detail::kEmptyHash)
        {
            reuse = n;
            return nullptr;
        }
        node* tombstone = s == hash_map_detail::kDeletedHash ? n : nullptr;
        for (std::uint32_t step = kUnit;; step += kUnit)
        {
            offset = (offset + step) & m_Mask;
            n = bucket_at(offset);
            s = n->hash;
            if (s == h && m_Equal(n->value.first, key))
                return n;
            if (s == hash_map_detail::kEmptyHash)
            {
                reuse = tombstone != nullptr ? tombstone : n;
                return nullptr;
            }
            if (s == hash_map_detail::kDeletedHash && tombstone == nullptr)
                tombstone = n;
        }
    }

    // The first empty or deleted bucket of h's probe sequence.
    node* first_unused(std::uint32_t h) const
    {
        std::uint32_t offset = h & m_Mask;
        node* n = bucket_at(offset);
        for (std::uint32_t step = kUnit; (n->hash) < hash_map_detail::kDeletedHash; step += kUnit)
        {
            offset = (offset + step) & m_Mask;
            n = bucket_at(offset);
        }
        return n;
    }

    template <typename Make>
    std::pair<iterator, bool> insert_with(const Key& key, Make make)
    {
        if (m_Free == 0)
        {
            // A key that lives in this table (inserting an element of the map itself)
            // would move with the rebuild.
            if (points_into_table(&key))
            {
                const Key copy(key);
                return insert_with(copy, make);
            }
            make_room();
        }
        const std::uint32_t h = stored_hash(m_Hash(key));
        node* reuse = nullptr;
        node* hit = probe(key, h, reuse);
        if (hit != nullptr)
            return {iterator(hit, end_node()), false};
        if (reuse->hash == hash_map_detail::kEmptyHash)
            --m_Free;
        make(&reuse->value);
        set_hash(reuse, h);
        ++m_Count;
        return {iterator(reuse, end_node()), true};
    }

    // The free budget ran out: double the table, or rebuild it at the same size when
    // tombstones fill at least half of what is used.
    void make_room()
    {
        const size_type n = bucket_count();
        if (n != 0 && m_Count <= n / 3 && MaxUsed(n) > m_Count)
            grow(m_Mask);
        else
            grow();
        while (m_Free == 0) // tables of one or two buckets
            grow();
    }

    bool points_into_table(const void* p) const
    {
        return std::less_equal<const void*>()(m_Buckets, p) && std::less<const void*>()(p, end_node());
    }

    void erase_node(node* n)
    {
        std::destroy_at(&n->value);
        set_hash(n, hash_map_detail::kDeletedHash);
        --m_Count;
    }

    static void relocate(value_type* dst, value_type* src)
    {
        if constexpr (core::is_trivially_relocatable_v<value_type>)
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(value_type));
        else
        {
            // The source dies right after: its key may be moved from.
            ::new (static_cast<void*>(dst))
                value_type(std::move(const_cast<Key&>(src->first)), std::move(src->second));
            std::destroy_at(src);
        }
    }

    void allocate_table(std::uint32_t mask)
    {
        const size_type n = size_type(mask / kUnit) + 1;
        node* buckets = static_cast<node*>(malloc_internal(n * sizeof(node) + n + hash_map_detail::kClonedTags, alignof(node), m_Label,
                                                           kAllocateOptionNone, __FILE__, __LINE__));
        for (size_type i = 0; i < n; ++i)
        {
            node* bucket = ::new (static_cast<void*>(buckets + i)) node();
            bucket->hash = hash_map_detail::kEmptyHash;
        }
        std::memset(static_cast<void*>(buckets + n), hash_map_detail::kEmptyTag, n + hash_map_detail::kClonedTags);
        m_Buckets = buckets;
        m_Mask = mask;
    }

    void destroy_table()
    {
        if (m_Buckets == EmptyNode())
            return;
        if constexpr (!std::is_trivially_destructible_v<value_type>)
        {
            for (node* n = m_Buckets, *end = end_node(); n != end; ++n)
                if ((n->hash) < hash_map_detail::kDeletedHash)
                    std::destroy_at(&n->value);
        }
        free_alloc_internal(m_Buckets, m_Label);
    }

    void reset_to_empty()
    {
        m_Buckets = EmptyNode();
        m_Mask = 0;
        m_Count = 0;
        m_Free = 0;
    }

    node* m_Buckets;
    std::uint32_t m_Mask;
    std::uint32_t m_Count;
    std::uint32_t m_Free;
    MemLabelId m_Label;
    [[no_unique_address]] Hash m_Hash;
    [[no_unique_address]] Equal m_Equal;
};

template <typename K, typename V, typename H, typename E>
inline void swap(hash_map<K, V, H, E>& a, hash_map<K, V, H, E>& b) noexcept
{
    a.swap(b);
}
} // namespace core
