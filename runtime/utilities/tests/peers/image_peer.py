"""Peer for the texture tests: makes PNG images with Pillow and decodes them again with
Pillow, so the engine's loaded pixels are compared with an independent decoder's.

  image_peer.py png-make PATH WIDTH HEIGHT MODE
      PATH (a PNG of a fixed pattern in MODE, "RGB" or "RGBA") and PATH.rgba, the image
      decoded again and converted to RGBA, 4 bytes a pixel, top row first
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


def main(argv):
    if len(argv) == 6 and argv[1] == "png-make":
        png_make(argv[2], int(argv[3]), int(argv[4]), argv[5])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
