#pragma once
// Building blocks of the transform tests: hierarchies made straight from a parent list,
// a checker of the block invariants, and world values computed the naive way (recursion
// from the root, double precision) to compare the engine's walks with.

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/transform/TransformHierarchy.h"
#include "runtime/transform/TransformInternal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace transformtest
{
// parents[i] is the parent slot of slot i, listed in depth-first preorder (parents[0] is
// -1 and parents[i] < i). Slots get the identity pose, no interests and no changes.
inline TransformHierarchy* BuildHierarchy(const std::vector<int>& parents, std::uint32_t extraCapacity = 0)
{
    const std::uint32_t n = static_cast<std::uint32_t>(parents.size());
    TransformHierarchy* h = TransformInternal::CreateTransformHierarchy(n + extraCapacity, kMemDefault);
    TransformInternal::AllocateTransformThread(*h, n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        h->parentIndex[i] = parents[i];
        h->deepChildCount[i] = 1;
        h->transforms[i] = nullptr;
        h->systemChanged[i] = 0;
        h->systemInterested[i] = 0;
        h->hierarchySystemInterested[i] = 0;
        TransformInternal::InitLocalTRS(TransformAccess{h, static_cast<std::int32_t>(i)}, Vector3f::zero,
                                        Quaternionf::identity(), Vector3f::one);
    }
    for (std::uint32_t i = n; i-- > 1;)
        h->deepChildCount[parents[i]] += h->deepChildCount[i];
    return h;
}

// The failures of the block invariants that need no Transform objects: the thread starts
// at slot 0 and its prev links mirror its next links, parents precede their children,
// every subtree is its deepChildCount consecutive thread slots, and the thread and the free
// list together hold every slot exactly once. Empty when all hold.
inline std::string CheckBlockInvariants(const TransformHierarchy& h)
{
    std::vector<int> order;
    std::vector<int> seen(h.capacity, 0);
    if (h.prevIndex[0] != -1)
        return "slot 0 has a previous slot";
    if (h.parentIndex[0] != -1)
        return "slot 0 has a parent";
    for (int slot = 0, prev = -1; slot != -1; prev = slot, slot = h.nextIndex[slot])
    {
        if (slot < 0 || slot >= static_cast<int>(h.capacity) || seen[slot]++)
            return "thread leaves the block or loops at " + std::to_string(slot);
        if (h.prevIndex[slot] != prev)
            return "prev link of thread slot " + std::to_string(slot) + " is wrong";
        order.push_back(slot);
    }
    if (order.size() != h.deepChildCount[0])
        return "deepChildCount of slot 0 is not the thread length";
    std::vector<int> position(h.capacity, -1);
    for (std::size_t i = 0; i < order.size(); ++i)
        position[order[i]] = static_cast<int>(i);
    // Walking the thread with a stack of open subtrees checks preorder and every count.
    std::vector<int> open;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const int slot = order[i];
        while (!open.empty() && position[open.back()] + static_cast<int>(h.deepChildCount[open.back()]) <= static_cast<int>(i))
            open.pop_back();
        const int expectedParent = open.empty() ? -1 : open.back();
        if (h.parentIndex[slot] != expectedParent)
            return "slot " + std::to_string(slot) + " is not in the subtree run of its parent";
        if (h.deepChildCount[slot] == 0 || i + h.deepChildCount[slot] > order.size())
            return "deepChildCount of slot " + std::to_string(slot) + " runs past the thread";
        if (!open.empty() && i + h.deepChildCount[slot] > position[open.back()] + h.deepChildCount[open.back()])
            return "subtree of slot " + std::to_string(slot) + " runs past its parent's";
        open.push_back(slot);
    }
    for (int slot = h.firstFree, prev = -1; slot != -1; prev = slot, slot = h.nextIndex[slot])
    {
        if (slot < 0 || slot >= static_cast<int>(h.capacity) || seen[slot]++)
            return "free list leaves the block or meets a used slot at " + std::to_string(slot);
        if (h.prevIndex[slot] != prev)
            return "prev link of free slot " + std::to_string(slot) + " is wrong";
    }
    for (std::uint32_t i = 0; i < h.capacity; ++i)
        if (!seen[i])
            return "slot " + std::to_string(i) + " is in neither list";
    return std::string();
}

typedef std::array<double, 16> Matrix4d; // column-major

inline Matrix4d Multiply(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[row + 4 * c] += a[row + 4 * k] * b[k + 4 * c];
    return r;
}

// T * R(q) * S of one slot, R as the rows of the engine's rotation formula.
inline Matrix4d LevelMatrixReference(const TransformTRS& trs)
{
    const double x = trs.q[0], y = trs.q[1], z = trs.q[2], w = trs.q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Matrix4d m{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            m[row + 4 * c] = r[row][c] * trs.s[c];
    m[12] = trs.t[0];
    m[13] = trs.t[1];
    m[14] = trs.t[2];
    m[15] = 1;
    return m;
}

inline Matrix4d WorldMatrixReference(const TransformHierarchy& h, int slot)
{
    const Matrix4d level = LevelMatrixReference(h.localTRS[slot]);
    if (h.parentIndex[slot] == -1)
        return level;
    return Multiply(WorldMatrixReference(h, h.parentIndex[slot]), level);
}

// Largest element difference relative to the magnitude of the reference.
inline double MatrixError(const Matrix4x4f& m, const Matrix4d& reference)
{
    double scale = 1;
    for (double v : reference)
        scale = std::max(scale, std::fabs(v));
    double error = 0;
    for (int i = 0; i < 16; ++i)
        error = std::max(error, std::fabs(m.m_Data[i] - reference[i]));
    return error / scale;
}

inline Quaternionf RandomRotation(std::mt19937& rng)
{
    std::normal_distribution<float> normal;
    Quaternionf q(normal(rng), normal(rng), normal(rng), normal(rng));
    return Normalize(q);
}

// Scales from 0.25 to 2 per axis, each axis negative one time in six.
inline Vector3f RandomScale(std::mt19937& rng, bool uniformMagnitude = false)
{
    std::uniform_real_distribution<float> magnitude(0.25f, 2.0f);
    std::uniform_int_distribution<int> sign(0, 5);
    const float m = magnitude(rng);
    Vector3f s;
    for (int i = 0; i < 3; ++i)
        s[i] = (uniformMagnitude ? m : magnitude(rng)) * (sign(rng) == 0 ? -1.0f : 1.0f);
    return s;
}

inline Vector3f RandomPosition(std::mt19937& rng)
{
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    return Vector3f(coordinate(rng), coordinate(rng), coordinate(rng));
}

// A block that the test owns and frees.
struct ScopedHierarchy
{
    explicit ScopedHierarchy(TransformHierarchy* h) : hierarchy(h) {}
    ~ScopedHierarchy() { TransformInternal::DestroyTransformHierarchy(hierarchy); }
    ScopedHierarchy(const ScopedHierarchy&) = delete;
    ScopedHierarchy& operator=(const ScopedHierarchy&) = delete;
    TransformHierarchy* operator->() const { return hierarchy; }
    TransformHierarchy& operator*() const { return *hierarchy; }
    TransformAccess At(int slot) const { return TransformAccess{hierarchy, slot}; }
    TransformHierarchy* hierarchy;
};
} // namespace transformtest
