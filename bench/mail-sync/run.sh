#!/usr/bin/env bash
# Mail sync: a 10,000-message Maildir served by a private Dovecot on
# 127.0.0.1 (indexed once before timing). Times the first load of
# syncMessages (1,000 headers), the full header sync into email.db (its
# 180 pauses of 0.1 s counted apart) and mbsync pulling an equal mailbox into
# an empty Maildir; each starts from a mailbox Dovecot has only indexed, since
# one pulled before leaves the server's caches warm for the next. Targets:
# first load per message within 2x mbsync's, the full sync without the pauses
# within 2x mbsync. The batches work while the pauses run, so a second pass
# syncs a third mailbox with the pauses scaled to nothing, to show what the
# work itself costs.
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
user="bench@localhost"
second="nopause@localhost"
puller="mbsync@localhost"
for u in "$user" "$second" "$puller"; do
  /usr/bin/python3 "$fixture" seed "$state" "$u" INBOX 10000
  # Dovecot indexes the new Maildir on first access; not part of any timing.
  /usr/bin/python3 "$fixture" imap "$state" "$u" uids INBOX >/dev/null
done

port=$(grep '^IMAPS_GOOD=' "$state/env" | cut -d= -f2)
ca=$(grep '^CA=' "$state/env" | cut -d= -f2)
mkdir -p "$work/mbsync/Mail"
cat >"$work/mbsync/rc" <<RC
FSync no

IMAPAccount bench
Host localhost
Port $port
User $puller
Pass secret
SSLType IMAPS
CertificateFile $ca

IMAPStore remote
Account bench

MaildirStore local
Path $work/mbsync/Mail/
Inbox $work/mbsync/Mail/INBOX

Channel inbox
Far :remote:INBOX
Near :local:INBOX
Sync Pull
Create Near
SyncState *
RC
start=$(date +%s.%N)
mbsync -q -c "$work/mbsync/rc" inbox
end=$(date +%s.%N)
mbsync_seconds=$(awk "BEGIN { print $end - $start }")
count=$(find "$work/mbsync/Mail/INBOX/new" "$work/mbsync/Mail/INBOX/cur" -type f 2>/dev/null | wc -l)
echo "mbsync: pulled $count messages in $(printf '%.3f' "$mbsync_seconds") s"

TARNO_TEST_MAIL="$state" bench_run "$user" "$mbsync_seconds"
echo "-- the same sync of an equal mailbox, its pauses scaled to nothing (TARNO_TIME_SCALE=0.001)"
TARNO_TEST_MAIL="$state" MAIL_SYNC_TRACE="" TARNO_TIME_SCALE=0.001 bench_run "$second" "$mbsync_seconds"
