#pragma once
// The batch records of the physics overlap queries for particles: four particles per
// batch, each field a column of four lanes (lane i is the same particle in every column),
// 16-byte aligned so that a query reads a column as one vector.

#include <cstddef>
#include <cstdint>

struct alignas(16) BatchedOverlaps
{
    std::int32_t index[4];
    // Where each particle was at the start of the step, and where it is now.
    float fromX[4], fromY[4], fromZ[4];
    float toX[4], toY[4], toZ[4];
    float radius[4];
    // Set by the queries: 1 when the lane overlaps a collider.
    std::int32_t result[4];
};

// One query of a batch array, as a plain record.
struct BatchedOverlap
{
    std::int32_t index;
    float fromX, fromY, fromZ;
    float toX, toY, toZ;
    float radius;
    bool result;

    // Query i of the batches: batch i / 4, lane i % 4.
    static BatchedOverlap FromBatches(const BatchedOverlaps* batches, std::size_t i)
    {
        const BatchedOverlaps& batch = batches[i / 4];
        const std::size_t lane = i % 4;
        return BatchedOverlap{batch.index[lane], batch.fromX[lane], batch.fromY[lane], batch.fromZ[lane],
                              batch.toX[lane],   batch.toY[lane],   batch.toZ[lane],   batch.radius[lane],
                              batch.result[lane] != 0};
    }
};
