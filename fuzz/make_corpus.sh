#!/usr/bin/env bash
# Remakes the seed corpus from real data: parameter sets, headers and WAV files made by
# ffmpeg, record files written by the record test writer (fuzz_make_corpus of a normal
# build: $1, default build/bin/fuzz_make_corpus). Hand-written protocol transcripts are
# kept as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
maker=${1:-$here/../build/bin/fuzz_make_corpus}
c=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

ff -f lavfi -i testsrc=size=64x48 -frames:v 2 -c:v libx264 -pix_fmt yuv420p -profile:v baseline -f h264 "$tmp/base.h264"
ff -f lavfi -i testsrc=size=176x144 -frames:v 1 -c:v libx264 -pix_fmt yuv444p -x264-params cqm=jvt -f h264 "$tmp/cqm.h264"
ff -f lavfi -i testsrc=size=320x240 -frames:v 1 -c:v libx264 -pix_fmt yuv420p -x264-params interlaced=1 -f h264 "$tmp/int.h264"
ff -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v libx265 -pix_fmt yuv420p -f hevc "$tmp/a.hevc" 2>/dev/null
ff -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v mpeg4 -f m4v "$tmp/a.m4v"
ff -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p -f mjpeg "$tmp/a.jpg"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.05 -c:a pcm_s16le "$c/wave_file/s16_mono.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.05 -ac 2 -c:a pcm_u8 "$c/wave_file/u8_stereo.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.05 -c:a pcm_alaw "$c/wave_file/alaw.wav"

python3 - "$tmp" "$c" <<'PY'
import sys, os, struct
tmp, c = sys.argv[1], sys.argv[2]
def nals(data):
    out, i = [], 0
    starts = []
    while True:
        j = data.find(b'\x00\x00\x01', i)
        if j < 0: break
        starts.append(j + 3); i = j + 3
    for k, s in enumerate(starts):
        e = (starts[k + 1] - 3) if k + 1 < len(starts) else len(data)
        nal = data[s:e]
        while nal.endswith(b'\x00'): nal = nal[:-1]
        out.append(nal)
    return out
def put(t, name, b):
    with open(os.path.join(c, t, name), 'wb') as f: f.write(b)
def rd(n): return open(os.path.join(tmp, n), 'rb').read()
sc = b'\x00\x00\x00\x01'
for name in ('base', 'cqm', 'int'):
    for n in nals(rd(name + '.h264')):
        if n[0] & 0x1f == 7: put('picsize', 'h264_sps_' + name, sc + n)
for n in nals(rd('a.hevc')):
    if (n[0] >> 1) & 0x3f == 33: put('picsize', 'h265_sps', sc + n)
m4v = rd('a.m4v'); put('picsize', 'mpeg4_vol', m4v[:64])
jpg = rd('a.jpg'); sof = jpg.find(b'\xff\xc0'); put('picsize', 'jpeg_head', jpg[:sof + 12])
def pack(parts):
    out = b''
    for p in parts[:-1]: out += struct.pack('<H', len(p)) + p
    return out + parts[-1]
h = nals(rd('base.h264'))
sps = [n for n in h if n[0] & 0x1f == 7][0]; pps = [n for n in h if n[0] & 0x1f == 8][0]
idr = [n for n in h if n[0] & 0x1f == 5][0][:200]; p = [n for n in h if n[0] & 0x1f == 1]
p = p[0][:100] if p else b'\x41\x9a'
put('rtsp_framer', 'h264', b'\x01' + pack([sc + sps + sc + pps, sc + idr, sc + p, sc + sps + sc + pps + sc + idr, b'']))
hv = nals(rd('a.hevc'))
put('rtsp_framer', 'h265', b'\x02' + pack([b''.join(sc + n for n in hv if (n[0] >> 1) & 0x3f in (32, 33, 34)),
                                          b''.join(sc + n[:120] for n in hv if (n[0] >> 1) & 0x3f in (19, 20)), b'', b'', b'']))
vol = m4v[:m4v.find(b'\x00\x00\x01\xb6')] if b'\x00\x00\x01\xb6' in m4v else m4v[:40]
put('rtsp_framer', 'mpeg4', b'\x03' + pack([vol, m4v[len(vol):len(vol) + 200], b'', b'', b'']))
put('rtsp_framer', 'jpeg', b'\x04' + pack([b'', jpg[:300] + b'\xff\xd9', b'', b'', b'']))
PY

if [ -x "$maker" ]; then
  "$maker" "$c"
else
  echo "no $maker: record seeds left as they are" >&2
fi
ls -l "$c"/*/ | awk '{s+=$5} END {print s " bytes of seeds"}'
