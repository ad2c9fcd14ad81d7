#!/usr/bin/env python3
"""Prints the key-ons of a recorded VGM (YM3812 writes) and the time between them.

A key-on is a write to 0xB0..0xB8 that sets bit 5 while it was clear. Times are in VGM
samples (1/44100 s) and milliseconds.

    vgm_key_ons.py session.vgm [--channel N]
"""
import argparse
import gzip
import struct
import sys


def read_writes(path):
    data = open(path, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:4] != b"Vgm ":
        sys.exit(f"{path}: not a VGM file")
    version = struct.unpack_from("<I", data, 8)[0]
    offset = 0x40
    if version >= 0x150:
        rel = struct.unpack_from("<I", data, 0x34)[0]
        if rel:
            offset = 0x34 + rel
    t = 0
    i = offset
    while i < len(data):
        cmd = data[i]
        if cmd == 0x5A:
            yield t, data[i + 1], data[i + 2]
            i += 3
        elif cmd == 0x61:
            t += struct.unpack_from("<H", data, i + 1)[0]
            i += 3
        elif cmd == 0x62:
            t += 735
            i += 1
        elif cmd == 0x63:
            t += 882
            i += 1
        elif 0x70 <= cmd <= 0x7F:
            t += (cmd & 0x0F) + 1
            i += 1
        elif cmd == 0x66:
            return
        elif 0x30 <= cmd <= 0x3F:
            i += 2
        elif 0x40 <= cmd <= 0x5F:
            i += 3
        elif 0xA0 <= cmd <= 0xBF:
            i += 3
        elif 0xC0 <= cmd <= 0xDF:
            i += 4
        elif 0xE0 <= cmd <= 0xFF:
            i += 5
        else:
            sys.exit(f"{path}: unknown command 0x{cmd:02X} at 0x{i:X}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vgm")
    ap.add_argument("--channel", type=int, default=None)
    args = ap.parse_args()
    regs = [0] * 256
    last = None
    for t, reg, value in read_writes(args.vgm):
        was = regs[reg]
        regs[reg] = value
        if not 0xB0 <= reg <= 0xB8 or args.channel not in (None, reg - 0xB0):
            continue
        if value & 0x20 and not was & 0x20:
            gap = "" if last is None else f"  +{t - last:6d} = {1000.0 * (t - last) / 44100:7.2f} ms"
            print(f"{t:9d}  ch{reg - 0xB0}  {value:02X}{gap}")
            last = t


if __name__ == "__main__":
    main()
