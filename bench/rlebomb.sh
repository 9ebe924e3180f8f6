#!/bin/sh
# Peak resident memory and time of bmptool on a run-length "bomb": a 1080-byte
# RLE8 file that declares 32000 x 32000 pixels (header, 256-colour palette, one
# end-of-bitmap code). With the default pixel budget the image is refused before
# its memory is taken; with --max-pixels 0 it would be decoded in full.
# Usage: rlebomb.sh PATH-TO-bmptool [bmptool options...]
set -eu
tool=${1:?usage: rlebomb.sh PATH-TO-bmptool [options...]}
shift
dir=$(mktemp -d /tmp/bmp_rlebomb.XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
file=$dir/bomb.bmp
{
    printf 'BM\070\004\000\000\000\000\000\000\066\004\000\000'
    printf '\050\000\000\000\000\175\000\000\000\175\000\000\001\000\010\000'
    printf '\001\000\000\000\002\000\000\000\000\000\000\000\000\000\000\000'
    printf '\000\001\000\000\000\000\000\000'
    head -c 1024 /dev/zero
    printf '\000\001'
} >"$file"
for command in check convert; do
    out=
    [ "$command" = convert ] && out=$dir/out.bmp
    /usr/bin/time -v -o "$dir/time.txt" "$tool" "$@" "$command" "$file" $out >/dev/null 2>&1 || true
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt")
    echo "bmptool $* $command of a $(wc -c <"$file")-byte RLE file of 32000 x 32000: peak $peak KiB, $wall"
done
