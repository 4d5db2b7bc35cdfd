#!/usr/bin/env python3
"""Reads a record download as it came over the wire (a chunked body of blocks) with the
struct module alone and prints a JSON summary. The video payloads after each head block are
written to <prefix><n>.es, one file per head, for a decoder to check.

usage: record_body.py <raw body> <prefix>
"""
import json
import struct
import sys


def dechunk(raw, errors):
    chunks, at = [], 0
    while True:
        eol = raw.find(b"\r\n", at)
        if eol < 0:
            errors.append("chunk size line missing at %d" % at)
            return chunks, False
        size = int(raw[at:eol], 16)
        at = eol + 2
        if size == 0:
            if raw[at:at + 2] != b"\r\n":
                errors.append("closing chunk without its empty line")
            return chunks, raw[at:] == b"\r\n"
        if at + size + 2 > len(raw) or raw[at + size:at + size + 2] != b"\r\n":
            errors.append("chunk at %d cut short" % at)
            return chunks, False
        chunks.append(raw[at:at + size])
        at += size + 2


def main():
    raw = open(sys.argv[1], "rb").read()
    prefix = sys.argv[2]
    errors = []
    chunks, closed = dechunk(raw, errors)
    out = {"errors": errors, "chunks": len(chunks), "closed": closed,
           "firstChunk": len(chunks[0]) if chunks else 0, "heads": [], "video": [], "audio": []}
    es = None
    for i, c in enumerate(chunks):
        kind = c[0]
        if kind == 1:
            if len(c) != 27:
                errors.append("head block %d is %d bytes" % (i, len(c)))
                continue
            start, end, v, a, w, h = struct.unpack_from("<QQBBii", c, 1)
            out["heads"].append({"at": i, "start": start, "end": end, "v": v, "a": a, "w": w, "h": h})
            if es:
                es.close()
            es = open("%s%d.es" % (prefix, len(out["heads"]) - 1), "wb")
        elif kind in (2, 3):
            if len(c) < 9:
                errors.append("frame block %d is %d bytes" % (i, len(c)))
                continue
            (t,) = struct.unpack_from("<Q", c, 1)
            out["video" if kind == 2 else "audio"].append([i, t])
            if kind == 2:
                if es is None:
                    errors.append("video before any head")
                else:
                    es.write(c[9:])
        else:
            errors.append("block %d of type %d" % (i, kind))
    if es:
        es.close()

    def rising(xs):
        return all(b[1] > a[1] for a, b in zip(xs, xs[1:]))

    out["videoRising"] = rising(out["video"])
    out["audioRising"] = rising(out["audio"])
    # Merged by GOP: around the start of each run of video blocks, earlier audio comes
    # before it and later audio after it.
    merged = True
    video_at = {i for i, _ in out["video"]}
    for i, t in out["video"]:
        if i - 1 in video_at:
            continue
        for j, ta in out["audio"]:
            if (ta < t) != (j < i):
                merged = False
    out["merged"] = merged
    out["video"] = len(out["video"])
    out["audio"] = len(out["audio"])
    print(json.dumps(out))


if __name__ == "__main__":
    main()
