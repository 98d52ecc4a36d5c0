#!/usr/bin/env bash
# Mail open: the mail screen's view model opening a folder and paging it to
# its end. First a generated folder of 10,000 messages held by the store,
# then the same folder from its database file, then a 2,000-message folder of a private Dovecot on 127.0.0.1 from an
# empty cache (with mbsync pulling the same folder, when it is installed).
# Targets: first page <= 100 ms, stall <= 50 ms, rss <= 150 MiB, server
# paging <= 1.5x mbsync (paging_per_mbsync).
set -euo pipefail
build="${1:?build folder}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib.sh
. "$here/../lib.sh"
bench_binary mail-open mail_open_bench
bench_workdir
fixture="$here/../../tests/mail/transport/mailfixture.py"
chmod 755 "$work"
state="$work/servers"
trap '/usr/bin/python3 "$fixture" stop "$state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

echo "-- generated folder of 10,000 held messages"
bench_run
cp "$work/.local/share/tarno-mail-open-bench/db/email.db" "$work/generated.db"
echo "-- the same folder read from its database (--db)"
bench_run --db "$work/generated.db" --folder INBOX

/usr/bin/python3 "$fixture" start "$state"
user="bench@localhost"
/usr/bin/python3 "$fixture" seed "$state" "$user" INBOX 2000 --days-apart 0.1 --shuffle
/usr/bin/python3 "$fixture" imap "$state" "$user" uids INBOX >/dev/null
port=$(grep '^IMAP_GOOD=' "$state/env" | cut -d= -f2)
echo "-- Dovecot folder of 2,000 messages, empty cache"
rm -rf "$work/.local/share/tarno-mail-open-bench"
printf 'secret\n' | bench_run --imap "127.0.0.1:$port" --user "$user" --folder INBOX
