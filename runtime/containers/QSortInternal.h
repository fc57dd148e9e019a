#pragma once
// The engine's introspective sort. Quicksort with a median-of-three (ninther for large
// ranges) pivot, recursion only into the smaller part so the stack stays shallow, a
// partition budget that falls back to heap sort when partitions keep coming out
// unbalanced (a bounded worst case), and insertion sort for ranges of up to 31 elements.
// Callers pass the element count as the budget. Not stable.
//
// QSortFast partitions three ways and suits data with many equal keys: elements equal to
// the pivot end up next to it and take no further part.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace qsort_internal
{
inline constexpr std::ptrdiff_t kInsertionSortThreshold = 31;

// Orders *a, *b, *c so that *b is their median.
template <typename It, typename Pred>
inline void MedianOfThreeSwap(It a, It b, It c, Pred& pred)
{
    using std::swap;
    if (pred(*b, *a))
        swap(*a, *b);
    if (pred(*c, *b))
        swap(*b, *c);
    if (pred(*b, *a))
        swap(*a, *b);
}

// Chooses the pivot of [first, last) and swaps it to the last position.
template <typename It, typename Pred>
inline void FindAndMovePivotToLastPosition(It first, It last, Pred& pred)
{
    using std::swap;
    const std::ptrdiff_t lastIndex = (last - first) - 1;
    const It back = first + lastIndex;
    const It middle = first + lastIndex / 2;
    if (lastIndex > 64)
    {
        const std::ptrdiff_t s = lastIndex / 8;
        MedianOfThreeSwap(first, first + s, first + 2 * s, pred);
        MedianOfThreeSwap(middle - s, middle, middle + s, pred);
        MedianOfThreeSwap(back - 2 * s, back - s, back, pred);
        MedianOfThreeSwap(first + s, middle, back - s, pred);
    }
    else
        MedianOfThreeSwap(first, middle, back, pred);
    swap(*middle, *back);
}

// Partitions [first, last) around the pivot at its last position; returns where the pivot
// ends up: everything before it does not follow it, everything after does not precede it.
// Both scans stop on elements equal to the pivot, so runs of equal keys split evenly.
template <typename It, typename Pred>
inline It Partition(It first, It last, Pred& pred)
{
    using std::swap;
    const std::ptrdiff_t pivotIndex = (last - first) - 1;
    auto& pivot = first[pivotIndex];
    std::ptrdiff_t left = 0;
    std::ptrdiff_t right = pivotIndex - 1;
    for (;;)
    {
        while (pred(first[left], pivot))
            ++left;
        while (right > left && pred(pivot, first[right]))
            --right;
        if (left >= right)
            break;
        swap(first[left], first[right]);
        ++left;
        --right;
    }
    swap(first[left], first[pivotIndex]);
    return first + left;
}

// Three-way partition around the pivot at the last position: elements equal to it are
// gathered at both ends during the scan and then moved next to it. On return
// [first, lessEnd) precede the pivot and [greaterBegin, last) follow it; everything in
// between equals it.
template <typename It, typename Pred, typename Equals>
inline void Partition3Way(It first, It last, Pred& pred, Equals& equals, It& lessEnd, It& greaterBegin)
{
    using std::swap;
    const std::ptrdiff_t r = (last - first) - 1;
    auto& pivot = first[r];
    std::ptrdiff_t i = -1;
    std::ptrdiff_t j = r;
    std::ptrdiff_t p = -1; // [0, p] equal to the pivot
    std::ptrdiff_t q = r;  // [q, r) equal to the pivot
    for (;;)
    {
        while (pred(first[++i], pivot))
        {
        }
        while (pred(pivot, first[--j]))
            if (j == 0)
                break;
        if (i >= j)
            break;
        swap(first[i], first[j]);
        if (equals(first[i], pivot))
            swap(first[++p], first[i]);
        if (equals(pivot, first[j]))
            swap(first[j], first[--q]);
    }
    swap(first[i], first[r]);
    j = i - 1;
    i = i + 1;
    for (std::ptrdiff_t k = 0; k <= p; ++k, --j)
        swap(first[k], first[j]);
    for (std::ptrdiff_t k = r - 1; k >= q; --k, ++i)
        swap(first[i], first[k]);
    lessEnd = first + (j + 1);
    greaterBegin = first + i;
}

// Swaps each element backwards while it precedes its predecessor.
template <typename It, typename Pred>
inline void InsertionSort(It first, It last, Pred& pred)
{
    using std::swap;
    for (It i = first + 1; i < last; ++i)
        for (It j = i; j > first && pred(*j, *(j - 1)); --j)
            swap(*j, *(j - 1));
}

template <typename It, typename Pred>
inline void HeapSort(It first, It last, Pred& pred)
{
    std::make_heap(first, last, pred);
    std::sort_heap(first, last, pred);
}

template <typename It, typename Pred>
inline void FinishRange(It first, It last, Pred& pred)
{
    const std::ptrdiff_t n = last - first;
    if (n > kInsertionSortThreshold)
        HeapSort(first, last, pred);
    else if (n > 1)
        InsertionSort(first, last, pred);
}

// Sorts [first, last) by the strict weak order pred.
template <typename It, typename Pred>
void QSort(It first, It last, std::ptrdiff_t budget, Pred pred)
{
    while (budget > 0 && last - first > kInsertionSortThreshold)
    {
        FindAndMovePivotToLastPosition(first, last, pred);
        const It split = Partition(first, last, pred);
        budget = budget / 2 + budget / 4;
        const std::ptrdiff_t leftCount = split - first;
        const std::ptrdiff_t rightCount = last - (split + 1);
        if (leftCount < rightCount)
        {
            QSort(first, split, leftCount, pred);
            first = split + 1;
        }
        else
        {
            QSort(split + 1, last, rightCount, pred);
            last = split;
        }
    }
    FinishRange(first, last, pred);
}

// As QSort, partitioning three ways with the equality predicate equals.
template <typename It, typename Pred, typename Equals>
void QSortFast(It first, It last, std::ptrdiff_t budget, Pred pred, Equals equals)
{
    while (budget > 0 && last - first > kInsertionSortThreshold)
    {
        FindAndMovePivotToLastPosition(first, last, pred);
        It lessEnd;
        It greaterBegin;
        Partition3Way(first, last, pred, equals, lessEnd, greaterBegin);
        budget = budget / 2 + budget / 4;
        const std::ptrdiff_t leftCount = lessEnd - first;
        const std::ptrdiff_t rightCount = last - greaterBegin;
        if (leftCount < rightCount)
        {
            QSortFast(first, lessEnd, leftCount, pred, equals);
            first = greaterBegin;
        }
        else
        {
            QSortFast(greaterBegin, last, rightCount, pred, equals);
            last = lessEnd;
        }
    }
    FinishRange(first, last, pred);
}
} // namespace qsort_internal
