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
# linear paging keeps the two alike (target <= 1.2). Paging 10,000 takes
# about a fifth of a second, where one busy moment of the machine shows, so
# each case runs five times, the two sizes in turn so that both meet the
# same spells of a busy machine, and its quickest run counts: other work on
# the machine only ever adds time.
figure() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
runs=5
for run in $(seq "$runs"); do
  for count in 10000 50000; do
    echo "-- generated folder of $count held messages (run $run of $runs)"
    rm -rf "$work/.local/share/tarno-mail-open-bench"
    bench_run --count "$count" | tee "$work/held-$count-$run.txt"
    sqlite3 "$work/.local/share/tarno-mail-open-bench/db/email.db" ".backup '$work/generated-$count.db'"
    echo "-- the same folder read from its database (--db, run $run of $runs)"
    bench_run --db "$work/generated-$count.db" --folder INBOX | tee "$work/db-$count-$run.txt"
  done
done
# The quickest run of each kind stands for the case.
for count in 10000 50000; do
  for kind in held db; do
    quickest=$(for run in $(seq "$runs"); do
      echo "$(figure "$work/$kind-$count-$run.txt" paging_us_per_message) $run"
    done | sort -n | awk 'NR == 1 { print $2 }')
    cp "$work/$kind-$count-$quickest.txt" "$work/$kind-$count.txt"
  done
done
for kind in held db; do
  a=$(figure "$work/$kind-10000.txt" paging_us_per_message)
  b=$(figure "$work/$kind-50000.txt" paging_us_per_message)
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')
  echo "${kind}_per_message_ratio_50k_10k $ratio"
  bench_verdict "mail-open per-message paging time, 50,000 / 10,000 ($kind) <= 1.2" "$ratio" \
    "10,000: $a us, 50,000: $b us a message" "$(bench_met "$ratio <= 1.2")"
done
stall=$(cat "$work"/held-*-*.txt "$work"/db-*-*.txt | awk '$1 == "stall_max_ms" && $2 > m { m = $2 } END { printf "%.3f", m }')
echo "worst_stall_ms $stall"
bench_verdict "mail-open worst GUI stall opening and paging <= 50 ms" "$stall ms" \
  "timer on the GUI thread, period 5 ms" "$(bench_met "$stall <= 50")"
first=$(figure "$work/held-10000.txt" first_page_ms)
bench_verdict "mail-open first page of 10,000 held <= 100 ms" "$first ms" "selection to first rows" \
  "$(bench_met "$first >= 0 && $first <= 100")"
rss=$(figure "$work/held-10000.txt" rss_mib)
bench_verdict "mail-open rss of 10,000 held <= 150 MiB" "$rss MiB" "after paging to the end" \
  "$(bench_met "$rss <= 150")"

/usr/bin/python3 "$fixture" start "$state"
user="bench@localhost"
/usr/bin/python3 "$fixture" seed "$state" "$user" INBOX 2000 --days-apart 0.1 --shuffle
/usr/bin/python3 "$fixture" imap "$state" "$user" uids INBOX >/dev/null
port=$(grep '^IMAP_GOOD=' "$state/env" | cut -d= -f2)
echo "-- Dovecot folder of 2,000 messages, empty cache"
rm -rf "$work/.local/share/tarno-mail-open-bench"
printf 'secret\n' | bench_run --imap "127.0.0.1:$port" --user "$user" --folder INBOX | tee "$work/imap.txt"
per_mbsync=$(figure "$work/imap.txt" paging_per_mbsync)
if [ -n "$per_mbsync" ]; then
  bench_verdict "mail-open server paging <= 1.5x mbsync" "${per_mbsync}x" \
    "mbsync $(figure "$work/imap.txt" mbsync_ms) ms" "$(bench_met "$per_mbsync <= 1.5")"
else
  bench_verdict "mail-open server paging <= 1.5x mbsync" "none" "mbsync is not installed or failed" no
fi
