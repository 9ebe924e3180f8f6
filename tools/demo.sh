#!/usr/bin/env bash
# The demo: a sample PNM to BMP through the module's writer, back to PNM through
# its reader and on to PNG, then what bmptool says about the BMPs.
# Usage: tools/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/bin/bmptool
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "\$ bmptool convert samples/gradient.ppm gradient.bmp"
"$tool" convert samples/gradient.ppm "$out/gradient.bmp"
echo "\$ bmptool convert gradient.bmp gradient-again.ppm"
"$tool" convert "$out/gradient.bmp" "$out/gradient-again.ppm"
echo "\$ bmptool convert gradient.bmp gradient.png"
"$tool" convert "$out/gradient.bmp" "$out/gradient.png"
echo "\$ bmptool info gradient.bmp"
"$tool" info "$out/gradient.bmp"
echo "\$ bmptool check samples/*.bmp"
"$tool" check samples/*.bmp
