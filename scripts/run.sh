#!/usr/bin/env bash
# Installs what is needed, builds and runs the recorder.
#
# With QX_APPDATA set (a configuration of your own), the system manager runs that instance
# in the foreground and starts the rest. Without it, a demo: a new instance in a new
# temporary folder, a simulated camera (tools/simcam) playing an ffmpeg-made H.264 clip on a
# free loopback port, recorded continuously into the instance's "records" folder. The
# status of the programs and the bytes recorded are printed every few seconds; Ctrl-C ends
# every program of the instance and keeps the recordings.
#
# The recycle service keeps at least 20480 MB free on every record disk, so the demo needs
# more than that free where it records (QX_RUN_ROOM_MB more, default 1024); TMPDIR chooses
# where the demo folder is made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
bin=${QX_BUILD_DIR:-$root/build}/bin

manage=$bin/Kiv_ManageSystemService
if [ ! -x "$manage" ]; then
  echo "run.sh: $manage was not built" >&2
  exit 1
fi

if [ -n "${QX_APPDATA:-}" ]; then
  exec "$manage"
fi

floor_mb=20480
room_mb=${QX_RUN_ROOM_MB:-1024}
every=${QX_RUN_STATUS_EVERY:-5}

for p in simcam qx_runstatus Kiv_StreamingService Kiv_RecordService Kiv_RecycleService Kiv_DatabaseService; do
  [ -x "$bin/$p" ] || echo "run.sh: $bin/$p is not built; the demo runs without it" >&2
done
for p in simcam qx_runstatus; do
  if [ ! -x "$bin/$p" ]; then
    echo "run.sh: the demo needs $bin/$p" >&2
    exit 1
  fi
done

demo=$(mktemp -d "${TMPDIR:-/tmp}/qx-demo.XXXXXX")
records=$demo/records
mkdir -p "$records" "$demo/appdata"
mkdir -m 700 "$demo/run"

# The record disk must hold the recycle floor and room to record above it.
avail_mb=$(df -Pm "$records" | awk 'NR == 2 { print $4 }')
if [ -z "$avail_mb" ] || [ "$avail_mb" -le $((floor_mb + room_mb)) ]; then
  cat >&2 <<EOF
run.sh: not enough free space to record in $records:
  ${avail_mb:-unknown} MB free, but the recycle service always keeps $floor_mb MB free on a
  record disk and the demo needs $room_mb MB above that, $((floor_mb + room_mb)) MB in all.
  Free some space, or set TMPDIR to a folder on a disk with more free space.
EOF
  rm -rf "$demo"
  exit 1
fi

export QX_RUNTIME_DIR=$demo/run
export QX_APPDATA=$demo/appdata
export QX_SHM_PREFIX="qxdemo$$_"
unset QX_PROGRAM_DIR

simcam_pid=
manage_pid=
status_pid=
cleanup() {
  [ -n "$status_pid" ] && kill "$status_pid" 2>/dev/null || true
  [ -n "$simcam_pid" ] && kill "$simcam_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A ten-second H.264 clip without B-frames (the camera loops it), one key frame a second.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -t 10 \
  -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 "$demo/clip.h264"

# The camera on a free loopback port: a port taken meanwhile is tried again with another.
port=
for _ in $(seq 1 20); do
  try=$((20000 + RANDOM % 40000))
  : > "$demo/simcam.out"
  "$bin/simcam" --port "$try" --video "$demo/clip.h264" --codec h264 --fps 25 \
    > "$demo/simcam.out" 2> "$demo/simcam.err" &
  simcam_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^READY' "$demo/simcam.out" && break
    kill -0 "$simcam_pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^READY' "$demo/simcam.out"; then
    port=$try
    break
  fi
  kill "$simcam_pid" 2>/dev/null || true
  wait "$simcam_pid" 2>/dev/null || true
  simcam_pid=
done
if [ -z "$port" ]; then
  echo "run.sh: the simulated camera did not start:" >&2
  cat "$demo/simcam.err" >&2
  exit 1
fi

cfg=$demo/appdata/QX_Data
mkdir -p "$cfg"
cat > "$cfg/system.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<root>
  <System AutoMonitorAll="1" AutoStartUI="0" AutoStartAP="0"/>
  <ServerSetup ServerAutoRun="0"/>
  <RecordPath Count="1" Path0="$records"/>
  <Device>
    <D000 DevType="2" Name="simcam" IP="127.0.0.1" RtspPort="$port">
      <C000 Enable="1" Protocol="1" MainStreamURL="stream" SecondStreamURL="stream"/>
    </D000>
  </Device>
</root>
EOF
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<root><Schedule><C000>'
  for d in SUN MON TUE WED THU FRI SAT; do
    echo "  <$d Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"/></$d>"
  done
  echo '</C000></Schedule></root>'
} > "$cfg/schedule.xml"

echo "Camera:      rtsp://127.0.0.1:$port/stream (tools/simcam)"
echo "Instance:    $demo"
echo "Recordings:  $records"
echo "Diagnostics: $demo/manage.log"
echo "Ctrl-C stops everything"

# The system manager starts every other program; Ctrl-C reaches it and run.sh alike, and it
# ends them all before it ends itself.
QX_DEBUG=1 "$manage" 2> "$demo/manage.log" &
manage_pid=$!

"$bin/qx_runstatus" --records "$records" --every "$every" --floor-mb "$floor_mb" &
status_pid=$!

stop=0
trap 'stop=1' INT HUP TERM
rc=0
while :; do
  set +e
  wait "$manage_pid"
  rc=$?
  set -e
  kill -0 "$manage_pid" 2>/dev/null || break
  # A signal to run.sh: the system manager ends every program, then itself. (Ctrl-C has
  # reached it already; a hang-up or TERM of run.sh alone is passed on.)
  if [ "$stop" = 1 ]; then
    kill -INT "$manage_pid" 2>/dev/null || true
    stop=2
  fi
done
if [ "$rc" -gt 128 ]; then
  set +e
  wait "$manage_pid" 2>/dev/null
  last=$?
  set -e
  [ "$last" != 127 ] && rc=$last
fi
echo "Stopped (exit status $rc). $(du -sb "$records" | cut -f1) bytes of recordings stay in $records"
exit "$rc"
