// nalvorsim: a simulated coherent multi-channel receiver as a SoapySDR
// module, for tests and for trying nalvor live without hardware. Built with
// the project, never installed; load it with SOAPY_SDR_PLUGIN_PATH set to its
// folder and open it with driver=nalvorsim. Everything is set by the device
// arguments (see docs/live.md):
//
//   channels=N            coherent channels (default 2)
//   delays=D0:D1:...      delay of each channel, samples (fractional); lists
//                         are colon-separated, commas separating the arguments
//   phases=P0:P1:...      phase of each channel, rad
//   gains=G0:G1:...       linear gain of each channel
//   snr=DB                signal-to-noise ratio of each channel (default 30)
//   drift=R0:R1:...       phase drift of each channel, rad/s
//   delay_drift=R0:R1:... delay drift of each channel, samples/s
//   states=Q              every setFrequency puts the channel's LO in one of Q
//                         phase states, k/Q of a turn, k drawn at random (0: none)
//   jump_at=S             at sample S every LO takes a new state by itself
//   settle=S              samples after a setFrequency that are not settled
//                         (sensor lo_locked reads false until they are out)
//   overflow_every=S      lose overflow_lost samples (default 1000) every S
//   overflow_silent=1     ... without an overflow code: only the timestamps jump
//   pace=1                deliver samples no faster than the sample rate, and
//                         overflow like hardware when the reader falls behind
//                         by more than buffer=S seconds (default 0.25)
//   seed=N, period=S (power of two), bandwidth=F, serial=TEXT
//   log=PATH              append what was planted (states, overflows) as JSON lines
#include "sim_signal.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>
#include <SoapySDR/Time.hpp>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nalvor_sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kDriver = "nalvorsim";
constexpr std::size_t kMtu = 8192;

std::string ArgOr(const SoapySDR::Kwargs& a_Args, const char* a_Key, const std::string& a_Default) {
    const auto it = a_Args.find(a_Key);
    return it == a_Args.end() ? a_Default : it->second;
}

double NumberOf(const std::string& a_Text, const char* a_Key) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(a_Text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != a_Text.size() || !std::isfinite(v))
        throw std::invalid_argument(std::string("nalvorsim: ") + a_Key + " must be a number, not '" + a_Text + "'");
    return v;
}

double Number(const SoapySDR::Kwargs& a_Args, const char* a_Key, double a_fDefault) {
    const auto it = a_Args.find(a_Key);
    return it == a_Args.end() ? a_fDefault : NumberOf(it->second, a_Key);
}

// A colon-separated list of a_nCount numbers (a single one stands for all).
std::vector<double> List(const SoapySDR::Kwargs& a_Args, const char* a_Key, std::size_t a_nCount, double a_fDefault) {
    std::vector<double> values;
    const auto it = a_Args.find(a_Key);
    if (it == a_Args.end())
        return std::vector<double>(a_nCount, a_fDefault);
    std::stringstream in(it->second);
    for (std::string item; std::getline(in, item, ':');)
        values.push_back(NumberOf(item, a_Key));
    if (values.size() == 1)
        values.resize(a_nCount, values.front());
    if (values.size() != a_nCount)
        throw std::invalid_argument(std::string("nalvorsim: ") + a_Key + " needs " + std::to_string(a_nCount) +
                                    " values, one per channel");
    return values;
}

struct CSettings {
    std::size_t m_nChannels = 2;
    std::vector<double> m_Phases, m_Gains, m_Drift, m_DelayDrift;
    int m_nStates = 4;
    std::uint64_t m_nSettle = 0, m_nOverflowEvery = 0, m_nOverflowLost = 1000, m_nJumpAt = 0;
    bool m_bOverflowSilent = false, m_bPace = false;
    double m_fBufferSeconds = 0.25;
    std::uint64_t m_nSeed = 1;
    std::string m_Serial, m_Log;
    CSignalPlan m_Signal;
};

std::uint64_t Count(const SoapySDR::Kwargs& a_Args, const char* a_Key, double a_fDefault) {
    const double v = Number(a_Args, a_Key, a_fDefault);
    if (v < 0 || v > 1e18 || v != std::floor(v))
        throw std::invalid_argument(std::string("nalvorsim: ") + a_Key + " must be a whole number >= 0");
    return static_cast<std::uint64_t>(v);
}

