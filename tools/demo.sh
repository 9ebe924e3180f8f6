#!/usr/bin/env bash
# The demo: a sample PNM to BMP through the module's writer, back to PNM through
# its reader and on to PNG, then what bmptool says about the BMPs. The outputs
# stay in BUILD_DIR/demo, to be opened afterwards; each run starts it afresh.
# Usage: tools/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/bin/bmptool
out=$build/demo
rm -rf "$out"
mkdir -p "$out"

# Each command is shown as it is run, from the top of the source tree.
run() {
  echo "\$ $*"
  "$@"
}

run "$tool" convert samples/gradient.ppm "$out/gradient.bmp"
run "$tool" convert "$out/gradient.bmp" "$out/gradient-again.ppm"
run "$tool" convert "$out/gradient.bmp" "$out/gradient.png"
run "$tool" info "$out/gradient.bmp"
run "$tool" check samples/*.bmp
echo
echo "The demo's outputs are in $out/:"
(cd "$out" && ls)
