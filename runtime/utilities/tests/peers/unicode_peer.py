"""Peer for the Unicode conversion tests: Python's strict UTF-8 codec decides what every
byte string decodes to, and its UTF-16 codec what every unit sequence encodes to.

  unicode_peer.py utf8     one line per byte string: "U8 HEX STATUS CONSUMED CODEPOINTS"
                           STATUS ok, truncated (the input ends inside a sequence) or
                           illegal; CONSUMED the bytes before the stop; CODEPOINTS the
                           hex code points decoded before it, comma-separated, or "-"
  unicode_peer.py utf16    one line per unit sequence: "U16 UNITS UTF8HEX"; units that
                           form no pair (lone surrogates) encode as 3-byte sequences
"""
import random
import sys

PROBES = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
          0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFF]


def utf8_inputs():
    for a in range(256):
        yield bytes([a])
    for a in range(256):
        for b in PROBES + [0x01, 0x20, 0x3F, 0x81, 0xA1, 0xBE, 0xC3, 0xE1, 0xF1]:
            yield bytes([a, b])
    for a in (0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4):
        for b in range(256):
            yield bytes([a, b])
    for a in (0xC2, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5):
        for b in PROBES:
            for c in PROBES:
                yield bytes([a, b, c])
                for d in (0x41, 0x80, 0xBF, 0xC0):
                    yield bytes([a, b, c, d])
    rnd = random.Random(20240601)
    pieces = ["a", "\u00e9", "\u07ff", "\u0800", "\ud7ff", "\ue000", "\uffff", "\U00010000",
              "\U0001F600", "\U0010FFFF"]
    garbage = [b"\x80", b"\xbf", b"\xc0\x80", b"\xe0\x80\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
               b"\xf8\x88\x80\x80\x80", b"\xe2\x82", b"\xf0\x9f\x98", b"\xff"]
    for _ in range(4000):
        parts = []
        for _ in range(rnd.randint(1, 8)):
            if rnd.random() < 0.85:
                parts.append(rnd.choice(pieces).encode("utf-8"))
            else:
                parts.append(rnd.choice(garbage))
        yield b"".join(parts)


def decode(data):
    try:
        text = data.decode("utf-8", "strict")
        return "ok", len(data), text
    except UnicodeDecodeError as e:
        truncated = e.reason == "unexpected end of data" and e.end == len(data)
        return ("truncated" if truncated else "illegal"), e.start, data[:e.start].decode("utf-8")


def utf16_inputs():
    rnd = random.Random(77)
    units = [0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xD83D, 0xDBFF,
             0xDC00, 0xDE00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF]
    for a in units:
        yield [a]
        for b in units:
            yield [a, b]
    for _ in range(3000):
        yield [rnd.choice(units) if rnd.random() < 0.7 else rnd.randrange(0x10000)
               for _ in range(rnd.randint(1, 10))]


def main():
    out = []
    if sys.argv[1] == "utf8":
        for data in utf8_inputs():
            status, consumed, text = decode(data)
            points = ",".join("%x" % ord(c) for c in text) or "-"
            out.append("U8 %s %s %d %s" % (data.hex(), status, consumed, points))
    elif sys.argv[1] == "utf16":
        for units in utf16_inputs():
            raw = b"".join(u.to_bytes(2, "little") for u in units)
            # Pairs decode to one character; lone surrogates pass through as themselves.
            text = raw.decode("utf-16-le", "surrogatepass")
            try:
                strict = raw.decode("utf-16-le", "strict")
                assert strict == text
            except UnicodeDecodeError:
                pass
            encoded = text.encode("utf-8", "surrogatepass")
            out.append("U16 %s %s" % (",".join("%x" % u for u in units), encoded.hex() or "-"))
    else:
        sys.exit(2)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
