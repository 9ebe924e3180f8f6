// The failure points of a write: the write is run against a CFailingFile whose 1st,
// 2nd, ... Write fails, up to the first run that gets through. Tests assert the
// bytes a write leaves and where it may fail, not how many Write calls it makes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "support/writingsupport.h"

namespace TestSupport {

// Runs `write` on a fresh CFailingFile named "full.bmp" with its Nth Write failing,
// for N = 1, 2, ... until a run gets through, and expects:
// - every failed run to raise "ERR_FILE_WRITE" with the file's name and "disk full",
//   and to give back every memory block;
// - every failed run to leave on file only bytes of `expected`, or the bytes that
//   were there before (`before`, put there by `write` through Inner(), which counts
//   no writes; zeros beyond it), and never less than the run before it;
// - the first run to fail (the write writes something), and the run that gets
//   through to have made fewer writes than its failing number (no failure
//   swallowed) and to leave exactly `expected`.
void ExpectWriteFailurePoints(const std::function<void(CFailingFile&)>& write, const std::vector<uint8_t>& expected,
                              const std::vector<uint8_t>& before = {});

}  // namespace TestSupport
