/*
 * Tests the module interface registry, IRaycast::IntersectAny and BatchedOverlap::FromBatches. The
 * registry test walks the interface list once to check that each pointer starts null and then
 * holds a distinct address. It walks the list again in the same order to check those addresses
 * before clearing them, so it leaves every pointer null for later tests. The raycast cases pin
 * down that touching counts and that one separated axis is enough. The batch test reads one query
 * back from batches laid out in columns of four lanes.
 */
#include "runtime/interfaces/ModuleInterfaces.h"

#include "runtime/geometry/AABB.h"
#include "runtime/interfaces/BatchedOverlaps.h"
#include "runtime/interfaces/IRaycast.h"

#include <gtest/gtest.h>

namespace
{
TEST(ModuleInterfaces, EachPointerIsNullUntilItsModuleSetsItAndAfterItClearsIt)
{
    // Distinct fake addresses: a getter that read another interface's pointer shows.
    int storage[32];
    // The 21 listed interfaces plus TextRendering use 22 of the 32 slots. The addresses are only
    // compared, never dereferenced.
    int next = 0;
#define PLENX_CHECK_INTERFACE(TYPE, GETTER, SETTER)                                                                    \
    {                                                                                                                  \
        SCOPED_TRACE(#TYPE);                                                                                           \
        EXPECT_EQ(GETTER(), nullptr);                                                                                  \
        TYPE* value = reinterpret_cast<TYPE*>(&storage[next++]);                                                       \
        SETTER(value);                                                                                                 \
        EXPECT_EQ(GETTER(), value);                                                                                    \
    }
    // Each getter is checked before its setter runs, so a pointer left set by an earlier test
    // fails here.
    PLENX_MODULE_INTERFACES(PLENX_CHECK_INTERFACE)
#undef PLENX_CHECK_INTERFACE
    TextRendering::SetITextRendering(reinterpret_cast<TextRendering::ITextRendering*>(&storage[next]));
    EXPECT_EQ(TextRendering::GetITextRendering(), reinterpret_cast<TextRendering::ITextRendering*>(&storage[next]));
    TextRendering::SetITextRendering(nullptr);
    // Resetting next replays the same addresses in the same order. If two interfaces shared one
    // pointer, the earlier one would now return the later one's address.
    next = 0;
#define PLENX_CLEAR_INTERFACE(TYPE, GETTER, SETTER)                                                                    \
    EXPECT_EQ(GETTER(), reinterpret_cast<TYPE*>(&storage[next++])) << #TYPE;                                           \
    SETTER(nullptr);                                                                                                   \
    EXPECT_EQ(GETTER(), nullptr) << #TYPE;
    PLENX_MODULE_INTERFACES(PLENX_CLEAR_INTERFACE)
#undef PLENX_CLEAR_INTERFACE
}

TEST(IRaycast, IntersectAnyFindsTheFirstBoxThatOverlapsAnyQueryBox)
{
    // Query boxes of extent 1 at x = 0, 10, 20, 30 (y = z = 0).
    const float centres[12] = {0, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    const float extents[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const struct
    {
        const char* name;
        Vector3f centre;
        Vector3f extent;
        bool overlaps;
    } cases[] = {
        {"inside the last query box", {30, 0, 0}, {0.5f, 0.5f, 0.5f}, true},
        {"touching a face exactly", {12, 0, 0}, {1, 1, 1}, true},
        {"just past a face", {12.01f, 0, 0}, {1, 1, 1}, false},
        {"between two query boxes", {5, 0, 0}, {3, 1, 1}, false},
        {"apart on one axis only", {10, 0, 2.5f}, {1, 1, 0.5f}, false},
        {"large enough to span several", {15, 0, 0}, {20, 1, 1}, true},
    };
    // Against the query boxes at x 0, 10, 20 and 30: "just past a face" gives |12.01 − 10| = 2.01
    // > 1 + 1. "Apart on one axis only" matches query box 10 on x but gives |2.5 − 0| = 2.5 > 1 +
    // 0.5 on z.
    for (const auto& c : cases)
    {
        const AABB box(c.centre, c.extent);
        EXPECT_EQ(IRaycast::IntersectAny(centres, extents, &box, 1), c.overlaps) << c.name;
    }
    const AABB boxes[2] = {AABB(Vector3f(5, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(20, 1.5f, 0), Vector3f(1, 1, 1))};
    // The first box overlaps no query box (|5 − 0| = 5 > 2), while the second overlaps query box
    // 20 (|1.5| ≤ 2 on y). Count 2 is therefore true, and count 1, which sees only the first box,
    // is false.
    EXPECT_TRUE(IRaycast::IntersectAny(centres, extents, boxes, 2));
    EXPECT_FALSE(IRaycast::IntersectAny(centres, extents, boxes, 1));
    EXPECT_FALSE(IRaycast::IntersectAny(centres, extents, boxes, 0));
}

TEST(BatchedOverlap, OneQueryIsTheSameLaneOfEveryColumnOfItsBatch)
{
    // Entry i = b * 4 + lane gets index 100 + i and i plus 0.1, 0.6 and 0.7 in its other columns.
    // Only entry 6 has result 1.
    BatchedOverlaps batches[2] = {};
    for (int b = 0; b < 2; ++b)
        for (int lane = 0; lane < 4; ++lane)
        {
            const int i = b * 4 + lane;
            batches[b].index[lane] = 100 + i;
            batches[b].fromX[lane] = i + 0.1f;
            batches[b].toZ[lane] = i + 0.6f;
            batches[b].radius[lane] = i + 0.7f;
            batches[b].result[lane] = i == 6 ? 1 : 0;
        }
    // Entry 6 is batch 1, lane 2, so every field must come from that lane. Entry 5, batch 1 lane
    // 1, shares the batch but not the set result.
    const BatchedOverlap sixth = BatchedOverlap::FromBatches(batches, 6);
    EXPECT_EQ(sixth.index, 106);
    EXPECT_FLOAT_EQ(sixth.fromX, 6.1f);
    EXPECT_FLOAT_EQ(sixth.toZ, 6.6f);
    EXPECT_FLOAT_EQ(sixth.radius, 6.7f);
    EXPECT_TRUE(sixth.result);
    EXPECT_FALSE(BatchedOverlap::FromBatches(batches, 5).result);
}
} // namespace
