#!/usr/bin/env bash
# Installs what is needed, builds and runs the recorder.
#
# With QX_APPDATA set (a configuration of your own), the system manager runs that instance
# and starts the rest. Without it, a demo: a new instance in a new temporary folder, a
# simulated camera (tools/simcam) playing an ffmpeg-made H.264 clip on a free loopback
# port, recorded continuously into the instance's "records" folder.
#
# run.sh follows the instance, not one process: a system manager or watchdog of the
# instance that goes away is started again in the same instance, and the terminal says
# so. On a terminal one status block is redrawn in place (cameras, recording, programs),
# with outages and recoveries as dated lines above it. Ctrl-C ends every program the
# instance has at that moment (and no other instance's), keeps the recordings and removes
# the instance's shared memory.
#
# The build goes to its own folder (QX_RUN_BUILD_DIR, default build-run), configured with
# tests and benchmarks off, so scripts/test.sh's build folder keeps its test programs and
# a demo never rebuilds programs that running tests use.
#
# The recycle service keeps at least 20480 MB free on every record disk, so the demo needs
# more than that free where it records (QX_RUN_ROOM_MB more, default 1024); TMPDIR chooses
# where the demo folder is made.
# QX_RUN_SKIP_BUILD=1 runs the programs already built in QX_RUN_BUILD_DIR (the tests of
# run.sh itself do so with the programs beside them).
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the demo also starts the console "Velmorant
# Kiv", logged in automatically as the first-run account "admin" with a random password that
# is printed; --headless keeps the console off. Under Xvfb: Xvfb :99 & DISPLAY=:99 run.sh.
set -euo pipefail
headless=
for a in "$@"; do
  case "$a" in
    --headless) headless=1 ;;
    *) echo "usage: run.sh [--headless]" >&2; exit 2 ;;
  esac
