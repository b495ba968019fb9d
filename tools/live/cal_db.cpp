#include "cal_db.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace nalvor_live {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyMs = 10000;
// A reader beside a running receiver: its writes hold the lock only briefly.
constexpr int kReadBusyMs = 2000;

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS calibration (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    utc TEXT NOT NULL,
    device TEXT NOT NULL,
    channel_map TEXT NOT NULL,
    frequency REAL NOT NULL,
    sample_rate REAL NOT NULL,
    gain REAL,
    reference INTEGER NOT NULL,
    blocks INTEGER NOT NULL,
    samples INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS calibration_setting
    ON calibration (device, channel_map, frequency, sample_rate, gain, id);
CREATE TABLE IF NOT EXISTS channel (
    calibration_id INTEGER NOT NULL REFERENCES calibration(id) ON DELETE CASCADE,
    channel INTEGER NOT NULL,
    device_channel INTEGER NOT NULL,
    time REAL NOT NULL, phase REAL NOT NULL, gain REAL NOT NULL,
    time_std REAL NOT NULL, phase_std REAL NOT NULL, gain_std REAL NOT NULL,
    coherence REAL NOT NULL,
    blocks INTEGER NOT NULL,
    PRIMARY KEY (calibration_id, channel));
)";

// One prepared statement, finalized on every path; a_Prefix starts its
// messages.
class CStatement {
public:
    CStatement(sqlite3* a_pDb, const char* a_Sql, const std::string& a_Prefix) : m_pDb(a_pDb), m_Prefix(a_Prefix) {
        if (sqlite3_prepare_v2(a_pDb, a_Sql, -1, &m_pStmt, nullptr) != SQLITE_OK)
            throw CCalDbError(m_Prefix + sqlite3_errmsg(a_pDb));
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    CStatement& Bind(int a_nAt, double a_f) { return Check(sqlite3_bind_double(m_pStmt, a_nAt, a_f)); }
    CStatement& Bind(int a_nAt, std::int64_t a_n) { return Check(sqlite3_bind_int64(m_pStmt, a_nAt, a_n)); }
    CStatement& Bind(int a_nAt, const std::string& a_S) {
        return Check(sqlite3_bind_text(m_pStmt, a_nAt, a_S.c_str(), -1, SQLITE_TRANSIENT));
    }
    CStatement& Bind(int a_nAt, std::optional<double> a_f) {
        return a_f ? Bind(a_nAt, *a_f) : Check(sqlite3_bind_null(m_pStmt, a_nAt));
    }
    // True while there is a row.
    bool Step() {
        const int status = sqlite3_step(m_pStmt);
        if (status == SQLITE_ROW)
            return true;
        if (status != SQLITE_DONE)
            throw CCalDbError(m_Prefix + sqlite3_errmsg(m_pDb));
        return false;
    }
    double Double(int a_nCol) const { return sqlite3_column_double(m_pStmt, a_nCol); }
    std::int64_t Int(int a_nCol) const { return sqlite3_column_int64(m_pStmt, a_nCol); }
    bool Null(int a_nCol) const { return sqlite3_column_type(m_pStmt, a_nCol) == SQLITE_NULL; }
    std::string Text(int a_nCol) const {
        const unsigned char* t = sqlite3_column_text(m_pStmt, a_nCol);
        return t ? reinterpret_cast<const char*>(t) : "";
    }

private:
    CStatement& Check(int a_nStatus) {
        if (a_nStatus != SQLITE_OK)
            throw CCalDbError(m_Prefix + sqlite3_errmsg(m_pDb));
        return *this;
    }
    sqlite3* m_pDb;
    std::string m_Prefix;
    sqlite3_stmt* m_pStmt = nullptr;
};

constexpr const char* kColumns =
    "id, utc, device, channel_map, frequency, sample_rate, gain, reference, blocks, samples FROM calibration";

CCalRecord RecordOf(const CStatement& a_S) {
    CCalRecord r;
    r.m_nId = a_S.Int(0);
    r.m_Utc = a_S.Text(1);
    r.m_Key.m_Device = a_S.Text(2);
    r.m_Key.m_ChannelMap = a_S.Text(3);
    r.m_Key.m_fFrequency = a_S.Double(4);
    r.m_Key.m_fSampleRate = a_S.Double(5);
    if (!a_S.Null(6))
        r.m_Key.m_fGain = a_S.Double(6);
    r.m_nReference = static_cast<int>(a_S.Int(7));
    r.m_nBlocks = static_cast<int>(a_S.Int(8));
    r.m_nSamples = static_cast<std::uint64_t>(a_S.Int(9));
    return r;
}

} // namespace

