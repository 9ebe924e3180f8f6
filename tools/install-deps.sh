#!/bin/sh
# Installs the system packages that a build needs and this machine lacks.
# Usage: tools/install-deps.sh tool|test|bench|ci
#   tool  bmptool and the module: make, CMake >= 3.20, g++, libpng
#   test  the test suite too: GoogleTest, and groff to check the manual page
#   bench the benchmarks: Google Benchmark, /usr/bin/time (peak memory), and the
#         programs that bmptool's conversions are timed against: netpbm, Pillow
#   ci    what .ci/run adds: Google Benchmark, clang and its fuzzer runtime, valgrind,
#         clang-format
# On Debian and Ubuntu it installs what is missing with apt-get (through sudo when
# not root) and says what it installs; elsewhere, or without the rights, it names
# the packages to install and stops.
set -eu

level=${1:-test}
case $level in
  tool|test|bench|ci) ;;
  *) echo "usage: $0 tool|test|bench|ci" >&2; exit 2 ;;
esac

missing=""
need() { missing="$missing $1"; }
have_header() {
  for dir in /usr/include /usr/local/include; do
    [ -f "$dir/$1" ] && return 0
  done
  return 1
}

command -v make >/dev/null 2>&1 || need make
command -v g++ >/dev/null 2>&1 || need g++
if command -v cmake >/dev/null 2>&1; then
  version=$(cmake --version | sed -n 's/^cmake version \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  # shellcheck disable=SC2086  # major and minor as two words
  set -- $version
  if [ "${1:-0}" -lt 3 ] || { [ "${1:-0}" -eq 3 ] && [ "${2:-0}" -lt 20 ]; }; then
    echo "install-deps: CMake ${1:-?}.${2:-?} is too old; the build needs 3.20 or newer" >&2
    exit 1
  fi
else
  need cmake
fi
have_header png.h || need libpng-dev
if [ "$level" != tool ]; then
  have_header gtest/gtest.h || need libgtest-dev
  command -v groff >/dev/null 2>&1 || need groff-base
fi
if [ "$level" = bench ]; then
  have_header benchmark/benchmark.h || need libbenchmark-dev
  command -v bmptopnm >/dev/null 2>&1 || need netpbm
  /usr/bin/python3 -c 'import PIL' >/dev/null 2>&1 || need python3-pil
  [ -x /usr/bin/time ] || need time
fi
if [ "$level" = ci ]; then
  have_header benchmark/benchmark.h || need libbenchmark-dev
  command -v clang++ >/dev/null 2>&1 || need clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need libclang-rt-dev
  command -v valgrind >/dev/null 2>&1 || need valgrind
  command -v clang-format >/dev/null 2>&1 || need clang-format
fi

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  sudo="none"
fi
if ! command -v apt-get >/dev/null 2>&1 || [ "$sudo" = none ]; then
  echo "install-deps: missing packages (Debian names):$missing" >&2
  echo "install-deps: install them with your system's package manager, then run this again" >&2
  exit 1
fi

echo "install-deps: installing:$missing"
# shellcheck disable=SC2086  # one word per package
if ! { $sudo apt-get update -q && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing; }; then
  echo "install-deps: could not install:$missing; install them, then run this again" >&2
  exit 1
fi