done
with_console=
if [ -z "$headless" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  with_console=1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_RUN_BUILD_DIR:-$root/build-run}
if [ "${QX_RUN_SKIP_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  mkdir -p "$build"
  # Two demos started together build one after the other.
  QX_BUILD_DIR=$build flock "$build/.run-build.lock" \
    "$root/scripts/build.sh" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
fi
bin=$build/bin

manage=$bin/Kiv_ManageSystemService
if [ ! -x "$manage" ]; then
  echo "run.sh: $manage was not built" >&2
  exit 1
fi

floor_mb=20480
room_mb=${QX_RUN_ROOM_MB:-1024}
every=${QX_RUN_STATUS_EVERY:-60}

for p in simcam qx_runstatus Kiv_WatchDog Kiv_StreamingService Kiv_RecordService Kiv_RecycleService Kiv_DatabaseService \
         Kiv_DecoderService; do
  [ -x "$bin/$p" ] || echo "run.sh: $bin/$p is not built; the demo runs without it" >&2
done
for p in qx_runstatus; do
  if [ ! -x "$bin/$p" ]; then
    echo "run.sh: run.sh needs $bin/$p" >&2
    exit 1
  fi
done

own_config=
[ -n "${QX_APPDATA:-}" ] && own_config=1
if [ -z "$own_config" ] && [ ! -x "$bin/simcam" ]; then
  echo "run.sh: the demo needs $bin/simcam" >&2
  exit 1
fi
console=$bin/"Velmorant Kiv"
if [ -n "$own_config" ]; then
  with_console=
elif [ -n "$with_console" ] && { [ ! -x "$console" ] || [ ! -x "$bin/qx_consoleaccount" ]; }; then
  echo "run.sh: the console was not built; the demo runs without it" >&2
  with_console=
fi

simcam_pid=
manage_pid=
status_pid=
# (Only these two are waited for: the programs of the instance are never waited for here.)
cleanup() {
  [ -n "$status_pid" ] && kill "$status_pid" 2>/dev/null && wait "$status_pid" 2>/dev/null
  [ -n "$simcam_pid" ] && kill "$simcam_pid" 2>/dev/null && wait "$simcam_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT

if [ -z "$own_config" ]; then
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

  # The servers (RTSP with the HTTP front door the player and the web pages use, HTTPS, the
  # ONVIF proxy on the loopback address) on ports that nothing answers on yet.
  free_port() {
    local p
    for _ in $(seq 1 50); do
      p=$((20000 + RANDOM % 40000))
      [ "$p" = "$port" ] && continue
      case " $* " in *" $p "*) continue ;; esac
      (exec 3<> "/dev/tcp/127.0.0.1/$p") 2> /dev/null || { echo "$p"; return 0; }
    done
    return 1
  }
  http_port=$(free_port) && rtsp_port=$(free_port "$http_port") && https_port=$(free_port "$http_port" "$rtsp_port") &&
    onvif_port=$(free_port "$http_port" "$rtsp_port" "$https_port") || {
    echo "run.sh: no free port for the servers" >&2
    exit 1
  }

  cfg=$demo/appdata/QX_Data
  mkdir -p "$cfg"
  cat > "$cfg/system.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<root>
  <System AutoMonitorAll="1" AutoStartUI="0" AutoStartAP="0"/>
  <ServerSetup ServerAutoRun="1" HttpPort="$http_port" RtspPort="$rtsp_port" HttpsPort="$https_port" OnvifPort="$onvif_port"/>
  <RecordPath Count="1" Path0="$records"/>
  <Device>
    <D000 DevType="2" Name="simcam" IP="127.0.0.1" RtspPort="$port">
      <C000 Enable="1" Name="simcam" Protocol="1" MainStreamURL="stream" SecondStreamURL="stream"/>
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


  # The first-run account "admin", with a password new each run (stored as ciphertext only):
  # a user of the web side too (player, browser pages); the console logs in with it by itself.
  admin_pw=
  if [ -x "$bin/qx_consoleaccount" ]; then
    admin_pw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    if ! printf '%s\n' "$admin_pw" | "$bin/qx_consoleaccount" --web ${with_console:+--autologin}; then
      echo "run.sh: the account could not be set; the demo runs without the console and web users" >&2
      with_console=
      admin_pw=
    fi
  fi

  echo "Camera:      rtsp://127.0.0.1:$port/stream (tools/simcam)"
  echo "Instance:    $demo"
  echo "Servers:     HTTP and player on port $http_port, RTSP $rtsp_port, HTTPS $https_port (every address)"
  if [ -n "$admin_pw" ]; then
    echo "Account:     admin, password $admin_pw (console, player and web pages)"
    echo "Player:      \"$bin/player\" --host 127.0.0.1 --port $http_port"
  fi
else
  # Your own configuration: the instance its variables name; notes and diagnostics go to
  # a folder of this run.
  demo=$(mktemp -d "${TMPDIR:-/tmp}/qx-run.XXXXXX")
  records=$(grep -o 'Path0="[^"]*"' "$QX_APPDATA/QX_Data/system.xml" 2>/dev/null | head -n 1 | cut -d'"' -f2 || true)
  records=${records:-$demo}
  echo "Configuration: $QX_APPDATA/QX_Data"
fi
echo "Recordings:  $records"
echo "Diagnostics: $demo/manage.log"
if [ -n "$with_console" ]; then
  echo "Console:     logged in as admin, password $admin_pw (diagnostics: $demo/console.log)"
fi
echo "Ctrl-C stops everything"

log=$demo/manage.log
notes=$demo/run.notes
: > "$notes"
# The running programs as the status block follows them, rewritten on every change.
programs_file=$demo/run.programs
rm -f "$programs_file"
# Once a second without a program started for it: a read that times out on a pipe of our own.
tick_fifo=$demo/.tick
rm -f "$tick_fifo"
if ! mkfifo -m 600 "$tick_fifo"; then
  echo "run.sh: cannot make $tick_fifo" >&2
  exit 1
fi
exec {tick}<> "$tick_fifo"
rm -f "$tick_fifo"

# The programs of this instance, "<pid> <name>" a line (never another instance's).
# A look cut short (a Ctrl-C reaches the whole process group) is taken again.
programs() {
  local out
  for _ in 1 2 3; do
    if out=$("$bin/qx_runstatus" --pids 2> /dev/null); then
      [ -n "$out" ] && printf '%s\n' "$out"
      return 0
    fi
  done
  return 0
}
first_pid() { awk -v n="$1" '$2 == n { print $1; exit }'; }

# One look for the loop below: mgr and wd (the first pid of each, empty when none runs) and
# any (set when any program of the instance runs), from the status block's list while it
# runs, so that a look starts no program; a program run.sh has just started counts before
# it has written its record.
look() {
  mgr= wd= any=
  local p n
  if [ -n "$status_pid" ] && [ -f "$programs_file" ] && kill -0 "$status_pid" 2> /dev/null; then
    while read -r p n; do
      any=1
      case $n in
        Kiv_ManageSystemService) [ -n "$mgr" ] || mgr=$p ;;
        Kiv_WatchDog) [ -n "$wd" ] || wd=$p ;;
      esac
    done < "$programs_file"
    if [ -z "$mgr" ] && [ -n "$manage_pid" ] && kill -0 "$manage_pid" 2> /dev/null; then
      mgr=$manage_pid any=1
    fi
    if [ -z "$wd" ] && [ -n "$watchdog_pid" ] && kill -0 "$watchdog_pid" 2> /dev/null; then
      wd=$watchdog_pid any=1
    fi
  else
    local list
    list=$(programs)
    [ -n "$list" ] && any=1
    mgr=$(first_pid Kiv_ManageSystemService <<< "$list")
    wd=$(first_pid Kiv_WatchDog <<< "$list")
  fi
}

