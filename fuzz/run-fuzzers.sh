#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a given time, one after the other.
# New inputs go to BUILD/fuzz-work/TARGET (kept between runs), the seeds are read
# from BUILD/fuzz-corpus/KIND, findings are written to BUILD/fuzz-artifacts/.
# Exits non-zero as soon as a target reports a finding (its log: BUILD/fuzz-work/TARGET.log).
#
# Usage: fuzz/run-fuzzers.sh BUILD SECONDS [TARGET...]
set -euo pipefail

build=${1:?usage: run-fuzzers.sh BUILD SECONDS [TARGET...]}
seconds=${2:?usage: run-fuzzers.sh BUILD SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_file fuzz_dib fuzz_writer fuzz_metadata fuzz_pnm fuzz_png)

mkdir -p "$build/fuzz-artifacts"
for target in "${targets[@]}"; do
  kind=${target#fuzz_}
  work="$build/fuzz-work/$target"
  mkdir -p "$work"
  echo "== $target for $seconds s"
  log="$build/fuzz-work/$target.log"
  status=0
  # rss limit: the targets decode pages of at most 4 Mpixels (the PNM and PNG
  # targets 1 Mpixel), far below it.
  "$build/bin/$target" "$work" "$build/fuzz-corpus/$kind" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ $status -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "$target: finding (exit $status); see $log and $build/fuzz-artifacts" >&2
    exit 1
  fi
done
