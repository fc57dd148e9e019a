"""Peer of the archive tests, written from the container format's description alone.

  archive_peer.py make DIR python   archives whose blocks Python's lz4.block and lzma make
  archive_peer.py make DIR tools    archives whose blocks the lz4 and xz programs make
                                    (exit 77 when a program is missing)
  archive_peer.py check ARCHIVE STREAM
                                    reads a current-form archive independently: exit 0 when
                                    its uncompressed stream equals the file STREAM and its
                                    header, block table and directory are consistent

"make" writes NAME.archive files, the stream they hold (stream.raw, or NAME.stream) and a
manifest.txt with one line per archive: "NAME STREAMFILE OFFSET NODECOUNT", OFFSET being
where the archive starts inside its file.
"""
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys

PLAYER_VERSION = b"5.x.x"
ENGINE_VERSION = b"5.7.0f1"


def sample(size, seed):
    rnd = random.Random(seed)
    words = [b"mesh ", b"texture ", b"shader ", b"material ", b"\x00\x01\x02\x03"]
    parts = []
    total = 0
    while total < size:
        pick = rnd.random()
        if pick < 0.6:
            part = rnd.choice(words)
        elif pick < 0.8:
            part = bytes([rnd.randrange(256)]) * rnd.randint(1, 64)
        else:
            part = rnd.randbytes(8)
        parts.append(part)
        total += len(part)
    return b"".join(parts)[:size]


# ---- codecs ------------------------------------------------------------------------------

def lz4_block(data, high=False):
    import lz4.block
    if high:
        return lz4.block.compress(data, mode="high_compression", compression=9, store_size=False)
    return lz4.block.compress(data, store_size=False)


def lzma_block(data):
    # The stored layout: the 5 property bytes, then the raw stream (the 8-byte size dropped).
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=6)
    return alone[:5] + alone[13:]


def lzma_raw_decode(stored, size):
    props = stored[0]
    lc, rest = props % 9, props // 9
    lp, pb = rest % 5, rest // 5
    dict_size = struct.unpack("<I", stored[1:5])[0]
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": max(dict_size, 4096)}])
    return decoder.decompress(stored[5:], max_length=size)


def decode(kind, stored, size):
    if kind == 0:
        return stored
    if kind == 1:
        return lzma_raw_decode(stored, size)
    if kind in (2, 3):
        import lz4.block
        return lz4.block.decompress(stored, uncompressed_size=size)
    raise ValueError("unknown codec %d" % kind)


# ---- writing -----------------------------------------------------------------------------

def nodes_for(size, count):
    step = size // count
    return [("CAB-peer/node%d" % i, i * step, step if i < count - 1 else size - i * step, 4 if i == 0 else 0)
            for i in range(count)]


def blocks_info(blocks, nodes):
    out = bytearray(16) + struct.pack(">I", len(blocks))
    for usize, csize, flags in blocks:
        out += struct.pack(">IIH", usize, csize, flags)
    if nodes is not None:
        out += struct.pack(">I", len(nodes))
        for path, offset, size, flags in nodes:
            out += struct.pack(">QQI", offset, size, flags) + path.encode() + b"\0"
    return bytes(out)


def current_form(stored_blocks, nodes, info_codec=0, info_at_end=False, web=False):
    """stored_blocks: (uncompressed size, stored bytes, flags) in stream order."""
    data = b"".join(stored for _, stored, _ in stored_blocks)
    info = blocks_info([(usize, len(stored), flags) for usize, stored, flags in stored_blocks], nodes)
    stored_info = {0: lambda b: b, 1: lzma_block, 2: lz4_block, 3: lambda b: lz4_block(b, True)}[info_codec](info)
    flags = info_codec | 0x40 | (0x80 if info_at_end else 0) | (0x100 if web else 0)
    signature = b"PlenxWeb" if web else b"PlenxFS"
    # The web-signature header counts its signature as 9 characters: one byte more than stored.
    header_size = (len(PLAYER_VERSION) + len(ENGINE_VERSION) + 36) if web else \
        (len(signature) + len(PLAYER_VERSION) + len(ENGINE_VERSION) + 27)
    total = header_size + len(stored_info) + len(data)
    header = signature + b"\0" + struct.pack(">I", 6) + PLAYER_VERSION + b"\0" + ENGINE_VERSION + b"\0" + \
        struct.pack(">QIII", total, len(stored_info), len(info), flags)
    header = header.ljust(header_size, b"\0")
    return header + (data + stored_info if info_at_end else stored_info + data)


