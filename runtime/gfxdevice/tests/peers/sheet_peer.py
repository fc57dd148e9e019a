#!/usr/bin/python3
"""Reference reader of the property sheet's flat form and the colour conversions.

  sheet_peer.py parse FILE   prints the ranges, each property (type, name id, offset, array
                             size, colour and auxiliary flags, its values) and the hashes:
                             stored and recomputed with xxhash
  sheet_peer.py srgb FILE    reads float32 values and prints gamma-to-linear and
                             linear-to-gamma of each, computed with numpy in float32
Written from the layout: six int32 ranges, n int32 names, n uint32 descriptors, the value
bytes, then the two uint32 hashes; little-endian, no padding.
"""
import struct
import sys

import numpy as np

SEED = 0x8F37154B
ELEMENT = [4, 16, 64, 36, 4]
TYPES = ["float", "vector", "matrix", "texture", "buffer"]


def parse(path):
    import xxhash

    data = open(path, "rb").read()
    if len(data) < 32:
        raise SystemExit("short")
    ranges = struct.unpack_from("<6i", data, 0)
    n = ranges[5]
    if ranges[0] != 0 or any(ranges[i] > ranges[i + 1] for i in range(5)) or 32 + 8 * n > len(data):
        raise SystemExit("bad ranges")
    names = struct.unpack_from("<%di" % n, data, 24)
    descs = struct.unpack_from("<%dI" % n, data, 24 + 4 * n)
    values = data[24 + 8 * n:len(data) - 8]
    stored_hash, stored_layout = struct.unpack_from("<2I", data, len(data) - 8)
    print("ranges", *ranges)
    for t in range(5):
        for i in range(ranges[t], ranges[t + 1]):
            d = descs[i]
            offset, count = d & 0xFFFFF, (d >> 20) & 0x3FF
            end = offset + count * ELEMENT[t]
            if end > len(values):
                raise SystemExit("value outside")
            if t in (0, 1, 2):
                floats = struct.unpack_from("<%df" % (count * ELEMENT[t] // 4), values, offset)
                shown = " ".join("%.9g" % f for f in floats)
            else:
                shown = " ".join(str(w) for w in struct.unpack_from("<%di" % (count * ELEMENT[t] // 4), values, offset))
            print("prop", TYPES[t], names[i], offset, count, (d >> 30) & 1, (d >> 31) & 1, shown)
    if n == 0:
        layout = full = 0
    else:
        h = xxhash.xxh32(data[24:24 + 4 * n], seed=SEED).intdigest()
        layout = xxhash.xxh32(data[24 + 4 * n:24 + 8 * n], seed=h).intdigest()
        full = xxhash.xxh32(values, seed=layout).intdigest()
    print("hash", stored_hash, stored_layout, full, layout)


def srgb(path):
    v = np.fromfile(path, dtype="<f4")
    one = np.float32(1)
    lin = np.where(v <= np.float32(0.04045), v / np.float32(12.92),
                   np.where(v < one, np.power((v + np.float32(0.055)) / np.float32(1.055), np.float32(2.4)),
                            np.where(v == one, one, np.power(np.maximum(v, one), np.float32(2.2)))))
    safe = np.maximum(v, np.float32(1e-30))
    gam = np.where(v <= 0, np.float32(0),
                   np.where(v <= np.float32(0.0031308), v * np.float32(12.92),
                            np.where(v < one, np.float32(1.055) * np.power(safe, np.float32(1 / 2.4)) - np.float32(0.055),
                                     np.where(v == one, one, np.power(np.maximum(v, one), np.float32(1 / 2.2))))))
    for a, b in zip(lin.astype(np.float32), gam.astype(np.float32)):
        print("%.9g %.9g" % (a, b))


if __name__ == "__main__":
    {"parse": parse, "srgb": srgb}[sys.argv[1]](sys.argv[2])
