#!/usr/bin/python3
# Brute-force per-object point lights: reads boxes (n x centre 3f, extent 3f, int32 layer) and
# lights (m x position 3f, range f, uint32 culling mask), writes per node the sorted light
# indices whose sphere overlaps the box (touching does not count), as lines "i: a b c"; nodes
# whose squared distance is within a small margin of some range are marked "?".
import sys

import numpy as np

boxes = np.fromfile(sys.argv[1], dtype=np.dtype([("c", "<f4", 3), ("e", "<f4", 3), ("layer", "<i4")]))
lights = np.fromfile(sys.argv[2], dtype=np.dtype([("p", "<f4", 3), ("r", "<f4"), ("mask", "<u4")]))
c = boxes["c"].astype(np.float64)
e = boxes["e"].astype(np.float64)
p = lights["p"].astype(np.float64)
r = lights["r"].astype(np.float64)
lo = c - e
hi = c + e
# Nearest point of every box to every light centre.
nearest = np.clip(p[None, :, :], lo[:, None, :], hi[:, None, :])
d2 = np.sum((nearest - p[None, :, :]) ** 2, axis=2)
hit = d2 < r[None, :] ** 2
layer_ok = ((lights["mask"][None, :] >> boxes["layer"][:, None].astype(np.uint32)) & 1).astype(bool)
hit &= layer_ok
unsure = np.any(np.abs(d2 - r[None, :] ** 2) < 1e-3 * np.maximum(1.0, r[None, :] ** 2), axis=1)
with open(sys.argv[3], "w") as out:
    for i in range(len(boxes)):
        tag = "?" if unsure[i] else ""
        out.write("%d%s: %s\n" % (i, tag, " ".join(str(j) for j in np.nonzero(hit[i])[0])))