def older_web(stream, lzma_alone):
    """An older "PlenxWeb" archive: header, then the .lzma stream (properties, size, data)."""
    header = b"PlenxWeb\0" + struct.pack(">I", 3) + PLAYER_VERSION + b"\0" + ENGINE_VERSION + b"\0"
    fixed = struct.pack(">IIII", 0, 0, 1, 1) + struct.pack(">II", len(lzma_alone), len(stream)) + \
        struct.pack(">II", 0, 0)
    data_offset = len(header) + len(fixed)
    total = data_offset + len(lzma_alone)
    fixed = struct.pack(">IIII", 0, data_offset, 1, 1) + struct.pack(">II", len(lzma_alone), len(stream)) + \
        struct.pack(">II", total, 0)
    return header + fixed + lzma_alone


def older_directory(nodes, base):
    out = struct.pack(">I", len(nodes))
    for path, offset, size, _ in nodes:
        out += path.encode() + b"\0" + struct.pack(">II", base + offset, size)
    return out


def chunks(data, size, codec):
    out = []
    for at in range(0, len(data), size):
        piece = data[at:at + size]
        out.append((len(piece), codec(piece), 0))
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_python(folder, manifest):
    stream = sample(700000, 5)
    write(os.path.join(folder, "stream.raw"), stream)
    nodes = nodes_for(len(stream), 5)
    lz4_chunks = [(u, s, 2) for u, s, _ in chunks(stream, 131072, lz4_block)]
    hc_chunks = [(u, s, 3) for u, s, _ in chunks(stream, 65536, lambda b: lz4_block(b, True))]
    lzma_chunks = [(u, s, 1) for u, s, _ in chunks(stream, 200000, lzma_block)]
    archives = {
        "py-lz4": current_form(lz4_chunks, nodes),
        "py-lz4hc-info-at-end": current_form(hc_chunks, nodes, info_at_end=True),
        "py-lzma-chunks-lzma-info": current_form(lzma_chunks, nodes, info_codec=1),
        "py-lzma-stream-lz4-info": current_form([(len(stream), lzma_block(stream), 0x41)], nodes, info_codec=2),
        "py-web-signature": current_form(lz4_chunks[:2] + [(len(stream) - 262144, lzma_block(stream[262144:]), 0x41)],
                                         nodes, info_codec=3, info_at_end=True, web=True),
    }
    for name, archive in archives.items():
        write(os.path.join(folder, name + ".archive"), archive)
        manifest.append("%s stream.raw 0 %d" % (name, len(nodes)))
    # One archive inside a larger file.
    write(os.path.join(folder, "py-embedded.archive"), b"\xAB" * 1000 + archives["py-lz4"] + b"\xCD" * 100)
    manifest.append("py-embedded stream.raw 1000 %d" % len(nodes))


def lz4_frame_blocks(frame):
    """The blocks of an LZ4 frame of independent blocks, as (stored bytes, compressed?)."""
    if struct.unpack("<I", frame[:4])[0] != 0x184D2204:
        raise ValueError("not an LZ4 frame")
    flg = frame[4]
    if not (flg & 0x20):
        raise ValueError("dependent blocks")
    at = 6 + (8 if flg & 0x08 else 0) + 1
    blocks = []
    while True:
        size = struct.unpack("<I", frame[at:at + 4])[0]
        at += 4
        if size == 0:
            return blocks
        blocks.append((frame[at:at + (size & 0x7FFFFFFF)], not (size & 0x80000000)))
        at += (size & 0x7FFFFFFF) + (4 if flg & 0x10 else 0)


