#!/bin/sh
# The README's two commands on a Debian machine that has nothing but sh, make
# included: installs what the target needs and the machine lacks (as root, or
# through sudo), then runs make with the same words.
# Usage: sh make.sh TARGET... [VARIABLE=VALUE...]   (sh make.sh test JOBS=6)
set -eu
cd "$(dirname "$0")"

# The packages for the target named, as tools/install-deps.sh groups them; the
# Makefile's targets ask it again for their own, which then finds them present.
level=test
for word in "$@"; do
  case $word in
    demo|tool|install) level=tool ;;
    bench) level=bench ;;
    fuzz) level=ci ;;
  esac
done
sh tools/install-deps.sh "$level"
exec make "$@"
