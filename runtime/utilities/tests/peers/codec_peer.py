"""Peer for the codec and date tests: makes LZ4 blocks and LZMA data with Python's own
libraries, checks LZ4 blocks the engine wrote, and prints calendar dates with their
100-nanosecond tick counts.

  codec_peer.py lz4-make DIR         NAME.raw, NAME.lz4 (plain) and NAME.lz4hc per input
  codec_peer.py lz4-check BLOCK SIZE RAW...  exit 0 when each BLOCK decodes to its RAW
  codec_peer.py lzma-make DIR        NAME.raw and NAME.lzma (5 property bytes, raw stream)
  codec_peer.py dates COUNT SEED     one line per date: Y M D h m s us ticks unix iso
"""
import calendar
import datetime
import lzma
import os
import random
import sys


def inputs():
    rnd = random.Random(1234)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"mesh", b"texture", b"shader", b"\x00\x01\x02"]
    text = b" ".join(rnd.choice(words) for _ in range(30000))[:131072]
    noise = rnd.randbytes(4096)
    parts = []
    for _ in range(400):
        parts.append(rnd.randbytes(48) if rnd.random() < 0.3 else rnd.choice(words) * rnd.randint(1, 40))
    mixed = b"".join(parts)
    return {"text": text, "noise": noise, "mixed": mixed, "one": b"x"}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def lz4_make(folder):
    import lz4.block

    for name, data in inputs().items():
        write(os.path.join(folder, name + ".raw"), data)
        write(os.path.join(folder, name + ".lz4"), lz4.block.compress(data, store_size=False))
        write(os.path.join(folder, name + ".lz4hc"),
              lz4.block.compress(data, mode="high_compression", compression=9, store_size=False))


def lz4_check(triples):
    import lz4.block

    status = 0
    for block_path, size, raw_path in zip(triples[0::3], triples[1::3], triples[2::3]):
        with open(block_path, "rb") as f:
            block = f.read()
        with open(raw_path, "rb") as f:
            raw = f.read()
        if lz4.block.decompress(block, uncompressed_size=int(size)) != raw:
            print("mismatch: " + block_path, file=sys.stderr)
            status = 3
    return status


def lzma_make(folder):
    for name, data in inputs().items():
        alone = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=6)
        # The stored layout keeps the 5 property bytes and drops the 8-byte size field.
        write(os.path.join(folder, name + ".raw"), data)
        write(os.path.join(folder, name + ".lzma"), alone[:5] + alone[13:])


def dates(count, seed):
    rnd = random.Random(seed)
    fixed = [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
             datetime.datetime(1970, 1, 1), datetime.datetime(1969, 12, 31, 23, 59, 59),
             datetime.datetime(2000, 2, 29, 12), datetime.datetime(1900, 3, 1), datetime.datetime(2100, 2, 28)]
    first = datetime.datetime(1, 1, 1)
    for i in range(count):
        if i < len(fixed):
            d = fixed[i]
        else:
            d = datetime.datetime.fromordinal(rnd.randint(1, datetime.date.max.toordinal()))
            d = d.replace(hour=rnd.randint(0, 23), minute=rnd.randint(0, 59), second=rnd.randint(0, 59),
                          microsecond=rnd.choice([0, rnd.randint(0, 999999)]))
        delta = d - first
        ticks = (delta.days * 86400 + delta.seconds) * 10000000 + delta.microseconds * 10
        unix = calendar.timegm(d.timetuple())
        print(d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond, ticks, unix,
              d.isoformat(timespec="microseconds"))


def main(argv):
    command = argv[1]
    if command == "lz4-make":
        lz4_make(argv[2])
    elif command == "lz4-check":
        return lz4_check(argv[2:])
    elif command == "lzma-make":
        lzma_make(argv[2])
    elif command == "dates":
        dates(int(argv[2]), int(argv[3]))
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
