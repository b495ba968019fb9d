#include "device_stream.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>

namespace nalvor_live {
namespace {

constexpr long long kStartAheadNs = 50000000;

} // namespace

CReceiver::CReceiver(const std::string& a_Args) {
    try {
        m_pDevice = SoapySDR::Device::make(a_Args);
    } catch (const std::exception& e) {
        throw CDeviceError("cannot open the device '" + a_Args + "': " + e.what());
    }
    if (!m_pDevice)
        throw CDeviceError("cannot open the device '" + a_Args + "'");
    const std::vector<std::string> sensors = m_pDevice->listSensors();
    m_bLockSensor = std::find(sensors.begin(), sensors.end(), "lo_locked") != sensors.end();
}

CReceiver::~CReceiver() {
    try {
        Stop();
        if (m_pStream)
            m_pDevice->closeStream(m_pStream);
        SoapySDR::Device::unmake(m_pDevice);
    } catch (const std::exception&) {
        // Nothing to do about a device that fails to close at exit.
    }
}

std::string CReceiver::Identity() const {
    std::string key = m_pDevice->getHardwareKey();
    const SoapySDR::Kwargs info = m_pDevice->getHardwareInfo();
    const auto serial = info.find("serial");
    if (serial != info.end() && key.find(serial->second) == std::string::npos)
        key += ":" + serial->second;
    return m_pDevice->getDriverKey() + "/" + key;
}

std::size_t CReceiver::Channels() const { return m_pDevice->getNumChannels(SOAPY_SDR_RX); }

double CReceiver::Configure(const std::vector<std::size_t>& a_Map, double a_fRate, std::optional<double> a_fGain) {
    const std::size_t have = Channels();
    for (std::size_t c : a_Map)
        if (c >= have)
            throw CDeviceError("the device has no channel " + std::to_string(c) + " (it has " + std::to_string(have) +
                               ")");
    m_Map = a_Map;
    try {
        for (std::size_t c : m_Map) {
            m_pDevice->setSampleRate(SOAPY_SDR_RX, c, a_fRate);
            if (a_fGain)
                m_pDevice->setGain(SOAPY_SDR_RX, c, *a_fGain);
        }
        return m_pDevice->getSampleRate(SOAPY_SDR_RX, m_Map.front());
    } catch (const std::exception& e) {
        throw CDeviceError(std::string("cannot set up the device: ") + e.what());
    }
}

void CReceiver::Tune(double a_fFrequency) {
    try {
        for (std::size_t c : m_Map)
            m_pDevice->setFrequency(SOAPY_SDR_RX, c, a_fFrequency);
    } catch (const std::exception& e) {
        throw CDeviceError("cannot tune to " + std::to_string(a_fFrequency) + " Hz: " + e.what());
    }
}

bool CReceiver::Locked() const { return !m_bLockSensor || m_pDevice->readSensor("lo_locked") == "true"; }

void CReceiver::Start() {
    try {
        if (!m_pStream)
            m_pStream = m_pDevice->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, m_Map);
    } catch (const std::exception& e) {
        throw CDeviceError(std::string("cannot set up the stream: ") + e.what());
    }
    // A device with hardware time starts every channel at one instant a
    // little ahead, so that the channels' first samples are simultaneous.
    int flags = 0;
    long long at = 0;
    if (m_pDevice->hasHardwareTime()) {
        flags = SOAPY_SDR_HAS_TIME;
        at = m_pDevice->getHardwareTime() + kStartAheadNs;
    }
    const int status = m_pDevice->activateStream(m_pStream, flags, at);
    if (status != 0)
        throw CDeviceError(std::string("cannot start the stream: ") + SoapySDR::errToStr(status));
    m_bActive = true;
}

void CReceiver::Stop() {
    if (m_bActive && m_pStream)
        m_pDevice->deactivateStream(m_pStream);
    m_bActive = false;
}

std::size_t CReceiver::Mtu() const { return m_pStream ? m_pDevice->getStreamMTU(m_pStream) : 8192; }

CReadResult CReceiver::Read(std::complex<float>* const* a_ppOut, std::size_t a_nMax, long a_nTimeoutUs) {
    std::vector<void*> buffs(a_ppOut, a_ppOut + m_Map.size());
    int flags = 0;
    long long timeNs = 0;
    const int got = m_pDevice->readStream(m_pStream, buffs.data(), a_nMax, flags, timeNs, a_nTimeoutUs);
    CReadResult r;
    if (got == SOAPY_SDR_TIMEOUT)
        return r;
    if (got == SOAPY_SDR_OVERFLOW) {
        r.m_eKind = CReadResult::EKind::kOverflow;
        return r;
    }
    if (got < 0)
        throw CDeviceError(std::string("reading the stream failed: ") + SoapySDR::errToStr(got));
    r.m_eKind = CReadResult::EKind::kSamples;
    r.m_nCount = static_cast<std::size_t>(got);
    if (flags & SOAPY_SDR_HAS_TIME)
        r.m_nTimeNs = timeNs;
    return r;
}

} // namespace nalvor_live
