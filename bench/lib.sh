# Shared by the benchmark scripts: `bench_binary NAME TARGET` finds
# "$build/bench/NAME/TARGET" (exits when it is missing) and sets $binary;
# `bench_workdir` makes a private HOME in $work that goes away on exit;
# `bench_run ARGS...` runs $binary there on the offscreen platform;
# `bench_cache NAME` sets $cache to "$build/bench/NAME/cache" (absolute, made
# when missing), where generated inputs are kept between runs.
bench_binary() {
  binary="$build/bench/$1/$2"
  if [ ! -x "$binary" ]; then
    echo "$1 bench: $binary is missing; build the target $2 first" >&2
    exit 1
  fi
}
bench_workdir() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}
bench_run() {
  HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" \
    QT_QPA_PLATFORM=offscreen "$binary" "$@"
}
bench_cache() {
  mkdir -p "$build/bench/$1/cache"
  cache="$(cd "$build/bench/$1/cache" && pwd)"
}
# `bench_met EXPR` prints yes when the awk expression holds, else no:
#   met=$(bench_met "$ours <= 1.2 * $theirs")
bench_met() {
  awk "BEGIN { print (($1) ? \"yes\" : \"no\") }"
}
# `bench_verdict TARGET FIGURE REFERENCE MET` prints one verdict line, e.g.
#   bench_verdict "front end >= 2500x real time, one core" "2710x" "fbank alone 3100x" "$met"
# and, under run-all.sh, adds it to the summary printed at the end.
bench_verdict() {
  local line
  line="$([ "$4" = yes ] && echo "met   " || echo "MISSED") $1: $2 (reference: $3)"
  echo "verdict: $line"
  if [ -n "${TARNO_BENCH_SUMMARY:-}" ]; then echo "$line" >>"$TARNO_BENCH_SUMMARY"; fi
}
# `bench_figure NAME FIGURE REFERENCE` prints, and adds to the summary, a
# figure that has no target of its own.
bench_figure() {
  local line="info   $1: $2 (reference: $3)"
  echo "figure: $line"
  if [ -n "${TARNO_BENCH_SUMMARY:-}" ]; then echo "$line" >>"$TARNO_BENCH_SUMMARY"; fi
}
# `bench_verdicts` copies its input and hands each line a program printed
# through bench/Verdict.h ("bench-verdict", TARGET, FIGURE, REFERENCE, MET,
# apart by tabs) to bench_verdict, and each "bench-figure" line (NAME,
# FIGURE, REFERENCE) to bench_figure.
bench_verdicts() {
  local line target figure reference met
  while IFS= read -r line; do
    if [[ "$line" == bench-verdict$'\t'* ]]; then
      IFS=$'\t' read -r _ target figure reference met <<<"$line"
      bench_verdict "$target" "$figure" "$reference" "$met"
    elif [[ "$line" == bench-figure$'\t'* ]]; then
      IFS=$'\t' read -r _ target figure reference <<<"$line"
      bench_figure "$target" "$figure" "$reference"
    else
      printf '%s\n' "$line"
    fi
  done
}
# `bench_report ARGS...` is bench_run with the program's verdicts reported.
bench_report() {
  bench_run "$@" | bench_verdicts
}
