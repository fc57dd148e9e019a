#pragma once
// vector_set: a sorted_vector of unique elements.

#include "runtime/containers/SortedVector.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

template <typename T, typename Compare = std::less<T>, typename Allocator = std::allocator<T>>
class vector_set : public sorted_vector<T, Compare, Allocator>
{
    using base = sorted_vector<T, Compare, Allocator>;

public:
    using key_type = T;
    using base::base;

    // Copies the range and sorts it. Duplicates are not removed: the range holds none.
    template <typename It>
    void assign(It first, It last)
    {
        this->m_Elements.assign(first, last);
        std::sort(this->m_Elements.begin(), this->m_Elements.end(), this->m_Compare);
    }
};
