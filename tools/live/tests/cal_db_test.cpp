// The calibration history opened read-only, as the page reads it beside a
// running receiver: what a run wrote, newest first with its channels, and
// nothing created or changed.
#include "cal_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace nalvor_live {
namespace {

CCalRecord Record(double a_fFrequency, double a_fPhase) {
    CCalRecord r;
    r.m_Utc = "2026-05-01T12:00:00Z";
    r.m_Key = {"sim/sim:0", "0,1", a_fFrequency, 1e6, std::nullopt};
    r.m_nBlocks = 4;
    r.m_nSamples = 4 * 8192;
    CChannelCal reference, other;
    other.m_nChannel = other.m_nDeviceChannel = 1;
    other.m_fPhase = a_fPhase;
    other.m_fPhaseStd = 1e-3;
    other.m_nBlocks = 4;
    r.m_Channels = {reference, other};
    return r;
}

std::string Fresh(const char* a_Name) {
    const std::string path = ::testing::TempDir() + a_Name;
    for (const char* end : {"", "-wal", "-shm"})
        std::filesystem::remove(path + end);
    return path;
}

TEST(CalDbReadOnly, ReadsWhatARunWroteNewestFirst) {
    const std::string path = Fresh("history_read.sqlite");
    CCalDb writer(path);
    const std::int64_t first = writer.Insert(Record(100e6, 0.5));
    const std::int64_t second = writer.Insert(Record(200e6, -0.25));
    CCalDb reader(path, CCalDb::EOpen::kReadOnly);
    const std::vector<CCalRecord> all = reader.Newest(10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].m_nId, second);
    EXPECT_EQ(all[1].m_nId, first);
    EXPECT_EQ(all[0].m_Key.m_fFrequency, 200e6);
    EXPECT_FALSE(all[0].m_Key.m_fGain.has_value());
    ASSERT_EQ(all[0].m_Channels.size(), 2u);
    EXPECT_EQ(all[0].m_Channels[1].m_fPhase, -0.25);
    EXPECT_EQ(all[0].m_Channels[1].m_nBlocks, 4);
    EXPECT_EQ(reader.Newest(1).size(), 1u);
    // A run's new calibration is seen by the next read.
    writer.Insert(Record(300e6, 0.0));
    EXPECT_EQ(reader.Newest(1).front().m_Key.m_fFrequency, 300e6);
}

TEST(CalDbReadOnly, CreatesAndChangesNothing) {
    const std::string missing = Fresh("history_missing.sqlite");
    try {
        CCalDb reader(missing, CCalDb::EOpen::kReadOnly);
        ADD_FAILURE() << "a missing history was opened";
    } catch (const CCalDbError& e) {
        EXPECT_EQ(std::string(e.what()), "calibration history '" + missing + "': unable to open database file");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string path = Fresh("history_kept.sqlite");
    CCalDb(path).Insert(Record(100e6, 0.5));
    CCalDb reader(path, CCalDb::EOpen::kReadOnly);
    EXPECT_THROW(reader.Insert(Record(200e6, 0.5)), CCalDbError);
    EXPECT_THROW(reader.Prune(0, ""), CCalDbError);
    EXPECT_EQ(reader.Newest(10).size(), 1u);
}

} // namespace
} // namespace nalvor_live
