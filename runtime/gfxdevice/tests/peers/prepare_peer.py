#!/usr/bin/python3
"""Packs a GPU program's prepared parameter buffer with struct, independently of the engine.

Input (JSON file): the layout in declaration order and the values of the material sheet,
the global sheet and the device's built-ins. Output: the buffer as hexadecimal text.
"""
import json
import struct
import sys


def sort_values(values):
    # Rows, then columns, then plain values before matrices (a stable sort).
    return sorted(values, key=lambda v: (v["rows"], v["cols"], 1 if v["matrix"] else 0))


def counts(values):
    i = 0
    while i < len(values) and values[i]["rows"] == 1 and values[i]["cols"] == 1:
        i += 1
    floats = i
    while i < len(values) and not values[i]["matrix"]:
        i += 1
    return floats, i - floats, len(values) - i


def lookup(sheets, kind, name):
    for sheet in sheets:
        if name in sheet.get(kind, {}):
            return sheet[kind][name]
    return None


def value_block(values, sheets):
    out = b""
    ordered = sort_values(values)
    floats, vectors, _ = counts(ordered)
    for position, v in enumerate(ordered):
        kind, width = ("floats", 1) if position < floats else ("vectors", 4) if position < floats + vectors else ("matrices", 16)
        n = v["array"] if v["array"] > 0 else 1
        found = lookup(sheets, kind, v["name"]) or []
        available = min(n, len(found))
        out += struct.pack("<I", (n << 16) | position)
        for element in found[:available]:
            element = element if isinstance(element, list) else [element]
            out += struct.pack("<%df" % width, *element)
        out += b"\0" * (4 * width * (n - available))
    return out + struct.pack("<I", 0xFFFF)


def main():
    spec = json.load(open(sys.argv[1]))
    sheets = [spec["first"], spec["second"], spec["builtins"]]
    out = value_block(spec["values"], sheets)
    for block in spec["blocks"]:
        if block["kind"] in (1, 2):
            out += struct.pack("<I", 0xFFFF)
        else:
            out += value_block(block["values"], sheets)
    out += struct.pack("<I", len(spec["textures"]))
    for t in spec["textures"]:
        texture = lookup(sheets, "textures", t["name"]) or 0
        out += struct.pack("<ii?3xI", t["unit"], t["sampler"], t["ms"], texture)
    for position, name in enumerate(spec["buffers"]):
        out += struct.pack("<II", position, lookup(sheets, "buffers", name) or 0)
    out += struct.pack("<I", 0xFFFFFFFF)
    out += struct.pack("<I", len(spec["samplers"]))
    for s in spec["samplers"]:
        out += struct.pack("<Ii", *s)
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
