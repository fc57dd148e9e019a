# Recomputes with numpy the world bounds of renderers from their transforms' local position,
# rotation and scale (and their parent's), and compares them with the engine's. One renderer
# per line:
#   hasParent  parent(px py pz qx qy qz qw sx sy sz)  own(px py pz qx qy qz qw sx sy sz)
#   local centre(3) extent(3) | engine centre(3) extent(3)
# Prints "checked N failed M" and the first mismatches.
import sys

import numpy as np


def trs(values):
    p, q, s = values[0:3], values[3:7], values[7:10]
    x, y, z, w = q / np.linalg.norm(q)
    rotation = np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])
    m = np.eye(4)
    m[:3, :3] = rotation * s
    m[:3, 3] = p
    return m


def main():
    rows = [line.split("|") for line in open(sys.argv[1])]
    inputs = np.array([[float(v) for v in row[0].split()] for row in rows])
    engine = np.array([[float(v) for v in row[1].split()] for row in rows])
    checked = failed = 0
    signs = np.array([[(i >> k) & 1 for k in range(3)] for i in range(8)]) * 2.0 - 1.0
    for number, (row, got) in enumerate(zip(inputs, engine), 1):
        world = trs(row[11:21])
        if row[0] != 0:
            world = trs(row[1:11]) @ world
        centre, extent = row[21:24], row[24:27]
        corners = centre + signs * extent
        moved = (world[:3, :3] @ corners.T).T + world[:3, 3]
        low, high = moved.min(axis=0), moved.max(axis=0)
        want = np.concatenate([(low + high) / 2, (high - low) / 2])
        checked += 1
        if not np.allclose(got, want, rtol=1e-5, atol=1e-4):
            failed += 1
            if failed <= 10:
                print("renderer %d: numpy %s engine %s" % (number, want, got))
    print("checked %d failed %d" % (checked, failed))


main()