# News for the terminal: through the status block's dated lines while it runs.
# (A terminal that hung up takes no more lines; the stop goes on regardless.)
say() {
  if [ -n "$status_pid" ] && kill -0 "$status_pid" 2>/dev/null; then
    echo "$*" >> "$notes"
  else
    echo "[$(date '+%Y-%m-%d %H:%M:%S')] $*" 2> /dev/null || true
  fi
}

# The system manager and the watchdog run in sessions of their own, as the programs they
# start do, so Ctrl-C reaches run.sh alone and run.sh ends the instance in order.
start_manager() {
  QX_DEBUG=1 QX_SHOW_WINDOW=0 setsid "$manage" < /dev/null > /dev/null 2>> "$log" {tick}<&- &
  manage_pid=$!
}
watchdog_pid=
start_watchdog() {
  QX_DEBUG=1 QX_SHOW_WINDOW=0 setsid "$bin/Kiv_WatchDog" < /dev/null > /dev/null 2>> "$log" {tick}<&- &
  watchdog_pid=$!
}

stop=0
trap 'stop=1' INT HUP TERM
# From here on a Ctrl-C may cut any command short (it reaches the whole process group):
# nothing may end run.sh but its own decision to stop.
set +e

start_manager
# The console once the system manager runs (it would start one itself otherwise).
if [ -n "$with_console" ]; then
  for _ in $(seq 1 100); do
    [ -n "$(programs | first_pid Kiv_ManageSystemService)" ] && break
    sleep 0.1
  done
  QX_DEBUG=1 setsid "$console" < /dev/null > /dev/null 2>> "$demo/console.log" {tick}<&- &
fi
status_args=(--records "$records" --every "$every" --floor-mb "$floor_mb" --notes "$notes" --programs "$programs_file")
"$bin/qx_runstatus" "${status_args[@]}" {tick}<&- &
status_pid=$!