template <class F> auto CCalDb::Transaction(const char* a_Begin, F a_Body) -> decltype(a_Body()) {
    Exec(a_Begin);
    try {
        if constexpr (std::is_void_v<decltype(a_Body())>) {
            a_Body();
            Exec("COMMIT");
        } else {
            auto result = a_Body();
            Exec("COMMIT");
            return result;
        }
    } catch (...) {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::string CCalDb::DefaultPath() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        throw CCalDbError("neither XDG_DATA_HOME nor HOME is set: give the calibration history with --cal-db");
    return (base / "nalvor" / "calibrations.sqlite").string();
}

CCalDb::CCalDb(const std::string& a_Path, EOpen a_eOpen)
    : m_Path(a_Path), m_Prefix("calibration history '" + a_Path + "': ") {
    if (a_eOpen == EOpen::kReadOnly) {
        OpenReadOnly();
        return;
    }
    const std::filesystem::path parent = std::filesystem::path(a_Path).parent_path();
    std::error_code error;
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    if (sqlite3_open_v2(a_Path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
        sqlite3_close(m_pDb);
        throw CCalDbError("cannot open the calibration history '" + a_Path + "': " + why);
    }
    sqlite3_busy_timeout(m_pDb, kBusyMs);
    // Switching to the write-ahead log and creating the tables can find
    // another run doing the same, which SQLite reports at once instead of
    // waiting: tried again for as long as a writer is waited for.
    for (int attempt = 0;; ++attempt) {
        try {
            Prepare();
            return;
        } catch (const CCalDbError&) {
            const int code = m_nLastError;
            if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && attempt < kBusyMs / 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            sqlite3_close(m_pDb);
            throw;
        }
    }
}

void CCalDb::OpenReadOnly() {
    // Its messages name the file, as the page shows them.
    m_Prefix = "calibration history '" + m_Path + "': ";
    const int status = sqlite3_open_v2(m_Path.c_str(), &m_pDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_close(m_pDb);
        throw CCalDbError(m_Prefix + sqlite3_errstr(status));
    }
    sqlite3_busy_timeout(m_pDb, kReadBusyMs);
    try {
        CStatement version(m_pDb, "PRAGMA user_version", m_Prefix);
        version.Step();
        CheckVersion(version.Int(0));
    } catch (...) {
        sqlite3_close(m_pDb);
        throw;
    }
}

void CCalDb::CheckVersion(std::int64_t a_nHave) const {
    if (a_nHave > kSchemaVersion)
        throw CCalDbError("'" + m_Path + "' is a calibration history of a later version (" + std::to_string(a_nHave) +
                          ")");
}

void CCalDb::Prepare() {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
    std::int64_t have = 0;
    { // finalized before writing: a statement left open holds a read lock
        CStatement version(m_pDb, "PRAGMA user_version", m_Prefix);
        version.Step();
        have = version.Int(0);
    }
    CheckVersion(have);
    if (have < kSchemaVersion) {
        Transaction("BEGIN IMMEDIATE", [&] {
            Exec(kSchema);
            Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        });
    }
}

CCalDb::~CCalDb() { sqlite3_close(m_pDb); }

void CCalDb::Exec(const char* a_Sql) {
    char* message = nullptr;
    m_nLastError = sqlite3_exec(m_pDb, a_Sql, nullptr, nullptr, &message);
    if (m_nLastError != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errmsg(m_pDb);
        sqlite3_free(message);
        throw CCalDbError("calibration history '" + m_Path + "': " + why);
    }
}

std::int64_t CCalDb::Insert(const CCalRecord& a_Rec) {
    return Transaction("BEGIN IMMEDIATE", [&] {
        CStatement cal(m_pDb,
                       "INSERT INTO calibration (utc, device, channel_map, frequency, sample_rate, gain, "
                       "reference, blocks, samples) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       m_Prefix);
        cal.Bind(1, a_Rec.m_Utc)
            .Bind(2, a_Rec.m_Key.m_Device)
            .Bind(3, a_Rec.m_Key.m_ChannelMap)
            .Bind(4, a_Rec.m_Key.m_fFrequency)
            .Bind(5, a_Rec.m_Key.m_fSampleRate)
            .Bind(6, a_Rec.m_Key.m_fGain)
            .Bind(7, std::int64_t{a_Rec.m_nReference})
            .Bind(8, std::int64_t{a_Rec.m_nBlocks})
            .Bind(9, static_cast<std::int64_t>(a_Rec.m_nSamples));
        cal.Step();
        const std::int64_t id = sqlite3_last_insert_rowid(m_pDb);
        for (const CChannelCal& c : a_Rec.m_Channels) {
            CStatement ch(m_pDb,
                          "INSERT INTO channel (calibration_id, channel, device_channel, time, phase, gain, "
                          "time_std, phase_std, gain_std, coherence, blocks) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          m_Prefix);
            ch.Bind(1, id)
                .Bind(2, std::int64_t{c.m_nChannel})
                .Bind(3, std::int64_t{c.m_nDeviceChannel})
                .Bind(4, c.m_fTime)
                .Bind(5, c.m_fPhase)
                .Bind(6, c.m_fGain)
                .Bind(7, c.m_fTimeStd)
                .Bind(8, c.m_fPhaseStd)
                .Bind(9, c.m_fGainStd)
                .Bind(10, c.m_fCoherence)
                .Bind(11, std::int64_t{c.m_nBlocks});
            ch.Step();
        }
        return id;
    });
}

std::vector<CChannelCal> CCalDb::ChannelsOf(std::int64_t a_nId) {
    CStatement s(m_pDb,
                 "SELECT channel, device_channel, time, phase, gain, time_std, phase_std, gain_std, "
                 "coherence, blocks FROM channel WHERE calibration_id = ? ORDER BY channel",
                 m_Prefix);
    s.Bind(1, a_nId);
    std::vector<CChannelCal> out;
    while (s.Step()) {
        CChannelCal c;
        c.m_nChannel = static_cast<int>(s.Int(0));
        c.m_nDeviceChannel = static_cast<int>(s.Int(1));
        c.m_fTime = s.Double(2);
        c.m_fPhase = s.Double(3);
        c.m_fGain = s.Double(4);
        c.m_fTimeStd = s.Double(5);
        c.m_fPhaseStd = s.Double(6);
        c.m_fGainStd = s.Double(7);
        c.m_fCoherence = s.Double(8);
        c.m_nBlocks = static_cast<int>(s.Int(9));
        out.push_back(c);
    }
    return out;
}

CCalRecord CCalDb::WithChannels(CCalRecord a_Record) {
    a_Record.m_Channels = ChannelsOf(a_Record.m_nId);
    return a_Record;
}

std::optional<CCalRecord> CCalDb::Last(const CSettingKey& a_Key) {
    // One read transaction: the row and its channels from the same snapshot.
    return Transaction("BEGIN", [&] {
        CStatement s(m_pDb,
                     (std::string("SELECT ") + kColumns +
                      " WHERE device = ? AND channel_map = ? AND frequency = ? AND sample_rate = ? AND "
                      "gain IS ? ORDER BY id DESC LIMIT 1")
                         .c_str(),
                     m_Prefix);
        s.Bind(1, a_Key.m_Device)
            .Bind(2, a_Key.m_ChannelMap)
            .Bind(3, a_Key.m_fFrequency)
            .Bind(4, a_Key.m_fSampleRate)
            .Bind(5, a_Key.m_fGain);
        return s.Step() ? WithChannels(RecordOf(s)) : std::optional<CCalRecord>();
    });
}

std::optional<CCalRecord> CCalDb::Get(std::int64_t a_nId) {
    return Transaction("BEGIN", [&] {
        CStatement s(m_pDb, (std::string("SELECT ") + kColumns + " WHERE id = ?").c_str(), m_Prefix);
        s.Bind(1, a_nId);
        return s.Step() ? WithChannels(RecordOf(s)) : std::optional<CCalRecord>();
    });
}

std::vector<CCalRecord> CCalDb::List() {
    CStatement s(m_pDb, (std::string("SELECT ") + kColumns + " ORDER BY id").c_str(), m_Prefix);
    std::vector<CCalRecord> out;
    while (s.Step())
        out.push_back(RecordOf(s));
    return out;
}

std::vector<CCalRecord> CCalDb::Newest(std::size_t a_nLimit) {
    return Transaction("BEGIN", [&] {
        CStatement s(m_pDb, (std::string("SELECT ") + kColumns + " ORDER BY id DESC LIMIT ?").c_str(), m_Prefix);
        s.Bind(1, static_cast<std::int64_t>(a_nLimit));
        std::vector<CCalRecord> out;
        while (s.Step())
            out.push_back(RecordOf(s));
        for (CCalRecord& r : out)
            r = WithChannels(std::move(r));
        return out;
    });
}

int CCalDb::Prune(int a_nKeep, const std::string& a_Before) {
    return Transaction("BEGIN IMMEDIATE", [&] {
        CStatement s(m_pDb,
                     "DELETE FROM calibration WHERE id IN (SELECT id FROM (SELECT id, utc, ROW_NUMBER() OVER "
                     "(PARTITION BY device, channel_map, frequency, sample_rate, gain ORDER BY id DESC) AS n "
                     "FROM calibration) WHERE n > ? OR (? <> '' AND utc < ?))",
                     m_Prefix);
        s.Bind(1, std::int64_t{a_nKeep}).Bind(2, a_Before).Bind(3, a_Before);
        s.Step();
        const int removed = sqlite3_changes(m_pDb);
        return removed;
    });
}

} // namespace nalvor_live
