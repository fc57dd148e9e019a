#!/usr/bin/python3
# Screen rectangles of point lights: each case line is the 16 world-to-clip values (column
# major) then the light's position and range; prints "x y width height" per case: the cube of
# half size range projected, x and y clamped to [-1, 1], mapped to 0..1.
import sys

import numpy as np

for line in open(sys.argv[1]):
    v = [float(x) for x in line.split()]
    if not v:
        continue
    m = np.array(v[:16]).reshape(4, 4).T
    p = np.array(v[16:19])
    r = v[19]
    corners = np.array([[p[0] + sx * r, p[1] + sy * r, p[2] + sz * r, 1.0]
                        for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)])
    clip = corners @ m.T
    ndc = clip[:, :2] / clip[:, 3:4]
    lo = np.clip(ndc.min(axis=0), -1, 1)
    hi = np.clip(ndc.max(axis=0), -1, 1)
    print("%.7f %.7f %.7f %.7f" % ((lo[0] + 1) / 2, (lo[1] + 1) / 2, (hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2))
