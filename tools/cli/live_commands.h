// live and cal: tracking a running SoapySDR receiver block by block
// (live_command.cpp), and the calibration history its runs keep
// (cal_command.cpp).
#ifndef NALVOR_TOOLS_LIVE_COMMANDS_H
#define NALVOR_TOOLS_LIVE_COMMANDS_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

struct CLiveArgs {
    std::string m_Device;
    std::vector<std::size_t> m_Channels{0, 1};
    double m_fRate = 0;
    std::vector<double> m_Frequencies;
    std::optional<double> m_fGain, m_fDwell, m_fDuration;
    long long m_nBlock = 0;
    std::optional<long long> m_nHop, m_nBlocks;
    int m_nReference = 0;
    double m_fSettle = 0;           // seconds dropped after each retune besides the device's report
    double m_fStateTolerance = 0.1; // rad
    std::string m_CalDb;
    bool m_bNoCalDb = false;
    std::string m_Aligned, m_Raw; // outputs; "-" is standard output
    std::optional<int> m_nThreads;
    int m_nQueue = 8;
    bool m_bJson = false;
    bool m_bWait = false;
    std::string m_Serve;                // HOST:PORT of the drift page, or "" for none
    std::optional<std::string> m_Token; // as serve's --token
};

struct CCalArgs {
    std::string m_CalDb;
    std::int64_t m_nId = 0;
    std::string m_Save;
    int m_nKeep = 10;
    std::string m_Before;
    bool m_bJson = false;
};

// cal and its subcommands on the command line, and which was given.
struct CCalCommandLine {
    CCalArgs m_Cal;
    CLI::App* m_pCal = nullptr;
    CLI::App *m_pList = nullptr, *m_pShow = nullptr, *m_pExport = nullptr, *m_pPrune = nullptr;
};

CLI::App* DeclareLive(CLI::App& a_App, CLiveArgs& a_Args);
void DeclareCal(CLI::App& a_App, CCalCommandLine& a_Cl);

int RunLive(const CLiveArgs& a_Args);
// The cal subcommand given.
int RunCal(const CCalCommandLine& a_Cl);

// --cal-db's database, or the default one.
std::string CalDbPath(const std::string& a_Given);

} // namespace nalvor_cli

#endif
