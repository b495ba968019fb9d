#include "calibration_history.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace nalvor_web {
namespace {

using nlohmann::json;

struct CCloseDb {
    void operator()(sqlite3* a_pDb) const { sqlite3_close(a_pDb); }
};
struct CFinalize {
    void operator()(sqlite3_stmt* a_pStmt) const { sqlite3_finalize(a_pStmt); }
};
using CDb = std::unique_ptr<sqlite3, CCloseDb>;
using CStatement = std::unique_ptr<sqlite3_stmt, CFinalize>;

CDb OpenReadOnly(const std::string& a_Path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(a_Path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    CDb owned(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("calibration history '" + a_Path + "': " + sqlite3_errstr(rc));
    // A receiver writing at the same moment holds the lock only briefly.
    sqlite3_busy_timeout(db, 2000);
    return owned;
}

json Column(sqlite3_stmt* a_pStmt, int a_nColumn) {
    switch (sqlite3_column_type(a_pStmt, a_nColumn)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(a_pStmt, a_nColumn);
    case SQLITE_FLOAT:
        return sqlite3_column_double(a_pStmt, a_nColumn);
    case SQLITE_TEXT: {
        const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(a_pStmt, a_nColumn)),
                               static_cast<std::size_t>(sqlite3_column_bytes(a_pStmt, a_nColumn)));
        return text;
    }
    default:
        return nullptr;
    }
}

json Rows(sqlite3* a_pDb, const std::string& a_Path, const std::string& a_Sql, std::int64_t a_nBind = -1) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(a_pDb, a_Sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error("calibration history '" + a_Path + "': " + sqlite3_errmsg(a_pDb));
    CStatement stmt(raw);
    if (a_nBind >= 0)
        sqlite3_bind_int64(raw, 1, a_nBind);
    json rows = json::array();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        json row = json::object();
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
            row[sqlite3_column_name(raw, c)] = Column(raw, c);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error("calibration history '" + a_Path + "': " + sqlite3_errmsg(a_pDb));
    return rows;
}

} // namespace

json ReadCalibrationHistory(const std::string& a_Path, std::size_t a_nLimit) {
    CDb db = OpenReadOnly(a_Path);
    json rows = Rows(db.get(), a_Path,
                     "SELECT id, utc, device, channel_map, frequency, sample_rate, gain, reference, blocks, samples "
                     "FROM calibration ORDER BY id DESC LIMIT " +
                         std::to_string(a_nLimit));
    for (json& row : rows)
        row["channels"] = Rows(db.get(), a_Path,
                               "SELECT channel, device_channel, time, phase, gain, time_std, phase_std, gain_std, "
                               "coherence, blocks FROM channel WHERE calibration_id = ? ORDER BY channel",
                               row["id"].get<std::int64_t>());
    return rows;
}

json NewestCalibrationFile(const std::string& a_Path) {
    const json rows = ReadCalibrationHistory(a_Path, 1);
    if (rows.empty())
        return nullptr;
    const json& row = rows.front();
    json channels = json::array();
    for (const json& c : row["channels"])
        channels.push_back({{"channel", c["channel"]},
                            {"time", c["time"]},
                            {"phase", c["phase"]},
                            {"gain", c["gain"]},
                            {"time_std", c["time_std"]},
                            {"phase_std", c["phase_std"]},
                            {"gain_std", c["gain_std"]},
                            {"coherence", c["coherence"]}});
    return {{"nalvor_array_calibration", 1},
            {"reference", row["reference"]},
            {"channels", channels},
            {"measured_on",
             {{"recordings", json::array({row["device"]})},
              {"count", row["samples"]},
              {"sample_rate", row["sample_rate"]},
              {"utc", row["utc"]}}}};
}

} // namespace nalvor_web
