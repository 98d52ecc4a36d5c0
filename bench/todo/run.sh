#!/usr/bin/env bash
# To-do core timings; the import runs against Evolution Data Server on a
# private bus with a task list of 2,000 tasks.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary todo todo_bench
bench_workdir
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
export XDG_CACHE_HOME="$work/.cache" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/evolution/sources" "$XDG_DATA_HOME/evolution/tasks/bench" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Data Source]\nDisplayName=Bench\nEnabled=true\nParent=local-stub\n\n[Task List]\nBackendName=local\n' \
  > "$XDG_CONFIG_HOME/evolution/sources/bench.source"
{
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tarno bench//EN\r\n'
  for i in $(seq 1 2000); do
    printf 'BEGIN:VTODO\r\nUID:bench-%d\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:任务 %d\r\nDUE:20250120T090000Z\r\nPRIORITY:%d\r\nEND:VTODO\r\n' \
      "$i" "$i" $((i % 10))
  done
  printf 'END:VCALENDAR\r\n'
} > "$XDG_DATA_HOME/evolution/tasks/bench/tasks.ics"

bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
bus_pid="$(sed -n 2p <<<"$bus")"
has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
/usr/libexec/evolution-source-registry >/dev/null 2>&1 & registry=$!
for _ in $(seq 100); do has_owner org.gnome.evolution.dataserver.Sources5 && break; sleep 0.05; done
/usr/libexec/evolution-calendar-factory >/dev/null 2>&1 & factory=$!
for _ in $(seq 100); do has_owner org.gnome.evolution.dataserver.Calendar8 && break; sleep 0.05; done
stop() { kill "$factory" "$registry" 2>/dev/null || true; wait "$factory" "$registry" 2>/dev/null || true; kill "$bus_pid" 2>/dev/null || true; rm -rf "$work"; }
trap stop EXIT
TARNO_BENCH_EDS=1 QT_QPA_PLATFORM=offscreen "$binary" | bench_verdicts
