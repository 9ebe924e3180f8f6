#!/usr/bin/env bash
# Writes the sample images of samples/: one PNM of each kind (plain forms, so they
# stay readable text), and their BMP forms made by bmptool through the module.
# Usage: tools/make-samples.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/bin/bmptool

# 48x32 colour gradient: red grows to the right, green downwards, blue across.
awk 'BEGIN { w = 48; h = 32; print "P3"; print "# colour gradient"; print w, h; print 255;
  for (y = 0; y < h; y++) { line = "";
    for (x = 0; x < w; x++) line = line sprintf("%d %d %d ", int(x * 255 / (w - 1)), int(y * 255 / (h - 1)), int((x + y) * 255 / (w + h - 2)));
    print line } }' > samples/gradient.ppm

# 64x16 gray ramp, dark on the left.
awk 'BEGIN { w = 64; h = 16; print "P2"; print "# gray ramp"; print w, h; print 255;
  for (y = 0; y < h; y++) { line = "";
    for (x = 0; x < w; x++) line = line sprintf("%d ", int(x * 255 / (w - 1)));
    print line } }' > samples/ramp.pgm

# 40x40 black-and-white checker board of 8-pixel squares with a frame.
awk 'BEGIN { w = 40; h = 40; print "P1"; print "# checker board"; print w, h;
  for (y = 0; y < h; y++) { line = "";
    for (x = 0; x < w; x++) line = line ((x == 0 || y == 0 || x == w - 1 || y == h - 1 || (int(x / 8) + int(y / 8)) % 2) ? "1" : "0");
    print line } }' > samples/checker.pbm

for name in gradient.ppm ramp.pgm checker.pbm; do
  "$tool" convert "samples/$name" "samples/${name%.*}.bmp"
done
