#!/usr/bin/env bash
# Mail open: the mail screen's view model opening a folder and paging it to
# its end. First generated folders of 10,000 and 50,000 messages held by the
# store, each then read from its database file, then a 2,000-message folder of a private Dovecot on 127.0.0.1 from an
# empty cache (with mbsync pulling the same folder, when it is installed).
# Targets: first page <= 100 ms, stall <= 50 ms, rss <= 150 MiB (10,000),
# per-message paging time of 50,000 <= 1.2x that of 10,000, server paging
# <= 1.5x mbsync (paging_per_mbsync).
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

# Paging time per message of a folder of 50,000 against one of 10,000:
# linear paging keeps the two alike (target <= 1.2).
per_message() { awk '$1 == "paging_us_per_message" { print $2 }' "$1"; }
for count in 10000 50000; do
  echo "-- generated folder of $count held messages"
  bench_run --count "$count" | tee "$work/held-$count.txt"
  cp "$work/.local/share/tarno-mail-open-bench/db/email.db" "$work/generated-$count.db"
  echo "-- the same folder read from its database (--db)"
  bench_run --db "$work/generated-$count.db" --folder INBOX | tee "$work/db-$count.txt"
done
for kind in held db; do
  a=$(per_message "$work/$kind-10000.txt")
  b=$(per_message "$work/$kind-50000.txt")
  awk -v k="$kind" -v a="$a" -v b="$b" 'BEGIN { printf "%s_per_message_ratio_50k_10k %.2f\n", k, b / a }'
done
cat "$work"/held-*.txt "$work"/db-*.txt | awk '$1 == "stall_max_ms" && $2 > m { m = $2 } END { printf "worst_stall_ms %.3f\n", m }'

/usr/bin/python3 "$fixture" start "$state"
user="bench@localhost"
/usr/bin/python3 "$fixture" seed "$state" "$user" INBOX 2000 --days-apart 0.1 --shuffle
/usr/bin/python3 "$fixture" imap "$state" "$user" uids INBOX >/dev/null
port=$(grep '^IMAP_GOOD=' "$state/env" | cut -d= -f2)
echo "-- Dovecot folder of 2,000 messages, empty cache"
rm -rf "$work/.local/share/tarno-mail-open-bench"
printf 'secret\n' | bench_run --imap "127.0.0.1:$port" --user "$user" --folder INBOX
