#!/usr/bin/python3
"""An independent reader and writer of the engine's stored shader records, written from their
field tables with nothing but `struct`: the parsed shader with its properties, sub-shaders
(tags and level of detail) and dependencies, and a compiled variant with its parameter
records. Little-endian; strings are a 32-bit byte count and the bytes; a vector is a 32-bit
count and its elements; both are followed by zero bytes up to a multiple of 4.

  shader_records_peer.py parse shader|subprogram FILE   prints the record as text
  shader_records_peer.py write shader|subprogram FILE   writes a sample, prints it as text
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("record runs past the end at %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values[0] if len(values) == 1 else values

    def align(self):
        pad = (-self.pos) % 4
        if self.data[self.pos:self.pos + pad] != b"\0" * pad:
            raise ValueError("alignment bytes are not zero at %d" % self.pos)
        self.pos += pad

    def string(self):
        n = self.take("<I")
        if self.pos + n > len(self.data):
            raise ValueError("string runs past the end")
        text = self.data[self.pos:self.pos + n].decode("utf-8")
        self.pos += n
        self.align()
        return text

    def vector(self, element):
        n = self.take("<I")
        items = [element(self) for _ in range(n)]
        self.align()
        return items


class Writer:
    def __init__(self):
        self.out = bytearray()

    def put(self, fmt, *values):
        self.out += struct.pack(fmt, *values)

    def align(self):
        self.out += b"\0" * ((-len(self.out)) % 4)

    def string(self, text):
        raw = text.encode("utf-8")
        self.put("<I", len(raw))
        self.out += raw
        self.align()

    def vector(self, items, element):
        self.put("<I", len(items))
        for item in items:
            element(self, item)
        self.align()


def g(v):
    return "%.9g" % v


# ---- The shader level ----------------------------------------------------------------

def read_property(r):
    p = {"name": r.string(), "description": r.string(), "attributes": r.vector(Reader.string)}
    p["type"], p["flags"] = r.take("<iI")
    p["values"] = list(r.take("<4f"))
    p["texture"] = r.string()
    p["dim"] = r.take("<i")
    return p


def write_property(w, p):
    w.string(p["name"]); w.string(p["description"]); w.vector(p["attributes"], Writer.string)
    w.put("<iI", p["type"], p["flags"]); w.put("<4f", *p["values"])
    w.string(p["texture"]); w.put("<i", p["dim"])


def read_tags(r):
    return r.vector(lambda r: (r.string(), r.string()))


def write_tags(w, tags):
    w.vector(sorted(tags), lambda w, kv: (w.string(kv[0]), w.string(kv[1])))


def read_subshader(r):
    passes = r.take("<I")
    if passes != 0:
        raise ValueError("this reader knows sub-shaders without passes only")
    tags = read_tags(r)
    return {"tags": tags, "lod": r.take("<i")}


def write_subshader(w, s):
    w.put("<I", 0)
    write_tags(w, s["tags"])
    w.put("<i", s["lod"])


def read_shader(r):
    s = {"props": r.vector(read_property), "subshaders": r.vector(read_subshader)}
    s["name"], s["editor"], s["fallback"] = r.string(), r.string(), r.string()
    s["dependencies"] = r.vector(lambda r: (r.string(), r.string()))
    s["disable"] = r.take("<B")
    r.align()
    return s


def write_shader(w, s):
    w.vector(s["props"], write_property)
    w.vector(s["subshaders"], write_subshader)
    w.string(s["name"]); w.string(s["editor"]); w.string(s["fallback"])
    w.vector(s["dependencies"], lambda w, d: (w.string(d[0]), w.string(d[1])))
    w.put("<B", s["disable"]); w.align()


def describe_shader(s):
    lines = ["shader %s|%s|%s|%d" % (s["name"], s["editor"], s["fallback"], s["disable"])]
    for p in s["props"]:
        lines.append("prop %s|%s|%s|%d|%u|%s|%s|%d" % (p["name"], p["description"], ",".join(p["attributes"]),
                     p["type"], p["flags"], " ".join(g(v) for v in p["values"]), p["texture"], p["dim"]))
    for sub in s["subshaders"]:
        lines.append("subshader %d %s" % (sub["lod"], ",".join("%s=%s" % kv for kv in sorted(sub["tags"]))))
    for d in s["dependencies"]:
        lines.append("dependency %s=%s" % d)
    return lines


SAMPLE_SHADER = {
    "props": [
        {"name": "_Tint", "description": "Tint colour", "attributes": ["Header(Look)", "Space"], "type": 0,
         "flags": 1 << 5, "values": [1.0, 0.5, 0.25, 1.0], "texture": "", "dim": 1},
        {"name": "_Detail", "description": "", "attributes": [], "type": 4, "flags": 1 << 2,
         "values": [0.0, 0.0, 3.5, 0.0], "texture": "grey", "dim": 4},
        {"name": "_Gloss", "description": "Gloss", "attributes": ["Range"], "type": 3, "flags": 0,
         "values": [0.5, 0.0, 1.0, 0.0], "texture": "", "dim": 1},
    ],
    "subshaders": [{"tags": [("PeerGroup", "Transparent"), ("RenderType", "Fade")], "lod": 200},
                   {"tags": [], "lod": 100}],
    "name": "Peer/Written", "editor": "", "fallback": "Peer/Fallback",
    "dependencies": [("Outline", "Peer/Outline")], "disable": 0,
}


# ---- A compiled variant ----------------------------------------------------------------

def read_value(r):
    v = r.take("<iiibb")
    r.align()
    return v


def write_value(w, v):
    w.put("<iiibb", *v); w.align()


def read_texture(r):
    v = r.take("<iiiBb")
    r.align()
    return v


def write_texture(w, v):
    w.put("<iiiBb", *v); w.align()


def read_struct(r):
    head = r.take("<iiii")
    return (head, r.vector(read_value), r.vector(read_value))


def write_struct(w, s):
    w.put("<iiii", *s[0]); w.vector(s[1], write_value); w.vector(s[2], write_value)


def read_cb(r):
    name = r.take("<i")
    matrices, vectors, structs = r.vector(read_value), r.vector(read_value), r.vector(read_struct)
    return (name, matrices, vectors, structs, r.take("<i"))


def write_cb(w, c):
    w.put("<i", c[0]); w.vector(c[1], write_value); w.vector(c[2], write_value); w.vector(c[3], write_struct)
    w.put("<i", c[4])


def read_subprogram(r):
    s = {"blob": r.take("<I"), "channels": r.vector(lambda r: r.take("<bb")), "sourcemap": r.take("<i"),
         "keywords": r.vector(lambda r: r.take("<H"))}
    s["tier"], s["type"] = r.take("<bb")
    r.align()
    s["vectors"], s["matrices"], s["textures"] = r.vector(read_value), r.vector(read_value), r.vector(read_texture)
    s["buffers"] = r.vector(lambda r: r.take("<ii"))
    s["cbs"] = r.vector(read_cb)
    s["cbbindings"] = r.vector(lambda r: r.take("<ii"))
    s["uavs"] = r.vector(lambda r: r.take("<iii"))
    s["samplers"] = r.vector(lambda r: r.take("<Ii"))
    s["requirements"] = r.take("<i")
    return s


def write_subprogram(w, s):
    w.put("<I", s["blob"]); w.vector(s["channels"], lambda w, c: w.put("<bb", *c)); w.put("<i", s["sourcemap"])
    w.vector(s["keywords"], lambda w, k: w.put("<H", k))
    w.put("<bb", s["tier"], s["type"]); w.align()
    w.vector(s["vectors"], write_value); w.vector(s["matrices"], write_value); w.vector(s["textures"], write_texture)
    w.vector(s["buffers"], lambda w, b: w.put("<ii", *b))
    w.vector(s["cbs"], write_cb)
    w.vector(s["cbbindings"], lambda w, b: w.put("<ii", *b))
    w.vector(s["uavs"], lambda w, u: w.put("<iii", *u))
    w.vector(s["samplers"], lambda w, x: w.put("<Ii", *x))
    w.put("<i", s["requirements"])


def nums(t):
    return " ".join(str(x) for x in t)


def describe_subprogram(s):
    lines = ["variant %u %d %d %d %s" % (s["blob"], s["sourcemap"], s["tier"], s["type"], nums(s["keywords"])),
             "requirements %d" % s["requirements"]]
    lines += ["channel %s" % nums(c) for c in s["channels"]]
    lines += ["vector %s" % nums(v) for v in s["vectors"]]
    lines += ["matrix %s" % nums(v) for v in s["matrices"]]
    lines += ["texture %s" % nums(v) for v in s["textures"]]
    lines += ["buffer %s" % nums(v) for v in s["buffers"]]
    for c in s["cbs"]:
        lines.append("cb %d %d" % (c[0], c[4]))
        lines += ["cb.matrix %s" % nums(v) for v in c[1]]
        lines += ["cb.vector %s" % nums(v) for v in c[2]]
        for st in c[3]:
            lines.append("struct %s" % nums(st[0]))
            lines += ["struct.vector %s" % nums(v) for v in st[1]]
            lines += ["struct.matrix %s" % nums(v) for v in st[2]]
    lines += ["cbbinding %s" % nums(v) for v in s["cbbindings"]]
    lines += ["uav %s" % nums(v) for v in s["uavs"]]
    lines += ["sampler %s" % nums(v) for v in s["samplers"]]
    return lines


SAMPLE_SUBPROGRAM = {
    "blob": 3, "channels": [(0, 0), (-2, 5), (3, 1)], "sourcemap": 0x4000000B, "keywords": [4, 1, 65535],
    "tier": -1, "type": 9,
    "vectors": [(0, 16, 0, 0, 4), (1, 32, 2, 3, -1)], "matrices": [(2, 64, 0, 1, 4)],
    "textures": [(3, 0, -1, 1, 5), (4, 1, 1, 0, 2)], "buffers": [(5, 2)],
    "cbs": [(6, [(7, 0, 0, 0, 4)], [(8, 64, 4, 0, 3)], [((9, 80, 2, 32, ), [(10, 0, 0, 0, 4)], [(11, 16, 0, 0, 3)])],
             144)],
    "cbbindings": [(6, 1)], "uavs": [(12, 3, 7)], "samplers": [(0xC0DE, 2)], "requirements": -7,
}


def main():
    mode, kind, path = sys.argv[1], sys.argv[2], sys.argv[3]
    read, write, describe, sample = {
        "shader": (read_shader, write_shader, describe_shader, SAMPLE_SHADER),
        "subprogram": (read_subprogram, write_subprogram, describe_subprogram, SAMPLE_SUBPROGRAM),
    }[kind]
    if mode == "parse":
        with open(path, "rb") as f:
            r = Reader(f.read())
        record = read(r)
        if r.pos != len(r.data):
            raise ValueError("%d bytes left after the record" % (len(r.data) - r.pos))
    else:
        w = Writer()
        write(w, sample)
        with open(path, "wb") as f:
            f.write(bytes(w.out))
        record = sample
    print("\n".join(describe(record)))


if __name__ == "__main__":
    main()