def make_tools(folder, manifest):
    if shutil.which("lz4") is None or shutil.which("xz") is None:
        print("the lz4 or xz program is missing", file=sys.stderr)
        return 77
    stream = sample(900000, 9)
    write(os.path.join(folder, "tools.stream"), stream)
    nodes = nodes_for(len(stream), 3)
    frame = subprocess.run(["lz4", "-B4", "-BI", "--no-frame-crc", "-9", "-c"], input=stream,
                           stdout=subprocess.PIPE, check=True).stdout
    stored_blocks = []
    at = 0
    for stored, compressed in lz4_frame_blocks(frame):
        size = min(65536, len(stream) - at)
        stored_blocks.append((size, stored, 2 if compressed else 0))
        at += size
    write(os.path.join(folder, "tool-lz4.archive"), current_form(stored_blocks, nodes))
    manifest.append("tool-lz4 tools.stream 0 %d" % len(nodes))

    alone = subprocess.run(["xz", "--format=lzma", "-6", "-c"], input=stream, stdout=subprocess.PIPE,
                           check=True).stdout
    write(os.path.join(folder, "tool-xz-stream.archive"),
          current_form([(len(stream), alone[:5] + alone[13:], 0x41)], nodes))
    manifest.append("tool-xz-stream tools.stream 0 %d" % len(nodes))

    # The older web form keeps the .lzma layout whole: its stream starts with the directory.
    directory_size = len(older_directory(nodes, 0))
    web_stream = older_directory(nodes, directory_size) + stream
    write(os.path.join(folder, "tool-xz-web.stream"), web_stream)
    alone = subprocess.run(["xz", "--format=lzma", "-6", "-c"], input=web_stream, stdout=subprocess.PIPE,
                           check=True).stdout
    write(os.path.join(folder, "tool-xz-web.archive"), older_web(web_stream, alone))
    manifest.append("tool-xz-web tool-xz-web.stream 0 %d" % len(nodes))
    return 0


def make(folder, which):
    manifest = []
    status = make_python(folder, manifest) if which == "python" else make_tools(folder, manifest)
    with open(os.path.join(folder, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    return status


# ---- reading -----------------------------------------------------------------------------

class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def read_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end], end + 1


def check(archive_path, stream_path):
    with open(archive_path, "rb") as f:
        data = f.read()
    with open(stream_path, "rb") as f:
        expected = f.read()
    signature, at = read_string(data, 0)
    expect(signature == b"PlenxFS", "signature %r" % signature)
    version = struct.unpack(">I", data[at:at + 4])[0]
    at += 4
    expect(version == 6, "version %d" % version)
    player, at = read_string(data, at)
    engine, at = read_string(data, at)
    expect(player == PLAYER_VERSION, "player version %r" % player)
    total, csize, usize, flags = struct.unpack(">QIII", data[at:at + 20])
    at += 20
    header_size = at
    expect(header_size == len(signature) + len(player) + len(engine) + 27, "header size")
    expect(total == len(data), "size field %d, file %d" % (total, len(data)))
    expect(csize <= usize, "blocks info sizes")
    expect(flags & 0x40, "directory not in the blocks info")
    info_at = total - csize if flags & 0x80 else header_size
    data_at = header_size if flags & 0x80 else header_size + csize
    info = decode(flags & 0x3F, data[info_at:info_at + csize], usize)
    expect(len(info) == usize, "blocks info decodes to %d bytes" % len(info))
    count = struct.unpack(">I", info[16:20])[0]
    blocks = [struct.unpack(">IIH", info[20 + 10 * i:30 + 10 * i]) for i in range(count)]
    at = 20 + 10 * count
    node_count = struct.unpack(">I", info[at:at + 4])[0]
    at += 4
    nodes = []
    for _ in range(node_count):
        offset, size, node_flags = struct.unpack(">QQI", info[at:at + 20])
        path, at = read_string(info, at + 20)
        nodes.append((path.decode(), offset, size, node_flags))
    expect(at == len(info), "blocks info has %d bytes after the directory" % (len(info) - at))

    stream = bytearray()
    for usize_block, csize_block, block_flags in blocks:
        stored = data[data_at:data_at + csize_block]
        expect(len(stored) == csize_block, "block beyond the file")
        expect(block_flags & ~0x7F == 0, "unknown block flags %#x" % block_flags)
        if csize_block == usize_block:
            piece = stored  # stored as it is, whatever the flags say
        else:
            piece = decode(block_flags & 0x3F, stored, usize_block)
        expect(len(piece) == usize_block, "block decodes to %d bytes, not %d" % (len(piece), usize_block))
        stream += piece
        data_at += csize_block
    expect(data_at == (total - csize if flags & 0x80 else total), "data does not end where the blocks info begins")
    expect(bytes(stream) == expected, "stream differs (%d bytes, %d expected)" % (len(stream), len(expected)))
    for path, offset, size, _ in nodes:
        expect(offset + size <= len(stream), "node %s beyond the stream" % path)
        print(path, offset, size)
    return 0


def main(argv):
    if argv[1] == "make":
        return make(argv[2], argv[3])
    if argv[1] == "check":
        try:
            return check(argv[2], argv[3])
        except Failure as failure:
            print("archive_peer: " + str(failure), file=sys.stderr)
            return 3
    print("unknown command " + argv[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