CSettings SettingsOf(const SoapySDR::Kwargs& a_Args) {
    CSettings s;
    const std::uint64_t channels = Count(a_Args, "channels", 2);
    if (channels < 1 || channels > 64)
        throw std::invalid_argument("nalvorsim: channels must be 1 to 64");
    s.m_nChannels = static_cast<std::size_t>(channels);
    s.m_Signal.m_Delays = List(a_Args, "delays", s.m_nChannels, 0.0);
    s.m_Phases = List(a_Args, "phases", s.m_nChannels, 0.0);
    s.m_Gains = List(a_Args, "gains", s.m_nChannels, 1.0);
    s.m_Drift = List(a_Args, "drift", s.m_nChannels, 0.0);
    s.m_DelayDrift = List(a_Args, "delay_drift", s.m_nChannels, 0.0);
    const double snr = Number(a_Args, "snr", 30.0);
    // The same SNR on every channel: the noise scales with the channel's gain.
    for (double g : s.m_Gains)
        s.m_Signal.m_NoisePower.push_back(g * g * std::pow(10.0, -snr / 10.0));
    s.m_nStates = static_cast<int>(Count(a_Args, "states", 4));
    s.m_nSettle = Count(a_Args, "settle", 0);
    s.m_nJumpAt = Count(a_Args, "jump_at", 0);
    s.m_nOverflowEvery = Count(a_Args, "overflow_every", 0);
    s.m_nOverflowLost = Count(a_Args, "overflow_lost", 1000);
    s.m_bOverflowSilent = Count(a_Args, "overflow_silent", 0) != 0;
    s.m_bPace = Count(a_Args, "pace", 0) != 0;
    s.m_fBufferSeconds = Number(a_Args, "buffer", 0.25);
    if (!(s.m_fBufferSeconds > 0))
        throw std::invalid_argument("nalvorsim: buffer must be positive");
    s.m_nSeed = Count(a_Args, "seed", 1);
    s.m_Signal.m_nSeed = s.m_nSeed;
    s.m_Signal.m_nPeriod = static_cast<std::size_t>(Count(a_Args, "period", 1 << 18));
    s.m_Signal.m_fBandwidth = Number(a_Args, "bandwidth", 0.8);
    s.m_Serial = ArgOr(a_Args, "serial", "sim0");
    s.m_Log = ArgOr(a_Args, "log", "");
    for (double g : s.m_Gains)
        if (!(g > 0))
            throw std::invalid_argument("nalvorsim: gains must be positive");
    return s;
}

class CSimDevice : public SoapySDR::Device {
public:
    explicit CSimDevice(const SoapySDR::Kwargs& a_Args)
        : m_S(SettingsOf(a_Args)), m_Tables(m_S.m_Signal), m_Random(m_S.m_nSeed ^ 0x5eed5eedULL),
          m_States(m_S.m_nChannels, 0), m_Freq(m_S.m_nChannels, 0.0), m_Gain(m_S.m_nChannels, 0.0),
          m_Delayed(m_S.m_nChannels) {
        if (m_S.m_nSettle > 0 && m_S.m_nOverflowEvery > 0 && m_S.m_nOverflowEvery <= m_S.m_nSettle)
            throw std::invalid_argument("nalvorsim: overflow_every must exceed settle");
    }

    std::string getDriverKey() const override { return kDriver; }
    std::string getHardwareKey() const override { return std::string(kDriver) + ":" + m_S.m_Serial; }
    SoapySDR::Kwargs getHardwareInfo() const override {
        return {{"serial", m_S.m_Serial}, {"channels", std::to_string(m_S.m_nChannels)}};
    }
    size_t getNumChannels(const int a_nDir) const override { return a_nDir == SOAPY_SDR_RX ? m_S.m_nChannels : 0; }
    bool getFullDuplex(const int, const size_t) const override { return false; }

    std::vector<std::string> getStreamFormats(const int, const size_t) const override { return {SOAPY_SDR_CF32}; }
    std::string getNativeStreamFormat(const int, const size_t, double& a_fFullScale) const override {
        a_fFullScale = 1.0;
        return SOAPY_SDR_CF32;
    }

