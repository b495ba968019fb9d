// The report of a run: see report.h. Figures belong to the machine they were
// measured on, so the report says what that machine is; the ratios, measured
// side by side in one process, are what carries over to another.
#include "report.h"

#include "bench_common.h"
#include "platform/cpu_features.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

using nvbench::SKey;

constexpr const char* kFftCases[] = {"fft_fwd", "fft_inv"};

// The cases in the order a reader goes through them, with what each measures
// and what it is compared with. A case not listed here is reported after
// these, uncaptioned.
struct SCaption {
    const char* pCase;
    const char* pText;
};
constexpr SCaption kCaptions[] = {
    {"fft_fwd", "Complex FFT of 2^k points, double precision, forward, plans reused, on 64-byte aligned buffers. "
                "References: FFTW 3 with ESTIMATE and with MEASURE plans; kissfft, whose Debian build is single "
                "precision only (half the bytes to move: a bound, not a like-for-like comparison)."},
    {"fft_inv", "The same transforms, inverse."},
    {"tone", "A tone of n samples accurate to < 1e-15 (ippsTone_Direct_64fc). Reference: cos and sin per sample."},
    {"fir24", "A 24-tap real filter on complex samples, as the interpolator runs it (split, two real convolutions, "
              "join). References: a plain C++ loop; liquid-dsp's firfilt_crcf (single precision)."},
    {"mul_64fc", "Complex product in place (ippsMul_64fc_I). Reference: a plain C++ loop."},
    {"EstTimePhaseGain", "The export, each call building and freeing all it uses (the caches kept). References: the "
                         "same algorithm on FFTW (MEASURE plans and buffers reused, the O(N) steps fused, a fast "
                         "tone, -O3 -march=native); the transforms the estimate needs, alone, on FFTW."},
    {"Estimate_ml_freq", "The export. Reference: the transforms it needs, alone, on FFTW with MEASURE plans."},
    {"Calibrate", "Two estimates on captures of two parts of n samples each. No reference."},
    {"Measure", "The same captures, with the limits checked. No reference."},
    {"ShiftTimePhaseGain", "The export. References: a bare AVX2 + FMA 24-tap filter on the same samples with no "
                           "staging, move or product (the floor of any shifter that filters every sample); "
                           "liquid-dsp's 24-tap firfilt_crcf (single precision)."},
    {"Compensate", "The export, with its padding. References as for ShiftTimePhaseGain."},
    {"GetMeasPart", "The export (a copy of the measurement part). No reference."},
    {"EstimateRefined", "The analysis library's refined estimate. Reference: the export it starts from, on the same "
                        "captures: the ratio is its cost counted in exports."},
};

bool IsFft(const std::string& a_sCase) {
    for (const char* p : kFftCases)
        if (a_sCase == p)
            return true;
    return false;
}

std::string Format(const char* a_pFormat, double a_f) {
    char s[48];
    std::snprintf(s, sizeof s, a_pFormat, a_f);
    return s;
}

// Three significant digits in the unit that fits.
std::string Duration(double a_fSeconds) {
    const char* units[] = {"ns", "µs", "ms", "s"};
    double f = a_fSeconds * 1e9;
    int i = 0;
    for (; i < 3 && f >= 1000.0; ++i)
        f /= 1000.0;
    return Format(f >= 100.0 ? "%.0f " : f >= 10.0 ? "%.1f " : "%.2f ", f) + units[i];
}

bool IsPowerOfTwo(long long a_n) { return a_n > 0 && (a_n & (a_n - 1)) == 0; }

int Log2(long long a_n) {
    int k = 0;
    while ((1LL << k) < a_n)
        ++k;
    return k;
}

std::string Grouped(long long a_n) {
    std::string s = std::to_string(a_n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

// The FFT benchmarks are sized by order, the others by samples.
long long Points(const SKey& a_Key) {
    const long long n = std::stoll(a_Key.sSize);
    return IsFft(a_Key.sCase) ? 1LL << n : n;
}

std::string SizeLabel(const SKey& a_Key) {
    const long long n = Points(a_Key);
    return IsPowerOfTwo(n) ? "2^" + std::to_string(Log2(n)) : Grouped(n);
}

// Our time per point: over n log2 n for a transform, per sample otherwise.
double NanosecondsPerPoint(const SKey& a_Key, double a_fSeconds) {
    const double n = static_cast<double>(Points(a_Key));
    return a_fSeconds * 1e9 / (IsFft(a_Key.sCase) ? n * std::log2(n) : n);
}

std::string CpuModel() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const std::size_t k = line.find(':');
            if (k != std::string::npos && k + 2 <= line.size())
                return line.substr(k + 2);
        }
    return "processor model unknown";
}

bool UnderHypervisor() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("flags", 0) == 0)
            return line.find(" hypervisor") != std::string::npos;
    return false;
}

