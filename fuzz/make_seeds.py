#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under tests/data/fuzz-corpus/<target>/: hand-made
inputs plus the repository's own blocks, MIDI files and chip register streams.

  fuzz/make_seeds.py [DEMO_DIR]   DEMO_DIR: a build's examples/demo (DEMO.BLK and midi/*.mid)
"""
import pathlib
import struct
import sys
import tarfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "fuzz-corpus"
REFERENCE_ARCHIVE = ROOT / "tests" / "data" / "opl-reference.tar.xz"


def reference_stream(name):
    """The register stream of one clip of the chip reference set, from the repository's archive."""
    with tarfile.open(REFERENCE_ARCHIVE) as archive:
        return archive.extractfile(f"opl-reference/{name}.txt").read().decode()


def put(target, name, data):
    d = OUT / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(bytes(data))


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    body = b"".join(vlq(dt) + bytes(ev) for dt, ev in events) + b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(tracks, division=96, fmt=1):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def sequencer(code, payload):
    body = bytes([0x00, 0x00, 0x3F]) + struct.pack(">H", code) + bytes(payload)
    return [0xFF, 0x7F] + list(vlq(len(body))) + list(body)


TIMBRE = [1, 1, 3, 0, 15, 5, 7, 2, 0, 1, 1, 1, 0, 0, 2, 1, 0, 15, 4, 7, 3, 0, 1, 1, 0, 0, 0, 0]


def driver_tune():
    """A tune for the driver: timbre, mode and bend-range events, tempo, notes, pressure, bends."""
    conductor = track([
        (0, [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]),
        (0, sequencer(2, [0])),            # melodic mode
        (0, sequencer(3, [2])),            # pitch-bend range
        (0, sequencer(1, [0] + TIMBRE)),   # timbre for voice 0
        (192, [0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90]),
    ])
    notes = track([
        (0, [0x90, 60, 100]), (24, [0xA0, 60, 80]), (24, [0xE0, 0x00, 0x50]),
        (24, [60, 0]), (0, [0x91, 64, 90]), (48, [0x81, 64, 0]),
        (0, [0xB0, 7, 100]), (0, [0xC0, 5]), (0, [0xD0, 40]),
        (0, [0xF0, 0x03, 0x43, 0x12, 0xF7]), (24, [0x90, 67, 127]), (96, [0x80, 67, 0]),
    ])
    drums = track([(0, sequencer(2, [1])), (0, [0x96, 60, 100]), (12, [0x97, 62, 90]),
                   (12, [0x98, 64, 80]), (12, [0x99, 66, 70]), (12, [0x9A, 68, 60]),
                   (48, [0x86, 60, 0])])
    return smf([conductor, notes, drums])


def block(tunes):
    table = 2 + 2 * len(tunes)
    offsets, at = [], table
    for t in tunes:
        offsets.append(at)
        at += len(t)
    return bytes([len(tunes), 0]) + b"".join(struct.pack("<H", o) for o in offsets) + b"".join(tunes)


def packed(image, filler=False):
    """Pair packing: the mark, 256 pairs, one code per pair of logical bytes."""
    data = (b"\x00" if filler else b"") + image
    if len(data) % 2:
        data += b"\x00"
    pairs = sorted({data[i:i + 2] for i in range(0, len(data), 2)})
    assert len(pairs) <= 256
    index = {p: i for i, p in enumerate(pairs)}
    dictionary = b"".join(pairs) + b"\x00\x00" * (256 - len(pairs))
    return (b"c" if filler else b"C") + dictionary + bytes(index[data[i:i + 2]] for i in range(0, len(data), 2))


def script(entries, budget=255):
    return bytes([budget, len(entries)]) + b"".join(bytes(e) for e in entries)


def driver_seeds(blocks):
    scripts = {
        "start": script([(0, 0, 0, 0)], budget=120),
        "short": script([(0, 0, 0, 0), (1, 0, 1, 0)], budget=8),
        "repeat": script([(0, 0, 0x80, 0)]),  # all 2,000 updates
        "mixed": script(budget=160, entries=[(0, 0, 0, 0), (2, 0, 0x81, 3), (5, 3, 0, 0), (5, 4, 2, 100),
                         (5, 5, 1, 0x20), (10, 1, 0, 0), (3, 6, 1, 0), (0, 0, 0x82, 9),
                         (40, 2, 0, 0), (0, 7, 9, 0)]),
        "all-slots": script([(0, 0, t | 0x80, t) for t in range(10)], budget=100),
    }
    for bname, b in blocks.items():
        for sname, s in scripts.items():
            put("driver", f"{bname}-{sname}", s + b)


