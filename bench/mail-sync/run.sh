#!/usr/bin/env bash
# Mail sync: 10,000-message Maildirs served by a private Dovecot on
# 127.0.0.1. Times the first load of syncMessages (1,000 headers) and the
# full header sync into email.db, once as the program runs it (180 pauses of
# 0.1 s between its batches, which fetch while the pauses run) and once with
# the pauses at zero (the bench asks the service for none), the work alone; each
# beside mbsync pulling an equal mailbox into an empty Maildir just before,
# and beside a minimal client (same_work.py) asking the server for the same
# work: what that takes is the cost of the work itself, which the service's
# steps fix (a date search over the whole folder, a fresh session for every
# batch of 50).
# Every pass, ours and mbsync's, has a mailbox of its own that Dovecot has
# only indexed: a mailbox pulled before leaves the server's caches warm and
# flatters the next pass by 25-40 %. Targets: first load per message within
# 1.5x mbsync's; the full sync with the pauses at zero within 2x mbsync.
set -euo pipefail
build="${1:?build folder}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib.sh
. "$here/../lib.sh"
bench_binary mail-sync mail_sync_bench
bench_workdir
fixture="$here/../../tests/mail/transport/mailfixture.py"
# Dovecot reads the mail as nobody: the folder must be traversable.
chmod 755 "$work"
state="$work/servers"
trap '/usr/bin/python3 "$fixture" stop "$state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
/usr/bin/python3 "$fixture" start "$state"
paused="paused@localhost"
unpaused="unpaused@localhost"
samework="samework@localhost"
for u in "$paused" "$unpaused" "$samework" mbsync1@localhost mbsync2@localhost; do
  /usr/bin/python3 "$fixture" seed "$state" "$u" INBOX 10000
  # Dovecot indexes the new Maildir on first access; not part of any timing.
  /usr/bin/python3 "$fixture" imap "$state" "$u" uids INBOX >/dev/null
done

port=$(grep '^IMAPS_GOOD=' "$state/env" | cut -d= -f2)
ca=$(grep '^CA=' "$state/env" | cut -d= -f2)
# mbsync_pull USER: pulls USER's INBOX into an empty Maildir of its own and
# prints the seconds it took.
mbsync_pull() {
  local dir="$work/mbsync-$1"
  mkdir -p "$dir/Mail"
  cat >"$dir/rc" <<RC
FSync no

IMAPAccount bench
Host localhost
Port $port
User $1
Pass secret
SSLType IMAPS
CertificateFile $ca

IMAPStore remote
Account bench

MaildirStore local
Path $dir/Mail/
Inbox $dir/Mail/INBOX

Channel inbox
Far :remote:INBOX
Near :local:INBOX
Sync Pull
Create Near
SyncState *
RC
  local start end count
  start=$(date +%s.%N)
  mbsync -q -c "$dir/rc" inbox
  end=$(date +%s.%N)
  count=$(find "$dir/Mail/INBOX/new" "$dir/Mail/INBOX/cur" -type f 2>/dev/null | wc -l)
  if [ "$count" -ne 10000 ]; then
    echo "mail-sync bench: mbsync pulled $count messages, not 10000" >&2
    return 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

mbsync1=$(mbsync_pull mbsync1@localhost)
echo "mbsync: pulled 10000 messages in $mbsync1 s"
echo "-- as the program runs it, with its pauses"
TARNO_TEST_MAIL="$state" bench_run "$paused" | tee "$work/paused.txt"
mbsync2=$(mbsync_pull mbsync2@localhost)
echo "mbsync: pulled 10000 messages in $mbsync2 s"
echo "-- an equal mailbox, the pauses at zero"
TARNO_TEST_MAIL="$state" bench_run "$unpaused" --no-pauses | tee "$work/unpaused.txt"

echo "-- the same server work, asked by a minimal client (Python's imaplib) on an equal mailbox"
/usr/bin/python3 "$here/same_work.py" "$state" "$samework" | tee "$work/samework.txt"

first=$(value first_load_ms_per_message "$work/paused.txt")
same_first=$(value first_load_ms_per_message "$work/samework.txt")
same_full=$(value full_sync_seconds "$work/samework.txt")
full=$(value full_sync_seconds "$work/paused.txt")
pauses=$(value pause_seconds "$work/paused.txt")
alone=$(value full_sync_seconds "$work/unpaused.txt")
zero=$(value pause_seconds "$work/unpaused.txt")
setup=$(value session_setup_seconds "$work/unpaused.txt")
if [ "$(bench_met "$zero == 0")" != yes ]; then
  echo "mail-sync bench: the second pass still paused ($zero s)" >&2
  exit 1
fi
mbsync1_per=$(awk -v m="$mbsync1" 'BEGIN { printf "%.3f", m * 1000 / 10000 }')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "full sync with its pauses ($pauses s of them): $full s, $(ratio "$full" "$mbsync1")x mbsync ($mbsync1 s)"
echo "full sync with the pauses at zero: $alone s, $(ratio "$alone" "$mbsync2")x mbsync ($mbsync2 s)"
bench_verdict "mail-sync: first load per message <= 1.5x mbsync's" \
  "$first ms per message ($(ratio "$first" "$mbsync1_per")x)" \
  "mbsync $mbsync1_per ms per message; the same commands by a minimal client $same_first ms ($(ratio "$same_first" "$mbsync1_per")x mbsync), ours $(ratio "$first" "$same_first")x that" \
  "$(bench_met "$first <= 1.5 * $mbsync1_per")"
bench_verdict "mail-sync: full sync with the pauses at zero <= 2x mbsync" \
  "$alone s ($(ratio "$alone" "$mbsync2")x)" \
  "mbsync $mbsync2 s; a fresh session per batch, their connect, login and select $setup s ($(awk -v a="$setup" -v b="$alone" 'BEGIN { printf "%.0f", 100 * a / b }') %); the same sessions and commands by a minimal client $same_full s ($(ratio "$same_full" "$mbsync2")x mbsync), ours $(ratio "$alone" "$same_full")x that; with its pauses ours $full s, $(ratio "$full" "$mbsync1")x mbsync $mbsync1 s" \
  "$(bench_met "$alone <= 2 * $mbsync2")"

# What the check of which held messages the server no longer has adds to a
# sync, for a folder of 50,000 held messages: target at most 10 % of a sync
# that finds nothing new, with QRESYNC and without.
deletion_user="deletion@localhost"
/usr/bin/python3 "$fixture" seed "$state" "$deletion_user" INBOX 50000
/usr/bin/python3 "$fixture" imap "$state" "$deletion_user" uids INBOX >/dev/null
deletion_binary="$build/bench/mail-sync/mail_sync_deletion_bench"
echo "-- the deletion check beside a sync that finds nothing new, 50,000 messages held"
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" QT_QPA_PLATFORM=offscreen \
  TARNO_TEST_MAIL="$state" TARNO_MAIL_FIXTURE="$fixture" "$deletion_binary" "$deletion_user" | tee "$work/deletion.txt"
for kind in qresync uidset; do
  check=$(value "${kind}_check_ms" "$work/deletion.txt")
  sync=$(value "${kind}_sync_ms" "$work/deletion.txt")
  bench_verdict "mail-sync: deletion check ($kind) <= 10% of a sync that finds nothing new" \
    "$check ms added per sync" "the sync without it $sync ms" "$(bench_met "$check <= 0.1 * $sync")"
done