    SoapySDR::Stream* setupStream(const int a_nDir, const std::string& a_Format, const std::vector<size_t>& a_Channels,
                                  const SoapySDR::Kwargs&) override {
        if (a_nDir != SOAPY_SDR_RX)
            throw std::runtime_error("nalvorsim: receive only");
        if (a_Format != SOAPY_SDR_CF32)
            throw std::runtime_error("nalvorsim: stream format must be CF32, not " + a_Format);
        if (m_bStreamOpen)
            throw std::runtime_error("nalvorsim: one stream at a time");
        m_StreamChannels = a_Channels.empty() ? std::vector<size_t>{0} : a_Channels;
        for (size_t c : m_StreamChannels)
            if (c >= m_S.m_nChannels)
                throw std::runtime_error("nalvorsim: no channel " + std::to_string(c));
        m_bStreamOpen = true;
        return reinterpret_cast<SoapySDR::Stream*>(this);
    }
    void closeStream(SoapySDR::Stream*) override { m_bStreamOpen = m_bActive = false; }
    size_t getStreamMTU(SoapySDR::Stream*) const override { return kMtu; }
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
        m_bActive = true;
        m_Start = std::chrono::steady_clock::now();
        m_nDelivered = m_nNext;
        return 0;
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override {
        m_bActive = false;
        return 0;
    }

    int readStream(SoapySDR::Stream*, void* const* a_ppBuffs, const size_t a_nElems, int& a_nFlags,
                   long long& a_nTimeNs, const long a_nTimeoutUs) override {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        a_nFlags = 0;
        if (!m_bActive)
            return SOAPY_SDR_STREAM_ERROR;
        std::size_t n = std::min(a_nElems, kMtu);
        if (m_S.m_bPace) {
            const long long ready = Paced(a_nTimeoutUs);
            if (ready < 0)
                return SOAPY_SDR_OVERFLOW;
            if (ready == 0)
                return SOAPY_SDR_TIMEOUT;
            n = std::min<std::size_t>(n, static_cast<std::size_t>(ready));
        }
        n = std::min<std::uint64_t>(n, PlantOverflow());
        n = std::min<std::uint64_t>(n, PlantJump());
        if (n == 0)
            return m_S.m_bOverflowSilent ? 0 : SOAPY_SDR_OVERFLOW;
        Produce(a_ppBuffs, n);
        a_nFlags = SOAPY_SDR_HAS_TIME;
        a_nTimeNs = SoapySDR::ticksToTimeNs(static_cast<long long>(m_nNext), m_fRate);
        m_nNext += n;
        return static_cast<int>(n);
    }

    void setFrequency(const int, const size_t a_nChannel, const double a_fFreq, const SoapySDR::Kwargs&) override {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        RequireChannel(a_nChannel);
        m_Freq[a_nChannel] = a_fFreq;
        if (m_S.m_nStates > 0)
            m_States[a_nChannel] = std::uniform_int_distribution<int>(0, m_S.m_nStates - 1)(m_Random);
        m_nSettledFrom = m_nNext + m_S.m_nSettle;
        Log("{\"event\":\"set_frequency\",\"channel\":" + std::to_string(a_nChannel) +
            ",\"frequency\":" + Text(a_fFreq) + ",\"state\":" + std::to_string(m_States[a_nChannel]) +
            ",\"states\":" + std::to_string(m_S.m_nStates) + ",\"sample\":" + std::to_string(m_nNext) + "}");
    }
    double getFrequency(const int, const size_t a_nChannel) const override {
        RequireChannel(a_nChannel);
        return m_Freq[a_nChannel];
    }
    SoapySDR::RangeList getFrequencyRange(const int, const size_t) const override { return {{0.0, 1e12}}; }
    void setSampleRate(const int, const size_t, const double a_fRate) override {
        if (!(a_fRate > 0))
            throw std::invalid_argument("nalvorsim: sample rate must be positive");
        m_fRate = a_fRate;
    }
    double getSampleRate(const int, const size_t) const override { return m_fRate; }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override { return {{1.0, 1e9}}; }
    void setGain(const int, const size_t a_nChannel, const double a_fGain) override {
        RequireChannel(a_nChannel);
        m_Gain[a_nChannel] = a_fGain;
    }
    double getGain(const int, const size_t a_nChannel) const override {
        RequireChannel(a_nChannel);
        return m_Gain[a_nChannel];
    }
    SoapySDR::Range getGainRange(const int, const size_t) const override { return {0.0, 60.0}; }