# Follow the instance once a second: a system manager or watchdog that went away while
# other programs of the instance run is started again. With no program left at all the
# recorder was ended from inside (a shutdown); run.sh ends too.
rc=0
seen_manager=
seen_watchdog=
since_manager=0
manager_missing=0
while [ "$stop" = 0 ]; do
  read -r -t 1 -u "$tick"
  [ "$stop" = 0 ] || break
  look
  [ "$stop" = 0 ] || break
  since_manager=$((since_manager + 1))
  if [ -n "$mgr" ]; then
    # The watchdog starts a killed system manager again at once: said as run.sh's own start is.
    if [ -n "$seen_manager" ] && [ "$mgr" != "$seen_manager" ]; then
      status=
      if [ -n "$manage_pid" ] && ! kill -0 "$manage_pid" 2>/dev/null; then
        wait "$manage_pid" 2>/dev/null
        status=$?
        manage_pid=
      fi
      say "the system manager (pid $seen_manager) is gone${status:+ (exit status $status)}; the watchdog started it again"
      say "the system manager runs again as pid $mgr in the same instance"
      since_manager=0
    fi
    seen_manager=$mgr
    manager_missing=0
  elif [ -n "$seen_manager" ] && [ -n "$wd" ] && [ -n "$any" ] && [ "$manager_missing" -lt 5 ]; then
    # Gone while the watchdog runs: it starts the system manager again itself (a start of
    # run.sh's own beside it would be ended by it); run.sh does only if none is back within
    # five looks, as a busy machine may delay the watchdog's.
    manager_missing=$((manager_missing + 1))
  elif [ -z "$seen_manager" ] && [ -n "$manage_pid" ] && ! kill -0 "$manage_pid" 2>/dev/null; then
    wait "$manage_pid" 2>/dev/null
    rc=$?
    manage_pid=
    say "the system manager ended at its start (exit status $rc); see $log"
    break
  elif [ -n "$seen_manager" ]; then
    status=
    if [ -n "$manage_pid" ] && ! kill -0 "$manage_pid" 2>/dev/null; then
      wait "$manage_pid" 2>/dev/null
      status=$?
      manage_pid=
    fi
    if [ -z "$any" ]; then
      say "the system manager ended with every program of the instance${status:+ (exit status $status)}"
      rc=${status:-0}
      break
    fi
    say "the system manager (pid $seen_manager) is gone${status:+ (exit status $status)}; starting it again"
    start_manager
    say "the system manager runs again as pid $manage_pid in the same instance"
    seen_manager=$manage_pid
    since_manager=0
    manager_missing=0
    continue
  fi
  if [ -n "$wd" ]; then
    seen_watchdog=$wd
  elif [ -n "$mgr" ] && { [ -n "$seen_watchdog" ] && [ "$since_manager" -ge 5 ] || [ "$since_manager" -ge 15 ]; }; then
    # (A system manager just started starts the watchdog itself. One killed before this loop
    # saw it is missed the same way, after a longer wait; a second watchdog ends at its start.)
    if [ -n "$seen_watchdog" ]; then
      say "the watchdog (pid $seen_watchdog) is gone; starting it again"
    else
      say "no watchdog runs; starting it"
    fi
    start_watchdog
    seen_watchdog=$watchdog_pid
    say "the watchdog runs again as pid $seen_watchdog in the same instance"
  fi
done

# The end: the system manager ends every program; what is left is ended by name.
if [ -n "$status_pid" ]; then
  kill "$status_pid" 2>/dev/null || true
  wait "$status_pid" 2>/dev/null || true
  status_pid=
fi
list=$(programs)
if [ -n "$list" ]; then
  say "stopping: the system manager ends every program of the instance"
  for p in $(awk '$2 == "Kiv_ManageSystemService" { print $1 }' <<< "$list"); do
    kill -INT "$p" 2>/dev/null || true
  done
  # Its close rounds take up to 30 s, the ONVIF proxy a few more.
  for _ in $(seq 1 45); do
    [ -z "$(programs | first_pid Kiv_ManageSystemService)" ] && break
    sleep 1
  done
  list=$(programs)
  if [ -n "$list" ]; then
    say "ending what is left: $(awk '{ print $2 "(" $1 ")" }' <<< "$list" | tr '\n' ' ')"
    for p in $(awk '{ print $1 }' <<< "$list"); do kill -TERM "$p" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
      [ -z "$(programs)" ] && break
      sleep 0.1
    done
    for p in $(programs | awk '{ print $1 }'); do kill -KILL "$p" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
      [ -z "$(programs)" ] && break
      sleep 0.1
    done
  fi
fi
# Reap our own system manager once it has ended (never wait for one that runs).
if [ -n "$manage_pid" ] && ! kill -0 "$manage_pid" 2> /dev/null; then
  wait "$manage_pid" 2> /dev/null
fi
left=$(programs)
if [ -n "$left" ]; then
  echo "run.sh: programs of the instance still run: $left" >&2 || true
  rc=1
else
  # A clean stop of the whole instance: its shared memory goes with it.
  "$bin/qx_runstatus" --clean || true
fi
echo "Stopped (exit status $rc). $(du -sb "$records" 2>/dev/null | cut -f1) bytes of recordings stay in $records" 2> /dev/null || true
exit "$rc"
