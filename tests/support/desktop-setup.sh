#!/usr/bin/env bash
# Starts the desktop session the GUI tests share and leaves it running:
#   desktop-setup.sh STATE
# Xvfb with openbox and a tray host, a private session bus with an unlocked
# keyring, a recording notification daemon and the desktop portal, a private
# system bus with a fake logind, and a PulseAudio daemon with a file-fed microphone. Each process is recorded in STATE/pids/<name> as
# "<pid> <start time> <group|pid>" and stopped by desktop-teardown.sh, never by
# name. STATE/env is what run-test.sh --desktop sources.
#
# The caller (ctest) is recorded in STATE/users. A second ctest run on the
# same build while the session is up joins it instead of restarting it, and
# the last one to tear down stops it; a session whose users are all gone is
# stale and is replaced. STATE/lock serialises setup and teardown.
#
# To add a piece: write a start_<piece> that launches it with `spawn` (or
# records its PID with `track`), a wait_<piece> that polls with `wait_until`,
# add its variables with `env_var`, and call both from the list at the end.
set -euo pipefail

state=${1:?usage: desktop-setup.sh STATE}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3

mkdir -p "$state"
state=$(cd "$state" && pwd)

# The lock is held by flock itself (-o), so the daemons we start do not inherit it.
if [ -z "${_TARNO_DESKTOP_LOCKED:-}" ]; then
  _TARNO_DESKTOP_LOCKED=1 _TARNO_DESKTOP_USER=$PPID flock -o -w 120 "$state/lock" "$0" "$@" && exit 0
  echo "desktop-setup: failed (or $state/lock stayed busy)" >&2
  exit 1
fi

start_time() {
  local stat
  stat=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) && [ -n "$stat" ] || return 1
  echo "$stat" | cut -d' ' -f20
}
user="$_TARNO_DESKTOP_USER $(start_time "$_TARNO_DESKTOP_USER" 2>/dev/null || echo 0)"

