#!/usr/bin/env python3
"""Reads one live record pair (.img and .dat) with the struct module alone and prints a JSON
summary; every rule of the stored bytes that does not hold is listed under "errors".

usage: recfile_check.py <file.img> [--audio]
"""
import json
import struct
import sys


def main():
    img_path = sys.argv[1]
    audio = "--audio" in sys.argv[2:]
    dat_path = img_path[: img_path.rfind(".")] + ".dat"
    img = open(img_path, "rb").read()
    dat = open(dat_path, "rb").read()
    errors = []
    out = {"errors": errors}
    if len(img) < 96:
        errors.append("image shorter than its header")
        print(json.dumps(out))
        return
    name, dev, mode, zero, w, h, depth, fourcc, first, last = struct.unpack_from("<66sBBHHHH4sQQ", img, 0)
    out.update(name=name.split(b"\0")[0].decode("utf-8", "replace"), dev=dev, mode=mode, w=w, h=h, depth=depth,
               fourcc=fourcc.decode("latin-1"), first=first, last=last)
    if zero != 0:
        errors.append("header word 68 is %d" % zero)

    frames, keys, mode_bits = [], [], set()
    at, prev_key, gop_key, prev_frame = 96, 0, 0, 0
    while at < len(img):
        if at + 20 > len(img):
            errors.append("torn frame header at %d" % at)
            break
        size, offset, tm, flags = struct.unpack_from("<IIQB", img, at)
        if at + 20 + size > len(img):
            errors.append("frame at %d runs past the file" % at)
            break
        key = audio or flags & 0x80
        if audio:
            want = prev_frame
        elif key:
            want = prev_key
        else:
            want = gop_key
        if offset != want:
            errors.append("frame at %d carries offset %d, want %d" % (at, offset, want))
        if key:
            keys.append((at, tm))
            prev_key, gop_key = at, at
        mode_bits.add(flags & 0x7F)
        frames.append(tm)
        prev_frame = at
        at += 20 + size
    out.update(frames=len(frames), keys=len(keys), modeBits=sorted(mode_bits))
    if frames:
        if frames[0] != first:
            errors.append("first frame %d, header first %d" % (frames[0], first))
        if frames[-1] != last:
            errors.append("last frame %d, header last %d" % (frames[-1], last))

    if len(dat) % 12:
        errors.append("index length %d is not whole entries" % len(dat))
    entries = [struct.unpack_from("<IQ", dat, i) for i in range(0, len(dat) // 12 * 12, 12)]
    out["entries"] = len(entries)
    if entries:
        out["entry0"] = list(entries[0])
        if list(map(tuple, entries[1:])) != keys:
            errors.append("index entries 1.. differ from the key frames")
        if entries[0] not in keys:
            errors.append("entry 0 names no key frame")
    print(json.dumps(out))


if __name__ == "__main__":
    main()
