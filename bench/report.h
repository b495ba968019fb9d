// What one run of nalvor_bench measured, as the tables a reader compares:
// under a description of the machine, a table per case with a row per size,
// our time and, side by side, each reference's time and our time over it.
#ifndef NALVOR_BENCH_REPORT_H
#define NALVOR_BENCH_REPORT_H

#include <cstdio>
#include <map>
#include <string>

namespace nvbench {

// One case at one size ("EstTimePhaseGain", "65536"); cases by name, sizes by
// value.
struct SKey {
    std::string sCase, sSize;
    bool operator<(const SKey& a_O) const {
        if (sCase != a_O.sCase)
            return sCase < a_O.sCase;
        return std::stoll(sSize) < std::stoll(a_O.sSize);
    }
};

// Seconds per call of each implementation ("nalvor" or a reference), by case
// and size.
using CTimes = std::map<SKey, std::map<std::string, double>>;

// The processor (model, logical CPUs, those this run may use, caches), the
// library's SIMD path, the compiler and the date, as markdown lines.
std::string MachineDescription();

// The machine's description, then a table per case, as markdown.
void WriteReport(const CTimes& a_Times, std::FILE* a_pOut);

} // namespace nvbench

#endif
