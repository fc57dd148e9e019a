#pragma once
// sorted_vector: a standard vector kept in ascending order of its comparison and
// searched by binary search. It costs no allocation per element and iterates in order;
// insertion and erasure move the later elements. vector_map and vector_set are its two
// faces. The comparison orders elements; to search by a key of another type it must also
// compare elements with that key in both directions (vector_map's does).
// Not thread-safe.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <typename T, typename Compare = std::less<T>, typename Allocator = std::allocator<T>>
class sorted_vector
{
public:
    using value_type = T;
    using value_compare = Compare;
    using allocator_type = Allocator;
    using container_type = std::vector<T, Allocator>;
    using size_type = std::size_t;
    using iterator = typename container_type::iterator;
    using const_iterator = typename container_type::const_iterator;

    sorted_vector() = default;
    explicit sorted_vector(const Compare& compare, const Allocator& allocator = Allocator())
        : m_Elements(allocator), m_Compare(compare)
    {
    }
    explicit sorted_vector(const Allocator& allocator) : m_Elements(allocator) {}

    iterator begin() { return m_Elements.begin(); }
    iterator end() { return m_Elements.end(); }
    const_iterator begin() const { return m_Elements.begin(); }
    const_iterator end() const { return m_Elements.end(); }
    T& operator[](size_type i) { return m_Elements[i]; }
    const T& operator[](size_type i) const { return m_Elements[i]; }
    T& front() { return m_Elements.front(); }
    T& back() { return m_Elements.back(); }
    T* data() { return m_Elements.data(); }
    const T* data() const { return m_Elements.data(); }
    size_type size() const { return m_Elements.size(); }
    bool empty() const { return m_Elements.empty(); }
    size_type capacity() const { return m_Elements.capacity(); }
    void reserve(size_type n) { m_Elements.reserve(n); }
    void clear() { m_Elements.clear(); }
    const Compare& value_comp() const { return m_Compare; }
    const container_type& get_vector() const { return m_Elements; }

    // Inserts value in order unless an equal element is present; returns the position of
    // the new or the equal element and whether value was inserted.
    std::pair<iterator, bool> insert_one(const T& value)
    {
        iterator it = lower_bound(value);
        if (it != end() && !m_Compare(value, *it))
            return {it, false};
        return {m_Elements.insert(it, value), true};
    }
    std::pair<iterator, bool> insert_one(T&& value)
    {
        iterator it = lower_bound(value);
        if (it != end() && !m_Compare(value, *it))
            return {it, false};
        return {m_Elements.insert(it, std::move(value)), true};
    }

    // Removes the element equal to key: 1, or 0 when there is none.
    template <typename K>
    size_type erase_one(const K& key)
    {
        iterator it = find(key);
        if (it == end())
            return 0;
        m_Elements.erase(it);
        return 1;
    }
    iterator erase(const_iterator position) { return m_Elements.erase(position); }
    iterator erase(const_iterator first, const_iterator last) { return m_Elements.erase(first, last); }

    template <typename K>
    iterator lower_bound(const K& key)
    {
        return std::lower_bound(begin(), end(), key, m_Compare);
    }
    template <typename K>
    const_iterator lower_bound(const K& key) const
    {
        return std::lower_bound(begin(), end(), key, m_Compare);
    }
    template <typename K>
    iterator upper_bound(const K& key)
    {
        return std::upper_bound(begin(), end(), key, m_Compare);
    }
    template <typename K>
    const_iterator upper_bound(const K& key) const
    {
        return std::upper_bound(begin(), end(), key, m_Compare);
    }
    // The element equal to key (neither precedes the other), or end().
    template <typename K>
    iterator find(const K& key)
    {
        iterator it = lower_bound(key);
        return it != end() && !m_Compare(key, *it) ? it : end();
    }
    template <typename K>
    const_iterator find(const K& key) const
    {
        const_iterator it = lower_bound(key);
        return it != end() && !m_Compare(key, *it) ? it : end();
    }
    template <typename K>
    bool contains(const K& key) const
    {
        return find(key) != end();
    }

    // Appends without keeping the order: fill, then call sort_clear_duplicates().
    void push_back_unsorted(const T& value) { m_Elements.push_back(value); }
    void push_back_unsorted(T&& value) { m_Elements.push_back(std::move(value)); }
    // Restores the order after unsorted appends. The sort is stable, so of each run of
    // equal elements the one appended first stays.
    void sort_clear_duplicates()
    {
        std::stable_sort(m_Elements.begin(), m_Elements.end(), m_Compare);
        const Compare& compare = m_Compare;
        auto last = std::unique(m_Elements.begin(), m_Elements.end(),
                                [&](const T& a, const T& b) { return !compare(a, b) && !compare(b, a); });
        m_Elements.erase(last, m_Elements.end());
    }

    void swap(sorted_vector& other) noexcept
    {
        m_Elements.swap(other.m_Elements);
        std::swap(m_Compare, other.m_Compare);
    }

protected:
    container_type m_Elements;
    [[no_unique_address]] Compare m_Compare;
};
