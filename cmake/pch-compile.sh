#!/usr/bin/env bash
# Compiles a precompiled header and writes <header>.gch.sum beside it:
#   pch-compile.sh SOURCE_DIR BINARY_DIR compiler args...
# GCC writes a different .gch each time, even from the same inputs. ccache
# takes the .sum, when there is one, as the header's identity in place of its
# bytes, so a file compiled against it finds its cached result from any build
# of the same header. The sum covers the command (without the checkout's
# folders) and the contents of every file the header was built from, as its
# dependency file lists them.
set -euo pipefail
source_dir=$1 binary_dir=$2
shift 2
"$@"

out= depfile= prev=
for arg in "$@"; do
  case "$prev" in
    -o) out=$arg ;;
    -MF) depfile=$arg ;;
  esac
  prev=$arg
done
case "$out" in *.gch) ;; *) exit 0 ;; esac
[ -f "$depfile" ] || { rm -f "$out.sum"; exit 0; }

{
  printf '%s\n' "$@" | sed -e "s#$binary_dir#BUILD#g" -e "s#$source_dir#SOURCE#g"
  # The dependency file: "target: dep dep \" lines; every path after the colon.
  sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed '/^$/d' | sort -u |
    while read -r file; do
      printf '%s ' "$file" | sed -e "s#$binary_dir#BUILD#g" -e "s#$source_dir#SOURCE#g"
      sha256sum <"$file" | cut -d' ' -f1
    done
} | sha256sum | cut -d' ' -f1 >"$out.sum.tmp"
mv -f "$out.sum.tmp" "$out.sum"