def main():
    demo = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else None
    tune = driver_tune()
    blocks = {
        "hand": block([tune]),
        "hand-packed": block([packed(tune), packed(tune, filler=True), tune]),
        "empty-count": bytes([0, 0]),
        "offset-outside": bytes([2, 0, 0xF0, 0xFF, 0x06, 0x00]) + tune[:40],
    }
    for f in sorted((ROOT / "tests" / "data").glob("*.blk")):
        blocks[f.stem] = f.read_bytes()
    if demo and (demo / "DEMO.BLK").exists():
        blocks["demo"] = (demo / "DEMO.BLK").read_bytes()
    driver_seeds(blocks)
    for name, b in blocks.items():
        put("info", name, b)

    midis = {"hand": tune, "format0": smf([track([(0, [0x90, 60, 100]), (96, [0x80, 60, 0])])], fmt=0),
             "timecode": smf([track([(0, [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]), (0, [0x90, 48, 64]),
                                     (40, [0x90, 48, 0])])], division=0xE728)}
    if demo:
        for f in sorted((demo / "midi").glob("*.mid")):
            midis[f.stem] = f.read_bytes()
    for name, m in midis.items():
        put("smf", name, m)
        for mode in range(3):
            put("build", f"{name}-mode{mode}", bytes([mode]) + m)

    bank = op2_bank()
    put("bank", "op2", b"\0" + bank)
    put("bank", "op2-without-names", b"\0" + bank[:8 + 175 * 36])
    put("bank", "wad", b"\1" + wad([(b"DEMOLUMP", b"xyz"), (b"GENMIDI", bank)]))
    for i, regs in enumerate([bytes([0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0x00, 0x00, 0x06]),
                              bytes([0xFF] * 11), bytes(11)]):
        put("bank", f"sbi-{i}", b"\2" + b"SBI\x1a" + b"PIANO".ljust(32, b"\0") + regs + bytes(5))
    put("bank", "builtin", b"\3")

    tails = [b"", b" tune.blk", b" /q tune.blk out\\", b" a:\\music\\tune.blk c:\\out\\ /a /b",
             b" tune c:", b" " + b"x" * 70, b" " + b"/a " * 40, b" e:tune.", b" tune.blks"]
    for i, t in enumerate(tails):
        put("parse_tail", f"tail-{i}", bytes([len(t)]) + t + b"\r")
    put("parse_tail", "length-past-room", bytes([0xFF]) + b" tune.blk\r" + b"y" * 100)

    texts = [b"ONE, TWO ;comment\r\nTHREE", b"\t A\x01B\xa0C;x\n;y\r\n\r\nD;tail", b"AB\r\nCD\n\rEF\r\r\nG",
             b"  ;only a comment\r\n ,", b"X" * 300]
    for i, t in enumerate(texts):
        for mode, size in ((0, 13), (0, 1), (1, 32), (1, 2)):
            put("parse_text", f"text-{i}-{mode}-{size}", bytes([mode, size]) + t)
    env = b"PATH=C:\\DOS\0TUNES=C:\\MUSIC\0SOUND=D:\\SND\\\0EMPTY=\0\0\x01\x00C:\\TESTFM.EXE\0"
    for name, size in ((b"tunes", 64), (b"SOUND", 9), (b"empty", 8), (b"missing", 16), (b"PATH", 4)):
        put("parse_text", f"env-{name.decode().lower()}-{size}", bytes([2, size]) + name + b"\0" + env)

    for name in ("all-nine-channels", "rhythm-all", "lfo-vibrato", "timers-running", "waveforms-wse-on"):
        put("chip", name, chip_steps(reference_stream(name)))
    for i, text in enumerate(["0:init; 3:start=0x85; 40:stopall; 41:req=8", "0:start=1,3;2:stop=1;2:check=1",
                              "5:vol=2,100; 6:freq=0x3,0x2000; 7:init=1; 9:req=2", " 1 : start = 0 ; ", "x:bad"]):
        put("scripts", f"script-{i}", b"\0" + text.encode())
    for name in ("silence", "timers-running", "rhythm-hihat"):
        lines = reference_stream(name).splitlines()
        put("scripts", f"stream-{name}", b"\1" + "\n".join(lines[:40] + lines[-1:]).encode() + b"\n")
    put("scripts", "stream-short", b"\1" + b"0 20 01\n3 b0 32\n10 end\n")
    for i, text in enumerate(["5", "0x85", "all", "128", "-1", "0x7f"]):
        put("scripts", f"tune-{i}", b"\2" + text.encode())
    put("chip", "status-and-reset", bytes([0, 4, 0x21, 3, 0, 0, 2, 0xFF, 0x07, 3, 0, 0, 3, 1, 0]))


def op2_bank():
    """A GENMIDI bank: varied registers, fixed notes on the drums, note offsets up to the ends."""
    records = bytearray()
    offsets = [0, 12, -12, 32767, -32768, 5, -7]
    for i in range(175):
        fixed = 1 if i >= 128 or i % 9 == 0 else 0
        voice = bytes([(i * 7) & 0xFF, (i * 13) & 0xFF, (i * 29) & 0xFF, i % 4, (i * 3) & 0xC0, i & 0x3F,
                       (i * 5) & 0x0F, (i * 11) & 0xFF, (i * 17) & 0xFF, (i * 23) & 0xFF, (i + 1) % 4,
                       (i * 6) & 0xC0, (i * 2) & 0x3F, 0]) + struct.pack("<h", offsets[i % len(offsets)])
        records += struct.pack("<HBB", fixed, 128, (i * 37) & 0xFF) + voice + voice
    names = b"".join(f"INSTRUMENT {i}".encode().ljust(32, b"\0") for i in range(175))
    return b"#OPL_II#" + bytes(records) + names


def wad(lumps):
    body, directory, at = b"", b"", 12
    for name, data in lumps:
        directory += struct.pack("<II", at, len(data)) + name.ljust(8, b"\0")
        body += data
        at += len(data)
    return b"PWAD" + struct.pack("<II", len(lumps), at) + body + directory


def chip_steps(text):
    """A reference register stream as chip steps: writes, and output runs between them."""
    out, now = bytearray(), 0
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        sample = int(parts[0])
        while sample > now:
            n = min(sample - now, 512)
            out += bytes([2, (n - 1) & 0xFF, (n - 1) >> 8])
            now += n
        if parts[1] != "end":
            out += bytes([0, int(parts[1], 16), int(parts[2], 16)])
        if now > 8192:
            break
    return out


if __name__ == "__main__":
    main()
