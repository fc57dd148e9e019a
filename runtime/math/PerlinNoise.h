#pragma once
// Gradient noise for scripts, detail meshes and tree bending: the plane z = 0 of Improved
// Noise. Mirror-symmetric about both axes and periodic in 256; the raw value lies roughly
// in [-0.7, 0.8] and is 0 at every pair of integers. Stateless.

class PerlinNoise
{
public:
    // NaN for non-finite input.
    static float Noise(float x, float y);

    // The reference permutation, twice.
    static const int p[512];
};
