"""Independent reference for instanced draws: splits a run of nodes into draws and packs
the per-instance buffer of every mapping with numpy.

Arguments: input file, output file. The input holds lines "max <n>", "type float|half|int",
"colstride <bytes>", "coloffset <bytes>", "matoffset <bytes>", "matstride <bytes>", then one
line per node "<mesh id> <r> <g> <b> <a> <tx>". Prints one line per draw "first count base"
and writes the mapped buffers one after another.
"""
import sys
import numpy as np

cfg = {}
nodes = []
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] in ("max", "colstride", "coloffset", "matoffset", "matstride"):
        cfg[parts[0]] = int(parts[1])
    elif parts[0] == "type":
        cfg["type"] = parts[1]
    else:
        nodes.append((int(parts[0]), [float(v) for v in parts[1:5]], float(parts[5])))

maximum = cfg["max"]
draws = []
cur = [0, 1, 0]
for j in range(1, len(nodes)):
    changed = nodes[j][0] != nodes[cur[0]][0]
    full = cur[2] + cur[1] >= maximum
    if changed or full:
        draws.append(tuple(cur))
        end = cur[2] + cur[1]
        cur = [j, 1, 0 if end >= maximum else end]
    else:
        cur[1] += 1
draws.append(tuple(cur))
for d in draws:
    print(*d)

dtype = {"float": np.float32, "half": np.float16, "int": np.int32}[cfg["type"]]
width = np.dtype(dtype).itemsize * 4
out = bytearray()
for first, count, base in draws:
    if base != 0:
        continue
    n = min(maximum, len(nodes) - first)
    size = max((n - 1) * cfg["colstride"] + cfg["coloffset"] + width,
               (n - 1) * cfg["matstride"] + cfg["matoffset"] + 64)
    buf = bytearray(size)
    for k in range(n):
        mesh, colour, tx = nodes[first + k]
        m = np.eye(4, dtype=np.float32)
        m[0, 3] = tx
        # Column-major, as the engine stores its matrices.
        at = cfg["matoffset"] + k * cfg["matstride"]
        buf[at:at + 64] = m.T.astype("<f4").tobytes()
        if dtype is np.int32:
            c = np.trunc(np.array(colour, dtype=np.float32)).astype("<i4")
        else:
            c = np.array(colour, dtype=np.float32).astype(np.dtype(dtype).newbyteorder("<"))
        at = cfg["coloffset"] + k * cfg["colstride"]
        buf[at:at + width] = c.tobytes()
    out += buf
open(sys.argv[2], "wb").write(bytes(out))
