"""Peer for the texture tests: makes PNG images with Pillow and decodes them again with
Pillow, so the engine's loaded pixels are compared with an independent decoder's.

  image_peer.py png-make PATH WIDTH HEIGHT MODE
      PATH (a PNG of a fixed pattern in MODE, "RGB" or "RGBA") and PATH.rgba, the image
      decoded again and converted to RGBA, 4 bytes a pixel, top row first
  image_peer.py resample RAW WIDTH HEIGHT NEWWIDTH NEWHEIGHT OUT
      OUT: the RGBA image RAW resampled bilinearly to the new size with numpy, in the
      engine's documented fixed-point arithmetic (16.16 positions, 8-bit weights, each
      blend truncated); an axis that grows maps its end pixels onto each other, one that
      shrinks samples pixel centres
  image_peer.py blend SRC DST SRCFACTOR DSTFACTOR
      the 8-bit RGBA result of blending SRC over DST (four comma-separated values each,
      SRC in 0..1, DST in 0..255) with the factors "one", "zero", "srcalpha" or
      "oneminussrcalpha" for colour and alpha alike, in float arithmetic, rounded
"""
import sys

from PIL import Image


def png_make(path, width, height, mode):
    image = Image.new(mode, (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            value = (x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 7 + 3) % 256, (x * 13 + y * 29 + 17) % 256
            pixels[x, y] = value[: len(mode)]
    image.save(path, "PNG")
    with Image.open(path) as decoded:
        data = decoded.convert("RGBA").tobytes()
    with open(path + ".rgba", "wb") as out:
        out.write(data)


def steps(old, new):
    """Source positions of the new pixels in 16.16 fixed point, 32-bit arithmetic: an axis
    that shrinks samples the new pixels' centres, one that grows maps its end pixels onto
    each other."""
    import numpy as np

    if new < old:
        step = (old * 65536) // new
        start = (step >> 1) - 0x8000
    else:
        step = (old * 65536 - 65536) // max(new - 1, 1)
        start = 0
    return (start + np.arange(new, dtype=np.int64) * step) & 0xFFFFFFFF


def resample(raw, width, height, new_width, new_height, out):
    """Bilinear resampling with 8-bit weights, the horizontal blend truncated before the
    vertical one; past the last column the neighbour counts as 0 (its weight is 0 there),
    past the last row the row itself is taken again."""
    import numpy as np

    image = np.frombuffer(open(raw, "rb").read(), dtype=np.uint8).reshape(height, width, 4).astype(np.int64)
    x = steps(width, new_width)
    y = steps(height, new_height)
    column = x >> 16
    wx = ((x & 0xFFFF) >> 8)[None, :, None]
    row = np.minimum(y >> 16, height - 1)
    row1 = np.where(row + 1 < height, row + 1, row)
    wy = ((y & 0xFFFF) >> 8)[:, None, None]
    padded = np.concatenate([image, np.zeros((height, 1, 4), dtype=np.int64)], axis=1)
    right = np.where(column < width - 1, column + 1, width)

    def blend(rows):
        return (padded[rows][:, column] * (256 - wx) + padded[rows][:, right] * wx) >> 8

    result = (blend(row) * (256 - wy) + blend(row1) * wy) >> 8
    with open(out, "wb") as f:
        f.write(result.astype(np.uint8).tobytes())


def blend(src, dst, src_factor, dst_factor):
    import numpy as np

    s = np.array([float(v) for v in src.split(",")], dtype=np.float64)
    d = np.array([float(v) for v in dst.split(",")], dtype=np.float64) / 255.0
    factors = {"one": lambda: 1.0, "zero": lambda: 0.0, "srcalpha": lambda: s[3], "oneminussrcalpha": lambda: 1.0 - s[3]}
    out = np.clip(s * factors[src_factor]() + d * factors[dst_factor](), 0.0, 1.0)
    print(",".join(str(int(v)) for v in np.rint(out * 255.0)))


def main(argv):
    if len(argv) == 6 and argv[1] == "png-make":
        png_make(argv[2], int(argv[3]), int(argv[4]), argv[5])
        return 0
    if len(argv) == 8 and argv[1] == "resample":
        resample(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6]), argv[7])
        return 0
    if len(argv) == 6 and argv[1] == "blend":
        blend(argv[2], argv[3], argv[4], argv[5])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