    bool hasHardwareTime(const std::string&) const override { return true; }
    long long getHardwareTime(const std::string&) const override {
        return SoapySDR::ticksToTimeNs(static_cast<long long>(m_nNext), m_fRate);
    }
    std::vector<std::string> listSensors() const override { return {"lo_locked"}; }
    std::string readSensor(const std::string& a_Key) const override {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (a_Key != "lo_locked")
            throw std::runtime_error("nalvorsim: no sensor " + a_Key);
        return m_nNext >= m_nSettledFrom ? "true" : "false";
    }

private:
    void RequireChannel(size_t a_nChannel) const {
        if (a_nChannel >= m_S.m_nChannels)
            throw std::out_of_range("nalvorsim: no channel " + std::to_string(a_nChannel));
    }

    static std::string Text(double a_f) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", a_f);
        return text;
    }

    void Log(const std::string& a_Line) const {
        if (m_S.m_Log.empty())
            return;
        if (FILE* f = std::fopen(m_S.m_Log.c_str(), "a")) {
            std::fprintf(f, "%s\n", a_Line.c_str());
            std::fclose(f);
        }
    }

    // Samples the reader may take now (waiting up to the timeout), or -1 when
    // it fell so far behind that the buffer overflowed: the oldest are lost.
    long long Paced(long a_nTimeoutUs) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(a_nTimeoutUs);
        for (;;) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
            const auto arrived = static_cast<long long>(elapsed * m_fRate) + static_cast<long long>(m_nDelivered);
            const long long ready = arrived - static_cast<long long>(m_nNext);
            const auto buffer = static_cast<long long>(m_S.m_fBufferSeconds * m_fRate) + 1;
            if (ready > buffer) {
                const auto lost = static_cast<std::uint64_t>(ready - buffer / 2);
                Log("{\"event\":\"overflow\",\"sample\":" + std::to_string(m_nNext) +
                    ",\"lost\":" + std::to_string(lost) + ",\"paced\":true}");
                m_nNext += lost;
                return -1;
            }
            if (ready > 0)
                return ready;
            if (std::chrono::steady_clock::now() >= limit)
                return 0;
            const double wait = std::min(1e-3, 256.0 / m_fRate);
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }

    // Samples up to the planted spontaneous jump; at it, every channel's LO
    // takes a new phase state, as after a setFrequency but without one.
    std::uint64_t PlantJump() {
        if (m_S.m_nJumpAt == 0 || m_nNext > m_S.m_nJumpAt || m_S.m_nStates == 0)
            return UINT64_MAX;
        if (m_nNext < m_S.m_nJumpAt)
            return m_S.m_nJumpAt - m_nNext;
        for (std::size_t c = 0; c < m_S.m_nChannels; ++c) {
            m_States[c] = std::uniform_int_distribution<int>(0, m_S.m_nStates - 1)(m_Random);
            Log("{\"event\":\"jump\",\"channel\":" + std::to_string(c) + ",\"state\":" + std::to_string(m_States[c]) +
                ",\"states\":" + std::to_string(m_S.m_nStates) + ",\"sample\":" + std::to_string(m_nNext) + "}");
        }
        m_S.m_nJumpAt = 0;
        return UINT64_MAX;
    }

    // Samples up to the next planted overflow; at it, loses its samples and
    // returns 0 (the next read reports the overflow when not silent).
    std::uint64_t PlantOverflow() {
        if (m_S.m_nOverflowEvery == 0)
            return UINT64_MAX;
        const std::uint64_t next = (m_nNext / m_S.m_nOverflowEvery + 1) * m_S.m_nOverflowEvery;
        if (m_nNext > 0 && m_nNext % m_S.m_nOverflowEvery == 0 && m_nLastPlanted != m_nNext) {
            Log("{\"event\":\"overflow\",\"sample\":" + std::to_string(m_nNext) +
                ",\"lost\":" + std::to_string(m_S.m_nOverflowLost) + "}");
            m_nNext += m_S.m_nOverflowLost;
            m_nLastPlanted = m_nNext;
            return 0;
        }
        return next - m_nNext;
    }

    void Produce(void* const* a_ppBuffs, std::size_t a_n) {
        const double t = static_cast<double>(m_nNext) / m_fRate;
        for (std::size_t i = 0; i < m_StreamChannels.size(); ++i) {
            const std::size_t c = m_StreamChannels[i];
            const double phase = m_S.m_Phases[c] + m_S.m_Drift[c] * t +
                                 (m_S.m_nStates > 0 ? 2 * kPi * m_States[c] / m_S.m_nStates : 0.0);
            const auto rot = static_cast<std::complex<float>>(std::polar(m_S.m_Gains[c], phase));
            const std::vector<std::complex<float>>& sig = m_Tables.Signal(c);
            const std::vector<std::complex<float>>& noise = m_Tables.Noise(c);
            auto* out = static_cast<std::complex<float>*>(a_ppBuffs[i]);
            const std::size_t mask = m_Tables.Period() - 1;
            std::size_t k = static_cast<std::size_t>(m_nNext % noise.size());
            // A drifting phase moves sample by sample, not from read to read.
            const std::complex<double> step = std::polar(1.0, m_S.m_Drift[c] / m_fRate);
            std::complex<double> turn = 1.0;
            for (std::size_t m = 0; m < a_n; ++m) {
                const std::complex<float> r = m_S.m_Drift[c] != 0 ? rot * static_cast<std::complex<float>>(turn) : rot;
                const std::uint64_t n = m_nNext + m;
                const std::complex<float> x =
                    m_S.m_DelayDrift[c] != 0
                        ? m_Delayed[c].At(sig, n, m_S.m_DelayDrift[c] * static_cast<double>(n) / m_fRate)
                        : sig[static_cast<std::size_t>(n) & mask];
                out[m] = r * x + noise[k];
                k = k + 1 == noise.size() ? 0 : k + 1;
                turn *= step;
            }
            Unsettle(out, a_n, c);
        }
    }

    // Samples before the LO settled wander in phase: estimating them is wrong.
    void Unsettle(std::complex<float>* a_pOut, std::size_t a_n, std::size_t a_nChannel) const {
        for (std::size_t m = 0; m < a_n && m_nNext + m < m_nSettledFrom; ++m) {
            const double wander = 0.37 * static_cast<double>(m_nNext + m) * static_cast<double>(a_nChannel + 1);
            a_pOut[m] *= static_cast<std::complex<float>>(std::polar(1.0, wander));
        }
    }

    CSettings m_S;
    CSignalTables m_Tables;
    mutable std::mutex m_Mutex;
    std::mt19937_64 m_Random;
    std::vector<int> m_States;
    std::vector<double> m_Freq, m_Gain;
    std::vector<CDrifting> m_Delayed; // channels whose delay drifts
    std::vector<size_t> m_StreamChannels;
    double m_fRate = 1e6;
    bool m_bStreamOpen = false, m_bActive = false;
    std::uint64_t m_nNext = 0, m_nSettledFrom = 0, m_nLastPlanted = UINT64_MAX, m_nDelivered = 0;
    std::chrono::steady_clock::time_point m_Start;
};

SoapySDR::KwargsList FindSim(const SoapySDR::Kwargs& a_Args) {
    const auto it = a_Args.find("driver");
    if (it == a_Args.end() || it->second != kDriver)
        return {};
    SoapySDR::Kwargs found = a_Args;
    found["label"] = "nalvor simulated receiver";
    found["serial"] = ArgOr(a_Args, "serial", "sim0");
    return {found};
}

SoapySDR::Device* MakeSim(const SoapySDR::Kwargs& a_Args) { return new CSimDevice(a_Args); }

const SoapySDR::Registry g_Registry(kDriver, &FindSim, &MakeSim, SOAPY_SDR_ABI_VERSION);

} // namespace
} // namespace nalvor_sim
