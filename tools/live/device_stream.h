// A SoapySDR receiver as nalvor live uses it: opened from its device
// arguments, set up with one rate, gain and frequency for every channel of a
// channel map, streaming every channel at once as CF32, with the hardware
// time of each read when the device keeps one.
#ifndef NALVOR_LIVE_DEVICE_STREAM_H
#define NALVOR_LIVE_DEVICE_STREAM_H

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace SoapySDR {
class Device;
class Stream;
} // namespace SoapySDR

namespace nalvor_live {

class CDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one read gave: samples, or an overflow, or nothing in time.
struct CReadResult {
    enum class EKind { kSamples, kOverflow, kTimeout };
    EKind m_eKind = EKind::kTimeout;
    std::size_t m_nCount = 0;
    std::optional<long long> m_nTimeNs; // of the first sample, when the device says
};

class CReceiver {
public:
    // Opens the device a_Args names ("driver=...,serial=..."); throws
    // CDeviceError when none matches or it cannot be opened.
    explicit CReceiver(const std::string& a_Args);
    ~CReceiver();
    CReceiver(const CReceiver&) = delete;
    CReceiver& operator=(const CReceiver&) = delete;

    // The device's identity for the calibration history: driver and hardware
    // key (or serial), e.g. "nalvorsim:sim0".
    std::string Identity() const;
    std::size_t Channels() const;

    // Sets the rate and gain of every channel of a_Map; returns the rate the
    // device took.
    double Configure(const std::vector<std::size_t>& a_Map, double a_fRate, std::optional<double> a_fGain);
    // Tunes every channel of the map.
    void Tune(double a_fFrequency);
    // False while the device's lo_locked sensor says the LO is settling;
    // true for a device without that sensor.
    bool Locked() const;

    void Start();
    void Stop();
    // Reads up to a_nMax frames into a_ppOut (one buffer per channel of the map).
    CReadResult Read(std::complex<float>* const* a_ppOut, std::size_t a_nMax, long a_nTimeoutUs);
    std::size_t Mtu() const;

private:
    SoapySDR::Device* m_pDevice = nullptr;
    SoapySDR::Stream* m_pStream = nullptr;
    std::vector<std::size_t> m_Map;
    bool m_bLockSensor = false, m_bActive = false;
};

} // namespace nalvor_live

#endif
