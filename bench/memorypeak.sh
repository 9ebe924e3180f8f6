#!/bin/sh
# Peak resident memory of decoding one 16384 x 16384 24-bit file under the eager
# policy, measured with /usr/bin/time -v, next to the same program reading only the
# header: the difference less the image's bytes is what decoding needs besides
# the image.
# Usage: memorypeak.sh PATH-TO-bmp_bench [SIDE]
set -eu
bench=${1:?usage: memorypeak.sh PATH-TO-bmp_bench [SIDE]}
side=${2:-16384}
dir=$(mktemp -d /tmp/bmp_bench_memory.XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
file=$dir/rgb24-$side.bmp
"$bench" --make-file rgb24 "$side" "$side" "$file"

# Runs the program under /usr/bin/time; prints its own line, keeps the peak in $peak.
measure() {
    /usr/bin/time -v -o "$dir/time.txt" "$@"
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
}
measure "$bench" --decode-once "$file" --header-only
header=$peak
measure "$bench" --decode-once "$file"
full=$peak
image=$((side * side * 3 / 1024))
echo "peak resident memory (/usr/bin/time -v): header only $header KiB, decoding $full KiB"
echo "image $image KiB; decoding needs $((full - header - image)) KiB beyond the image"
