#!/bin/sh
# Peak resident memory and time of bmptool on "bombs", files of a few bytes that
# declare a huge image:
#  - a 1080-byte RLE8 file that declares 16000 x 16000 pixels (header, 256-colour
#    palette with a blue entry, so an RGB page, one end-of-bitmap code), above the default pixel budget of 2^27, so
#    refused before its memory is taken; with --max-pixels 0 it is decoded in full;
#  - a 65-byte interlaced RGB PNG of 16000 x 16000 whose IDAT holds an empty zlib
#    stream, refused from its chunk lengths whatever the budget.
# Usage: rlebomb.sh PATH-TO-bmptool [bmptool options...]
set -eu
tool=${1:?usage: rlebomb.sh PATH-TO-bmptool [options...]}
shift
dir=$(mktemp -d /tmp/bmp_rlebomb.XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
{
    printf 'BM\070\004\000\000\000\000\000\000\066\004\000\000'
    printf '\050\000\000\000\200\076\000\000\200\076\000\000\001\000\010\000'
    printf '\001\000\000\000\002\000\000\000\000\000\000\000\000\000\000\000'
    printf '\000\001\000\000\000\000\000\000'
    printf '\377\000\000\000'
    head -c 1020 /dev/zero
    printf '\000\001'
} >"$dir/bomb.bmp"
{
    printf '\211PNG\015\012\032\012\000\000\000\015IHDR\000\000\076\200\000\000\076\200'
    printf '\010\002\000\000\001\271\033\170\037\000\000\000\010IDAT\170\234\003\000'
    printf '\000\000\000\001\110\006\211\322\000\000\000\000IEND\256\102\140\202'
} >"$dir/bomb.png"
measure() {
    # $1: what the file is; the rest: the bmptool command line.
    what=$1
    shift
    /usr/bin/time -v -o "$dir/time.txt" "$tool" "$@" >"$dir/said.txt" 2>&1 || true
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt")
    said=$(grep -o '\[[A-Z_]*\]' "$dir/said.txt" | head -n 1 || true)
    echo "bmptool $*: $what: peak $peak KiB, $wall ${said:-(no error)}"
}
for command in check convert; do
    out=
    [ "$command" = convert ] && out=$dir/out.bmp
    measure "$(wc -c <"$dir/bomb.bmp")-byte RLE8 file of 16000 x 16000" "$@" "$command" "$dir/bomb.bmp" $out
done
measure "$(wc -c <"$dir/bomb.png")-byte interlaced PNG of 16000 x 16000" "$@" convert "$dir/bomb.png" "$dir/out.ppm"
