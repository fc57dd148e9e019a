"""Peer for the texture tests: makes PNG images with Pillow and decodes them again with
Pillow, so the engine's loaded pixels are compared with an independent decoder's.

  image_peer.py png-make PATH WIDTH HEIGHT MODE
      PATH (a PNG of a fixed pattern in MODE, "RGB" or "RGBA") and PATH.rgba, the image
      decoded again and converted to RGBA, 4 bytes a pixel, top row first
  image_peer.py resample RAW WIDTH HEIGHT NEWWIDTH NEWHEIGHT OUT
      OUT: the RGBA image RAW resampled bilinearly to the new size with numpy; an axis that
      grows maps its end pixels onto each other, one that shrinks samples pixel centres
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


def axis(old, new):
    import numpy as np

    index = np.arange(new, dtype=np.float64)
    if new > old:
        position = index * (old - 1) / max(new - 1, 1)
    else:
        position = (index + 0.5) * old / new - 0.5
    position = np.clip(position, 0, old - 1)
    low = np.floor(position).astype(np.int64)
    high = np.minimum(low + 1, old - 1)
    return low, high, position - low


def resample(raw, width, height, new_width, new_height, out):
    import numpy as np

    image = np.frombuffer(open(raw, "rb").read(), dtype=np.uint8).reshape(height, width, 4).astype(np.float64)
    x0, x1, fx = axis(width, new_width)
    y0, y1, fy = axis(height, new_height)
    rows = image[y0] * (1 - fy)[:, None, None] + image[y1] * fy[:, None, None]
    result = rows[:, x0] * (1 - fx)[None, :, None] + rows[:, x1] * fx[None, :, None]
    with open(out, "wb") as f:
        f.write(np.clip(np.rint(result), 0, 255).astype(np.uint8).tobytes())


def main(argv):
    if len(argv) == 6 and argv[1] == "png-make":
        png_make(argv[2], int(argv[3]), int(argv[4]), argv[5])
        return 0
    if len(argv) == 8 and argv[1] == "resample":
        resample(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6]), argv[7])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