// The CPUs this process may run on ("11", "2-3"): one when bench.sh pins it.
std::string AllowedCpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "?";
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        out += (out.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        c = last;
    }
    return out;
#else
    return "?";
#endif
}

std::string Bytes(int a_n) {
    return a_n >= (1 << 20) && a_n % (1 << 20) == 0 ? std::to_string(a_n >> 20) + " MiB"
                                                    : std::to_string(a_n >> 10) + " KiB";
}

std::string Caches() {
    std::string out;
    for (const auto& c : benchmark::CPUInfo::Get().caches) {
        if (c.type == "Instruction")
            continue;
        out += (out.empty() ? "" : ", ") + ("L" + std::to_string(c.level)) + (c.type == "Data" ? "d " : " ") +
               Bytes(c.size) + (c.num_sharing > 1 ? " (shared by " + std::to_string(c.num_sharing) + ")" : "");
    }
    return out.empty() ? "caches unknown" : out;
}

std::string Compiler() {
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "compiler unknown";
#endif
}

std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%d %H:%M UTC", &tm);
    return s;
}

void WriteCase(const std::string& a_sCase, const nvbench::CTimes& a_Times, const char* a_pCaption, std::FILE* a_pOut) {
    std::set<std::string> refs;
    for (const auto& [key, times] : a_Times)
        if (key.sCase == a_sCase)
            for (const auto& [impl, t] : times)
                if (impl != nvbench::kOurs)
                    refs.insert(impl);
    std::fprintf(a_pOut, "\n### %s\n\n", a_sCase.c_str());
    if (a_pCaption != nullptr)
        std::fprintf(a_pOut, "%s\n\n", a_pCaption);
    std::fprintf(a_pOut, "| size | nalvor | nalvor ns / %s |", IsFft(a_sCase) ? "(n log2 n)" : "sample");
    for (const std::string& r : refs)
        std::fprintf(a_pOut, " %s | nalvor / %s |", r.c_str(), r.c_str());
    std::fprintf(a_pOut, "\n|---:|---:|---:|");
    for (std::size_t i = 0; i < refs.size(); ++i)
        std::fprintf(a_pOut, "---:|---:|");
    std::fprintf(a_pOut, "\n");
    for (const auto& [key, times] : a_Times) {
        if (key.sCase != a_sCase)
            continue;
        const auto ours = times.find(nvbench::kOurs);
        const bool bOurs = ours != times.end();
        std::fprintf(a_pOut, "| %s | %s | %s |", SizeLabel(key).c_str(), bOurs ? Duration(ours->second).c_str() : "—",
                     bOurs ? Format("%.3g", NanosecondsPerPoint(key, ours->second)).c_str() : "—");
        for (const std::string& r : refs) {
            const auto it = times.find(r);
            if (it == times.end())
                std::fprintf(a_pOut, " — | — |");
            else
                std::fprintf(a_pOut, " %s | %s |", Duration(it->second).c_str(),
                             bOurs ? Format("%.2f", ours->second / it->second).c_str() : "—");
        }
        std::fprintf(a_pOut, "\n");
    }
}

} // namespace

std::string nvbench::MachineDescription() {
    const benchmark::CPUInfo& cpu = benchmark::CPUInfo::Get();
    std::string s = "- processor: " + CpuModel() + (UnderHypervisor() ? ", under a hypervisor" : "") + "; " +
                    std::to_string(std::thread::hardware_concurrency()) + " logical CPUs, this run on CPU " +
                    AllowedCpus() + "\n";
    s += "- caches: " + Caches() + "\n";
    if (cpu.scaling == benchmark::CPUInfo::ENABLED)
        s += "- CPU frequency scaling is on: times vary more between runs than their ratios\n";
    s += "- the library's SIMD path: " + std::string(nvp::SimdLevelName(nvp::ActiveSimdLevel())) + "; built with " +
         Compiler() + "\n";
    s += "- date: " + UtcNow() + "\n";
    return s;
}

void nvbench::WriteReport(const CTimes& a_Times, std::FILE* a_pOut) {
    std::fprintf(a_pOut, "## The library's primitives and exports beside references (nalvor_bench)\n\n%s",
                 MachineDescription().c_str());
    std::fprintf(a_pOut, "\nTimes per call; nalvor / reference is our time over the reference's, measured in the "
                         "same process (below 1: ours is faster).\n");
    std::set<std::string> done;
    for (const SCaption& c : kCaptions) {
        done.insert(c.pCase);
        if (a_Times.lower_bound(SKey{c.pCase, "0"}) != a_Times.end() &&
            a_Times.lower_bound(SKey{c.pCase, "0"})->first.sCase == c.pCase)
            WriteCase(c.pCase, a_Times, c.pText, a_pOut);
    }
    for (const auto& [key, times] : a_Times)
        if (done.insert(key.sCase).second)
            WriteCase(key.sCase, a_Times, nullptr, a_pOut);
}
