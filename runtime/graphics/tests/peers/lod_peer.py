#!/usr/bin/python3
# The LOD a camera shows of a group and the cross-fade value, in double precision, for groups
# without animated cross-fading. Each input line:
#   fov bias size fadeMode maxLevel distance h0 w0 h1 w1 ...
# (fadeMode 0 none, 1 every LOD, 2 the last one; heights decreasing); each output line:
#   mask fade
import math
import sys

for line in open(sys.argv[1]):
    values = [float(v) for v in line.split()]
    if not values:
        continue
    fov, bias, size, mode, first, distance = values[:6]
    mode, first = int(mode), int(first)
    heights = values[6::2]
    widths = values[7::2]
    n = len(heights)
    distances = [math.inf if h == 0 else size / h for h in heights]
    faded_from = n - 1 if mode == 2 else 0
    bands = [0.0] * n
    percentage = [False] * n
    for i in range(n):
        if mode != 0 and i >= faded_from and i < 7 and widths[i] > 0.00001:
            previous = 1.0 if i == 0 else heights[i - 1]
            bands[i] = max(0.0, distances[i] - size / (widths[i] * (previous - heights[i]) + heights[i]))
        elif mode == 2 and i < faded_from:
            percentage[i] = True
    relative = 2.0 * math.tan(math.radians(fov) / 2.0) / bias * distance
    mask, fade = 0, 0.0
    if first < n and relative < max(distances):
        for i in range(first, n):
            if relative < distances[i]:
                bit = 1 << i
                if bands[i] > 0:
                    if bands[i] > distances[i] - relative:
                        mask, fade = bit | (bit << 1), (distances[i] - relative) / bands[i]
                    else:
                        mask = bit
                elif percentage[i]:
                    previous = distances[i - 1] if i > 0 else size
                    mask, fade = bit, (relative - previous) / (distances[i] - previous)
                else:
                    mask = bit
                break
    print(mask, repr(fade))
