// The calibration history of nalvor live: a SQLite database of every
// calibration a run settled on, keyed by the setting it was made at. Other
// programs (a page server, scripts) may read it; the schema, version 1
// (PRAGMA user_version), is:
//
//   calibration(id INTEGER PRIMARY KEY AUTOINCREMENT,
//               utc TEXT,              -- ISO 8601, "Z"
//               device TEXT,           -- driver/hardware key, e.g. "nalvorsim/nalvorsim:sim0"
//               channel_map TEXT,      -- device channels in stream order, "0,1,2,3"
//               frequency REAL, sample_rate REAL,  -- Hz
//               gain REAL,             -- dB, NULL when the run left it alone
//               reference INTEGER,     -- stream position of the reference channel
//               blocks INTEGER, samples INTEGER)   -- what it was settled from
//   channel(calibration_id INTEGER REFERENCES calibration(id) ON DELETE CASCADE,
//           channel INTEGER,           -- stream position 0, 1, ...
//           device_channel INTEGER,
//           time REAL, phase REAL, gain REAL,              -- samples, rad, linear, against the reference
//           time_std REAL, phase_std REAL, gain_std REAL,  -- 0 for the reference
//           coherence REAL, blocks INTEGER,
//           PRIMARY KEY (calibration_id, channel))
//
// A calibration and its channels are written in one transaction, so a reader
// sees all of one or none; the journal is a write-ahead log (concurrent
// readers and one writer at a time, writers waiting up to 10 s for each
// other), and a run killed at any point, or a full disk, leaves the last
// committed state.
#ifndef NALVOR_LIVE_CAL_DB_H
#define NALVOR_LIVE_CAL_DB_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace nalvor_live {

class CCalDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CSettingKey {
    std::string m_Device;
    std::string m_ChannelMap; // "0,1,2"
    double m_fFrequency = 0, m_fSampleRate = 0;
    std::optional<double> m_fGain;
};

struct CChannelCal {
    int m_nChannel = 0, m_nDeviceChannel = 0;
    double m_fTime = 0, m_fPhase = 0, m_fGain = 1;
    double m_fTimeStd = 0, m_fPhaseStd = 0, m_fGainStd = 0;
    double m_fCoherence = 1;
    int m_nBlocks = 0;
};

struct CCalRecord {
    std::int64_t m_nId = 0;
    std::string m_Utc;
    CSettingKey m_Key;
    int m_nReference = 0;
    int m_nBlocks = 0;
    std::uint64_t m_nSamples = 0;
    std::vector<CChannelCal> m_Channels; // in stream order
};

class CCalDb {
public:
    // kReadWrite: for a run and for cal, which create what is missing.
    // kReadOnly: for a reader beside a running receiver (the page): nothing
    // is created or changed, and no lock is waited on long.
    enum class EOpen { kReadWrite, kReadOnly };

    // Opens the database at a_Path; read-write creates it and its folder
    // when missing. Throws CCalDbError naming the file.
    explicit CCalDb(const std::string& a_Path, EOpen a_eOpen = EOpen::kReadWrite);
    ~CCalDb();
    CCalDb(const CCalDb&) = delete;
    CCalDb& operator=(const CCalDb&) = delete;

    // $XDG_DATA_HOME/nalvor/calibrations.sqlite, or ~/.local/share/nalvor/...
    static std::string DefaultPath();

    // Stores a_Rec (its id is ignored); returns the new id.
    std::int64_t Insert(const CCalRecord& a_Rec);
    // The latest calibration of the setting, if any.
    std::optional<CCalRecord> Last(const CSettingKey& a_Key);
    std::optional<CCalRecord> Get(std::int64_t a_nId);
    // Every calibration without its channels, oldest first.
    std::vector<CCalRecord> List();
    // The a_nLimit newest calibrations with their channels, newest first,
    // from one snapshot of the history.
    std::vector<CCalRecord> Newest(std::size_t a_nLimit);
    // Keeps the a_nKeep latest of each setting (and, when given, none older
    // than a_Before); returns how many were removed.
    int Prune(int a_nKeep, const std::string& a_Before);

private:
    void OpenReadOnly();
    void Prepare();
    void CheckVersion(std::int64_t a_nHave) const;
    void Exec(const char* a_Sql);
    std::vector<CChannelCal> ChannelsOf(std::int64_t a_nId);
    // a_Record with its channels' rows.
    CCalRecord WithChannels(CCalRecord a_Record);
    // a_Body between a_Begin ("BEGIN" or "BEGIN IMMEDIATE") and COMMIT,
    // rolled back when it throws: a transaction's rows from one snapshot.
    template <class F> auto Transaction(const char* a_Begin, F a_Body) -> decltype(a_Body());

    sqlite3* m_pDb = nullptr;
    std::string m_Path;
    std::string m_Prefix; // of a statement's messages
    int m_nLastError = 0; // of the last Exec
};

} // namespace nalvor_live

#endif
