// Runs the benchmarks, then prints our time over each reference's time for
// every case and size, and writes that table as markdown when --markdown=FILE
// is given.
#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

struct SKey {
    std::string sCase, sSize;
    // Cases by name, sizes by value.
    bool operator<(const SKey& a_O) const {
        if (sCase != a_O.sCase)
            return sCase < a_O.sCase;
        return std::stoll(sSize) < std::stoll(a_O.sSize);
    }
};

// Keeps the real time of each run (the median when repetitions are asked for).
class CRecorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& a_Runs) override {
        ConsoleReporter::ReportRuns(a_Runs);
        for (const Run& r : a_Runs) {
            if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median"))
                continue;
            std::string sName = r.run_name.str();
            const std::size_t nA = sName.find('/'), nB = sName.rfind('/');
            if (nA == std::string::npos || nA == nB)
                continue;
            const SKey key{sName.substr(0, nA), sName.substr(nB + 1)};
            m_Times[key][sName.substr(nA + 1, nB - nA - 1)] =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    std::map<SKey, std::map<std::string, double>> m_Times; // seconds
};

std::string Seconds(double a_f) {
    char s[32];
    if (a_f < 1e-3)
        std::snprintf(s, sizeof s, "%.2f us", a_f * 1e6);
    else
        std::snprintf(s, sizeof s, "%.2f ms", a_f * 1e3);
    return s;
}

void PrintRatios(const CRecorder& a_Rec, std::FILE* a_pMd) {
    std::printf("\nours / reference (below 1: ours is faster)\n");
    if (a_pMd != nullptr)
        std::fprintf(a_pMd, "| case | size | nalvor | reference | reference time | nalvor / reference |\n"
                            "|---|---:|---:|---|---:|---:|\n");
    for (const auto& [key, times] : a_Rec.m_Times) {
        const auto ours = times.find(nvbench::kOurs);
        if (ours == times.end())
            continue;
        if (times.size() == 1 && a_pMd != nullptr)
            std::fprintf(a_pMd, "| %s | %s | %s | | | |\n", key.sCase.c_str(), key.sSize.c_str(),
                         Seconds(ours->second).c_str());
        for (const auto& [sImpl, fTime] : times) {
            if (sImpl == nvbench::kOurs)
                continue;
            const double fRatio = ours->second / fTime;
            std::printf("%-24s %8s  vs %-16s %6.2f\n", key.sCase.c_str(), key.sSize.c_str(), sImpl.c_str(), fRatio);
            if (a_pMd != nullptr)
                std::fprintf(a_pMd, "| %s | %s | %s | %s | %s | %.2f |\n", key.sCase.c_str(), key.sSize.c_str(),
                             Seconds(ours->second).c_str(), sImpl.c_str(), Seconds(fTime).c_str(), fRatio);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* pMarkdown = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--markdown=", 11) == 0) {
            pMarkdown = argv[i] + 11;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    nvbench::RegisterFftBenchmarks();
    nvbench::RegisterPrimitiveBenchmarks();
    nvbench::RegisterExportBenchmarks();
    nvbench::RegisterRefinedBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CRecorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    std::FILE* pMd = pMarkdown != nullptr ? std::fopen(pMarkdown, "w") : nullptr;
    PrintRatios(rec, pMd);
    if (pMd != nullptr)
        std::fclose(pMd);
    benchmark::Shutdown();
    return 0;
}
