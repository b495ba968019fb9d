// Whether the suite runs under an emulator (NALVOR_TEST_EMULATED set, as
// scripts/test-aarch64.sh does under qemu-user), where the few tests with
// the largest sizes take minutes: they then check smaller sizes, or fewer
// bins, with the same checks and tolerances.
#ifndef NALVOR_TESTS_EMULATION_H
#define NALVOR_TESTS_EMULATION_H

#include <cstdlib>

namespace nvtest {

inline bool Emulated() { return std::getenv("NALVOR_TEST_EMULATED") != nullptr; }

} // namespace nvtest

#endif
