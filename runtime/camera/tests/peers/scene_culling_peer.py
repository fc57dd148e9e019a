#!/usr/bin/python3
# The reference of camera scene culling. Reads a scene file (little-endian) and a camera file
# and writes, as int32, the indices of the visible nodes followed by the indices whose margin to
# some test is too small to call (those are not compared).
#
# scene: int32 n; n x (centre 3f, extent 3f); n x uint32 layer; n x uint64 scene mask.
# camera: 6 x (normal 3f, distance f); uint32 layer mask; uint64 scene mask; int32 layer cull;
#         32 f layer distances; position 3f.
import sys

import numpy as np

scene = open(sys.argv[1], "rb").read()
n = int(np.frombuffer(scene, "<i4", 1, 0)[0])
off = 4
boxes = np.frombuffer(scene, "<f4", n * 6, off).reshape(n, 6).astype(np.float64)
off += n * 24
layers = np.frombuffer(scene, "<u4", n, off)
off += n * 4
masks = np.frombuffer(scene, "<u8", n, off)

cam = open(sys.argv[2], "rb").read()
planes = np.frombuffer(cam, "<f4", 24, 0).reshape(6, 4).astype(np.float64)
off = 96
layer_mask = int(np.frombuffer(cam, "<u4", 1, off)[0])
off += 4
scene_mask = int(np.frombuffer(cam, "<u8", 1, off)[0])
off += 8
layer_cull = int(np.frombuffer(cam, "<i4", 1, off)[0])
off += 4
distances = np.frombuffer(cam, "<f4", 32, off).astype(np.float64)
off += 128
position = np.frombuffer(cam, "<f4", 3, off).astype(np.float64)

centre = boxes[:, :3]
extent = boxes[:, 3:]
eps = 1e-3
# Outside a plane when the corner farthest along the normal is behind it.
reach = centre @ planes[:, :3].T + extent @ np.abs(planes[:, :3]).T + planes[:, 3]
inside = np.all(reach >= 0, axis=1)
unsure = np.any(np.abs(reach) < eps, axis=1)
ok = inside & ((layer_mask >> layers) & 1).astype(bool) & ((masks & np.uint64(scene_mask)) != 0)
d = distances[layers]
if layer_cull == 2:
    sq = np.sum((centre - position) ** 2, axis=1)
    keep = (d == 0) | (sq <= d * d)
    unsure |= (d != 0) & (np.abs(sq - d * d) < eps * np.maximum(1.0, d * d))
    ok &= keep
elif layer_cull == 1:
    far_normal = planes[5, :3]
    r = centre @ far_normal + extent @ np.abs(far_normal) + d
    ok &= r >= 0
    unsure |= np.abs(r) < eps
visible = np.nonzero(ok)[0].astype("<i4")
ambiguous = np.nonzero(unsure)[0].astype("<i4")
with open(sys.argv[3], "wb") as out:
    out.write(np.array([len(visible), len(ambiguous)], "<i4").tobytes())
    out.write(visible.tobytes())
    out.write(ambiguous.tobytes())
