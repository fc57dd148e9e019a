#pragma once
// vector_map: a sorted_vector of (key, value) pairs ordered by key, for maps with few
// keys, ordered iteration or compact memory.

#include "runtime/containers/SortedVector.h"

#include <functional>
#include <memory>
#include <utility>

namespace vector_map_detail
{
// Orders pairs by key, and pairs against bare keys in both directions.
template <typename Key, typename Value, typename KeyCompare>
struct pair_compare
{
    [[no_unique_address]] KeyCompare keyCompare;

    using pair_type = std::pair<Key, Value>;
    bool operator()(const pair_type& a, const pair_type& b) const { return keyCompare(a.first, b.first); }
    bool operator()(const pair_type& a, const Key& b) const { return keyCompare(a.first, b); }
    bool operator()(const Key& a, const pair_type& b) const { return keyCompare(a, b.first); }
};
} // namespace vector_map_detail

template <typename Key, typename Value, typename Compare = std::less<Key>,
          typename Allocator = std::allocator<std::pair<Key, Value>>>
class vector_map
    : public sorted_vector<std::pair<Key, Value>, vector_map_detail::pair_compare<Key, Value, Compare>, Allocator>
{
    using base = sorted_vector<std::pair<Key, Value>, vector_map_detail::pair_compare<Key, Value, Compare>, Allocator>;

public:
    using key_type = Key;
    using mapped_type = Value;
    using key_compare = Compare;
    using typename base::iterator;

    vector_map() = default;
    explicit vector_map(const Compare& compare, const Allocator& allocator = Allocator())
        : base(vector_map_detail::pair_compare<Key, Value, Compare>{compare}, allocator)
    {
    }
    explicit vector_map(const Allocator& allocator) : base(allocator) {}

    // Points value at the key's value, inserting (key, default value) in order when the
    // key is missing; true when it inserted.
    bool find_or_insert(Value*& value, const Key& key)
    {
        iterator it = this->lower_bound(key);
        bool inserted = false;
        if (it == this->end() || this->m_Compare(key, *it))
        {
            it = this->m_Elements.insert(it, std::pair<Key, Value>(key, Value()));
            inserted = true;
        }
        value = &it->second;
        return inserted;
    }
    Value& operator[](const Key& key)
    {
        Value* value = nullptr;
        find_or_insert(value, key);
        return *value;
    }
    std::pair<iterator, bool> insert_one(const Key& key, const Value& value)
    {
        return base::insert_one(std::pair<Key, Value>(key, value));
    }
    using base::insert_one;
};