# ours PID START: still the process that started then, and not yet dead (an
# unreaped zombie counts as dead).
ours() {
  [ -n "$1" ] && [ "$(start_time "$1" 2>/dev/null)" = "$2" ] &&
    [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" != Z ]
}

# Processes named in a "<pid> <start time> ..." file that are still those processes.
live_entries() {
  local pid start rest
  [ -f "$1" ] || return 0
  while read -r pid start rest; do
    ours "$pid" "$start" && echo "$pid $start${rest:+ $rest}"
  done <"$1"
  return 0
}

session_complete() {
  local f
  [ -f "$state/env" ] && [ -d "$state/pids" ] || return 1
  for f in "$state"/pids/*; do
    [ -n "$(live_entries "$f")" ] || return 1
  done
}

users=$(live_entries "$state/users")
if [ -n "$users" ] && session_complete; then
  printf '%s\n' "$users" "$user" | sort -u >"$state/users"
  echo "desktop-setup: joining the session already running for $(echo "$users" | cut -d' ' -f1 | tr '\n' ' ')"
  exit 0
fi

# Whatever an earlier run left behind goes first.
"$here/desktop-teardown.sh" --force "$state"

pids=$state/pids
logs=$state/logs
run=$state/run
umask 077
mkdir -p "$pids" "$logs" "$run" "$state/home"
rm -f "$logs"/*.log "$state/notifications.log"

env_lines=()
started=$EPOCHREALTIME

# env_var NAME VALUE COMMENT: one documented line of STATE/env.
env_var() {
  env_lines+=("# $3" "export $1='${2//\'/\'\\\'\'}'")
}

fail() {
  echo "desktop-setup: $*" >&2
  "$here/desktop-teardown.sh" --force "$state" >/dev/null 2>&1 || true
  exit 1
}

show_log() {
  [ -s "$logs/$1.log" ] && { echo "--- $logs/$1.log:"; tail -n 20 "$logs/$1.log"; }
  return 0
}

# track NAME PID group|pid
track() {
  local start
  start=$(start_time "$2") || fail "$1 (pid $2) exited at once"
  echo "$2 $start $3" >"$pids/$1"
}

# spawn NAME COMMAND...: runs COMMAND as the leader of its own process group,
# detached from our output, so ctest does not wait for it.
spawn() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$logs/$name.log" 2>&1 &
  track "$name" $! group
}

running() {
  local pid start
  read -r pid start _ <"$pids/$1" || return 1
  ours "$pid" "$start"
}

# wait_until NAME SECONDS WHAT COMMAND...: polls COMMAND until it succeeds;
# fails at once when the process NAME has exited.
wait_until() {
  local name=$1 seconds=$2 what=$3
  shift 3
  local deadline
  deadline=$(awk -v now="$EPOCHREALTIME" -v s="$seconds" 'BEGIN { printf "%.3f", now + s }')
  until "$@" >/dev/null 2>&1; do
    if ! running "$name"; then
      fail "$name exited before $what$(show_log "$name" | sed '1s/^/\n/')"
    fi
    if awk -v now="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(now > d) }'; then
      fail "$name: no $what after ${seconds}s$(show_log "$name" | sed '1s/^/\n/')"
    fi
    sleep 0.01
  done
}

has_owner() { # BUS NAME
  gdbus call "--$1" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$2" | grep -q true
}

# --- X: Xvfb, openbox, trayer ------------------------------------------------

start_x() {
  : >"$run/display"
  XDG_RUNTIME_DIR=$run setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
    3>"$run/display" </dev/null >"$logs/xvfb.log" 2>&1 &
  track xvfb $! group
}

x_answers() {
  [ -s "$run/display" ] || return 1
  xdpyinfo -display ":$(head -n1 "$run/display")"
}

wait_x() {
  wait_until xvfb 10 "display" x_answers
  DISPLAY=:$(head -n1 "$run/display")
  export DISPLAY
  env_var DISPLAY "$DISPLAY" "The Xvfb display (1280x800x24) with openbox as window manager and trayer as tray host."
  env_var QT_QPA_PLATFORM xcb "Qt draws on that display."
}

start_desktop() {
  HOME=$state/home XDG_RUNTIME_DIR=$run spawn openbox openbox --sm-disable
  HOME=$state/home XDG_RUNTIME_DIR=$run spawn trayer \
    trayer --edge bottom --align right --widthtype request --height 28
}

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# The tray is there when someone owns the system tray selection, which is what
# QSystemTrayIcon::isSystemTrayAvailable() asks.
tray_ready() {
  "$python" - <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
EOF
}

wait_desktop() {
  wait_until openbox 10 "window manager" wm_ready
  wait_until trayer 10 "system tray" tray_ready
}

# --- D-Bus: a session bus and a system bus ---------------------------------

# bus_config TYPE FILE: a bus on a socket in STATE/run that lets everyone do
# everything and starts no services on demand (no stray daemons, no prompts).
bus_config() {
  cat >"$2" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:tmpdir=$run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
}

# start_bus NAME TYPE: sets bus_address.
start_bus() {
  bus_config "$2" "$state/$1.conf"
  dbus-daemon --config-file="$state/$1.conf" --fork --print-address=3 --print-pid=4 \
    3>"$run/$1.address" 4>"$run/$1.pid" </dev/null >"$logs/$1.log" 2>&1 ||
    fail "$1 did not start$(show_log "$1" | sed '1s/^/\n/')"
  track "$1" "$(head -n1 "$run/$1.pid")" pid
  bus_address=$(head -n1 "$run/$1.address")
}

start_buses() {
  start_bus session-bus session
  DBUS_SESSION_BUS_ADDRESS=$bus_address
  start_bus system-bus system
  DBUS_SYSTEM_BUS_ADDRESS=$bus_address
  export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
  env_var DBUS_SESSION_BUS_ADDRESS "$DBUS_SESSION_BUS_ADDRESS" \
    "The private session bus: gnome-keyring's Secret Service (org.freedesktop.secrets) and the notification daemon (org.freedesktop.Notifications)."
  env_var DBUS_SYSTEM_BUS_ADDRESS "$DBUS_SYSTEM_BUS_ADDRESS" \
    "The private system bus: dbusmock's logind template (org.freedesktop.login1, with its org.freedesktop.DBus.Mock interface)."
}

# --- Secret Service: gnome-keyring, unlocked ---------------------------------

start_keyring() {
  local password
  password=$(head -c 18 /dev/urandom | base64)
  mkdir -p "$state/keyring/data" "$state/keyring/run"
  printf '%s' "$password" |
    setsid env HOME="$state/home" XDG_DATA_HOME="$state/keyring/data" XDG_RUNTIME_DIR="$state/keyring/run" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$logs/keyring.log" 2>&1 &
  track keyring $! group
  env_var TARNO_TEST_KEYRING_PASSWORD "$password" "The password of the keyring's login collection (a throwaway of this run)."
}

login_unlocked() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/collection/login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked | grep -qx '(<false>,)'
}

default_is_login() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default | grep -q "'/org/freedesktop/secrets/collection/login'"
}

wait_keyring() {
  wait_until keyring 10 "org.freedesktop.secrets on the session bus" has_owner session org.freedesktop.secrets
  # A wrong password leaves the collection locked without any error.
  wait_until keyring 2 "unlocked login collection" login_unlocked
  wait_until keyring 2 "login collection as the default" default_is_login
}

# --- Notifications and logind: dbusmock ------------------------------------

start_mocks() {
  spawn notifications "$python" -m dbusmock --template notification_daemon -l "$state/notifications.log"
  spawn logind "$python" -m dbusmock --template logind
  env_var TARNO_TEST_NOTIFY_LOG "$state/notifications.log" \
    "Every Notify call of the run, appended by all tests (look for your own text): <time> Notify \"app\" <replaces_id> \"icon\" \"summary\" \"body\" [actions] {hints} <timeout>."
}

wait_mocks() {
  wait_until notifications 10 "org.freedesktop.Notifications on the session bus" has_owner session org.freedesktop.Notifications
  wait_until logind 10 "org.freedesktop.login1 on the system bus" has_owner system org.freedesktop.login1
}

# --- Desktop portal: xdg-desktop-portal over backends of our own ------------

# Every tests/support/portal/<name>_backend.py runs as the piece portal-<name>
# and appends what it is asked to STATE/portal/<name>.log; the frontend finds
# them through the .portal files copied into STATE/portal/portals, for the
# desktop "tarnotest".
portal_dir=$state/portal

start_portal() {
  local backend name
  mkdir -p "$portal_dir/portals"
  cp "$here"/portal/*.portal "$portal_dir/portals/"
  for backend in "$here"/portal/*_backend.py; do
    name=$(basename "$backend" _backend.py)
    : >"$portal_dir/$name.log"
    spawn "portal-$name" "$python" "$backend" "$portal_dir/$name.log"
  done
  env_var TARNO_TEST_PORTAL_LOGS "$portal_dir" \
    "What each portal backend was asked, one file per backend (inhibit.log: \"Inhibit <handle> flags=<u> reason=<text>\", \"Close <handle>\")."
}

wait_portal() {
  local file name
  for file in "$portal_dir"/portals/*.portal; do
    name=$(sed -n 's/^DBusName=//p' "$file")
    wait_until "portal-$(basename "$file" .portal | sed 's/^tarnotest-//')" 10 "$name on the session bus" \
      has_owner session "$name"
  done
  HOME=$state/home XDG_RUNTIME_DIR=$run XDG_DESKTOP_PORTAL_DIR=$portal_dir/portals XDG_CURRENT_DESKTOP=tarnotest \
    spawn portal /usr/libexec/xdg-desktop-portal
  wait_until portal 10 "org.freedesktop.portal.Desktop on the session bus" \
    has_owner session org.freedesktop.portal.Desktop
}

# --- Sound: PulseAudio with a file-fed microphone and a "BlackHole" sink ----

# Two null sinks at 48 kHz stereo float: MicFeed, whose monitor is remapped
# as the default source VirtualMic (what a test plays into MicFeed is what
# the microphone hears), and BlackHole, the system-audio device, whose monitor
# is remapped as BlackHoleInput. Clients need only PULSE_SERVER.
pulse_dir=$run/pulse
pulse_server=unix:$pulse_dir/native

pulse_client() {
  HOME=$pulse_dir/home XDG_RUNTIME_DIR=$pulse_dir/client PULSE_SERVER=$pulse_server "$@"
}

start_pulse() {
  mkdir -p "$pulse_dir/home" "$pulse_dir/runtime" "$pulse_dir/client"
  chmod 700 "$pulse_dir/runtime" "$pulse_dir/client"
  cat >"$pulse_dir/tarno.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native
load-module module-null-sink sink_name=BlackHole rate=48000 channels=2 format=float32le
load-module module-null-sink sink_name=MicFeed rate=48000 channels=2 format=float32le
load-module module-remap-source source_name=VirtualMic master=MicFeed.monitor
load-module module-remap-source source_name=BlackHoleInput master=BlackHole.monitor
set-default-source VirtualMic
set-default-sink BlackHole
PA
  HOME=$pulse_dir/home XDG_RUNTIME_DIR=$pulse_dir/runtime spawn pulseaudio \
    pulseaudio --daemonize=no -n -F "$pulse_dir/tarno.pa" --exit-idle-time=-1 --realtime=no \
    --high-priority=no --use-pid-file=no --log-target=stderr --log-level=error
  env_var PULSE_SERVER "$pulse_server" \
    "The PulseAudio daemon: default source VirtualMic (the monitor of the MicFeed sink), default sink BlackHole."
  env_var TARNO_TEST_MIC_FEED_SINK MicFeed \
    "Play into this sink to feed the microphone at real pace: sox FILE -t raw -r 48000 -c 2 -e signed -b 16 - | pacat --playback --raw --device=MicFeed --latency-msec=20."
  env_var TARNO_TEST_MIC_SOURCE VirtualMic "The default source, what recorders hear."
  env_var TARNO_TEST_SYSTEM_AUDIO_SINK BlackHole "The system-audio device; its monitor is the source BlackHoleInput."
  env_var TARNO_TEST_SYSTEM_AUDIO_SOURCE BlackHoleInput "The source that carries what is played into BlackHole."
}

pulse_answers() { pulse_client pactl info; }

# reader NAME SOURCE: keeps a source flowing, into /dev/null.
reader() {
  pulse_client setsid parec --raw --device="$2" </dev/null >/dev/null 2>"$logs/$1.log" &
  track "$1" $! group
}

wait_pulse() {
  wait_until pulseaudio 10 "sound server" pulse_answers
  # An idle null sink works in 2-second blocks, so the first capture would
  # lose its start: keep a reader on each monitor and restart both sinks once.
  reader pulse-mic-reader MicFeed.monitor
  reader pulse-blackhole-reader BlackHole.monitor
  local sink
  for sink in MicFeed BlackHole; do
    pulse_client pactl suspend-sink "$sink" 1 && pulse_client pactl suspend-sink "$sink" 0 ||
      fail "could not restart the $sink sink"
  done
}

# --- Bring-up ----------------------------------------------------------------

start_x
start_buses
start_keyring
start_mocks
start_portal
start_pulse
wait_x
start_desktop
wait_keyring
wait_mocks
wait_portal
wait_pulse
wait_desktop

{
  echo "# Written by desktop-setup.sh; sourced by run-test.sh --desktop."
  printf '%s\n' "${env_lines[@]}"
} >"$state/env.new"
mv "$state/env.new" "$state/env"
# Runs that used the broken session before go on with this one.
printf '%s\n' "$users" "$user" | grep . | sort -u >"$state/users"

echo "desktop-setup: ready on $DISPLAY in $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s"
