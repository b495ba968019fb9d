// Runs the benchmarks, then prints the report (report.h): the machine, and
// for every case and size our time beside each reference's and our time over
// it; --markdown=FILE writes the same report to FILE.
#include "bench_common.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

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
            const nvbench::SKey key{sName.substr(0, nA), sName.substr(nB + 1)};
            m_Times[key][sName.substr(nA + 1, nB - nA - 1)] =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    nvbench::CTimes m_Times; // seconds
};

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
    std::printf("\n");
    nvbench::WriteReport(rec.m_Times, stdout);
    if (pMarkdown != nullptr) {
        std::FILE* pMd = std::fopen(pMarkdown, "w");
        if (pMd == nullptr) {
            std::fprintf(stderr, "nalvor_bench: cannot write %s\n", pMarkdown);
            return 1;
        }
        nvbench::WriteReport(rec.m_Times, pMd);
        std::fclose(pMd);
    }
    benchmark::Shutdown();
    return 0;
}
