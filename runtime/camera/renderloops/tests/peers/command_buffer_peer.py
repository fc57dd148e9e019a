#!/usr/bin/python3
"""Packs a rendering command buffer's stream with struct, independently of the engine.

Input (text file): per command a line "cmd <id>", then one line per payload field in order:
"i <int32>", "I <uint32>", "h <int16>", "B <uint8>", "f <float>", "P <pointer as integer>",
and "d <hex bytes>" for data following the payload. The payload is laid out as a C structure
of those fields (each field at its own alignment, the size rounded up to the largest); the
command ID sits at the next 4-byte boundary, the payload at its alignment after it, the data
right after the payload. Gaps are zeros.

Output: the stream as hexadecimal text on the first line, then per command "<start> <end>":
the offset of its ID and the offset just past it.
"""
import struct
import sys

FORMATS = {"i": ("<i", 4), "I": ("<I", 4), "h": ("<h", 2), "B": ("<B", 1), "f": ("<f", 4), "P": ("<Q", 8)}


def align(n, a):
    return (n + a - 1) // a * a


def payload(fields):
    out = b""
    largest = 1
    for kind, value in fields:
        fmt, width = FORMATS[kind]
        largest = max(largest, width)
        out += b"\0" * (align(len(out), width) - len(out))
        out += struct.pack(fmt, float(value) if kind == "f" else int(value, 0))
    out += b"\0" * (align(len(out), largest) - len(out))
    return out, largest


def main():
    commands = []
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "cmd":
            commands.append({"id": int(parts[1]), "fields": [], "data": b""})
        elif parts[0] == "d":
            commands[-1]["data"] += bytes.fromhex(parts[1]) if len(parts) > 1 else b""
        else:
            commands[-1]["fields"].append((parts[0], parts[1]))
    stream = b""
    spans = []
    for c in commands:
        start = align(len(stream), 4)
        stream += b"\0" * (start - len(stream))
        stream += struct.pack("<i", c["id"])
        body, alignment = payload(c["fields"])
        if c["fields"]:
            stream += b"\0" * (align(len(stream), alignment) - len(stream))
        stream += body + c["data"]
        spans.append((start, len(stream)))
    print(stream.hex())
    for start, end in spans:
        print(start, end)


if __name__ == "__main__":
    main()
