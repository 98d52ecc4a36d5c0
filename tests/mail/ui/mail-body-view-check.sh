#!/bin/sh
# Drives mail_body_view_check as a user of the tool would: a page 1500 px
# tall, then a short one, each must print its height and exit 0.
set -eu
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '<div style="height:1468px">tall</div>' > "$work/tall.html"
printf '<p>short</p>' > "$work/short.html"

"$tool" "$work/tall.html" > "$work/tall.out"
first="$(head -n 1 "$work/tall.out")"
case "$first" in
  "height 14"[89]?|"height 15"[01]?) ;;
  *) echo "unexpected first line for the tall page: $first"; exit 1 ;;
esac

"$tool" --show-images "$work/short.html" > "$work/short.out"
[ "$(head -n 1 "$work/short.out")" = "height 100" ] || { echo "short page: $(cat "$work/short.out")"; exit 1; }
echo "ok"
