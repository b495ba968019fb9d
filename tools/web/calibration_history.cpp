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
        if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
            json parsed = json::parse(text, nullptr, false);
            if (!parsed.is_discarded())
                return parsed;
        }
        return text;
    }
    default:
        return nullptr;
    }
}

json Rows(const std::string& a_Path, const std::string& a_Sql) {
    CDb db = OpenReadOnly(a_Path);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), a_Sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error("calibration history '" + a_Path + "': " + sqlite3_errmsg(db.get()));
    CStatement stmt(raw);
    json rows = json::array();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        json row = json::object();
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
            row[sqlite3_column_name(raw, c)] = Column(raw, c);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error("calibration history '" + a_Path + "': " + sqlite3_errmsg(db.get()));
    return rows;
}

} // namespace

json ReadCalibrationHistory(const std::string& a_Path, std::size_t a_nLimit) {
    return Rows(a_Path, "SELECT * FROM calibrations ORDER BY id DESC LIMIT " + std::to_string(a_nLimit));
}

json NewestCalibrationFile(const std::string& a_Path) {
    for (const json& row : ReadCalibrationHistory(a_Path, 1))
        for (const auto& item : row.items())
            if (item.value().is_object() && item.value().contains("nalvor_array_calibration"))
                return item.value();
    return nullptr;
}

} // namespace nalvor_web
