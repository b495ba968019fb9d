// The recording library's readers of formats against the published rules,
// on inputs written here by hand: SigMF core:datatype names (a complex "c"
// or real "r", the sample type f/i/u and its bits, "_le" or "_be" for types
// wider than a byte and for no others), SigMF metadata (the global object,
// its core:datatype, captures sorted by core:sample_start, the bytes a
// capture's core:header_bytes skips), SigMF archives (a POSIX tar holding
// NAME.sigmf-meta and NAME.sigmf-data), and the tool's calibration files.
#include "array_calibration.h"
#include "calibration_file.h"
#include "datatype.h"
#include "recording_error.h"
#include "sigmf_archive.h"
#include "sigmf_meta.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace nalvor_rec {
namespace {

// The kind of the failure a_Body throws; 0 when it throws none.
template <class F> int KindOf(F a_Body) {
    try {
        a_Body();
    } catch (const CRecordingError& e) {
        return e.Kind();
    }
    return 0;
}

struct CTypeRow {
    const char* m_Name;
    ESampleKind m_eKind;
    int m_nBits;
    bool m_bBig;
    std::size_t m_nSampleBytes;
};

TEST(SigmfDatatype, NamesOfComplexTypesByTheirParts) {
    const CTypeRow rows[] = {
        {"cf64_le", ESampleKind::Float, 64, false, 16},   {"cf64_be", ESampleKind::Float, 64, true, 16},
        {"cf32_le", ESampleKind::Float, 32, false, 8},    {"cf32_be", ESampleKind::Float, 32, true, 8},
        {"ci32_le", ESampleKind::Signed, 32, false, 8},   {"ci16_be", ESampleKind::Signed, 16, true, 4},
        {"ci8", ESampleKind::Signed, 8, false, 2},        {"cu32_be", ESampleKind::Unsigned, 32, true, 8},
        {"cu16_le", ESampleKind::Unsigned, 16, false, 4}, {"cu8", ESampleKind::Unsigned, 8, false, 2},
    };
    for (const CTypeRow& r : rows) {
        const CDatatype t = ParseSigmfDatatype(r.m_Name);
        EXPECT_EQ(t.m_eKind, r.m_eKind) << r.m_Name;
        EXPECT_EQ(t.m_nBits, r.m_nBits) << r.m_Name;
        EXPECT_EQ(t.m_bBigEndian, r.m_bBig) << r.m_Name;
        EXPECT_EQ(t.SampleBytes(), r.m_nSampleBytes) << r.m_Name;
        EXPECT_EQ(t.SigmfName(), r.m_Name); // the name it writes is the name it read
    }
}

TEST(SigmfDatatype, NamesOutsideTheRulesAreRefusedAsFormatFaults) {
    // Real samples (the estimators need IQ), no byte order on a wide type, a
    // byte order on a byte, sizes and letters that do not exist.
    for (const char* name : {"rf32_le", "ri16_be", "ru8", "cf32", "ci16", "ci8_le", "cu8_be", "cf16_le", "ci64_le",
                             "cx32_le", "cf32_xe", "", "CF32_LE"})
        EXPECT_EQ(KindOf([&] { ParseSigmfDatatype(name); }), NALVOR_ERROR_FORMAT) << "'" << name << "'";
}

std::string Meta(const std::string& a_Global, const std::string& a_Captures = R"([{"core:sample_start": 0}])") {
    return R"({"global": {"core:version": "1.0.0", )" + a_Global + R"(}, "captures": )" + a_Captures +
           R"(, "annotations": []})";
}

TEST(SigmfMeta, TheGlobalObjectGivesTypeRateAndChannels) {
    const CSigmfMeta m = ParseSigmfMeta(
        Meta(R"("core:datatype": "ci16_le", "core:sample_rate": 2.5e6, "core:num_channels": 3)"), "m.sigmf-meta");
    EXPECT_EQ(m.m_Type, (CDatatype{ESampleKind::Signed, 16, false}));
    ASSERT_TRUE(m.m_fSampleRate.has_value());
    EXPECT_EQ(*m.m_fSampleRate, 2.5e6);
    EXPECT_EQ(m.m_nChannels, 3);
    ASSERT_EQ(m.m_Captures.size(), 1u);
    // Without the optional fields: one channel, no rate.
    const CSigmfMeta bare = ParseSigmfMeta(Meta(R"("core:datatype": "cf32_le")"), "bare");
    EXPECT_EQ(bare.m_nChannels, 1);
    EXPECT_FALSE(bare.m_fSampleRate.has_value());
}

TEST(SigmfMeta, MetadataAReaderCannotHonourIsRefused) {
    const std::string rows[] = {
        "not json",
        R"({"captures": []})",                                                   // no global object
        Meta(R"("core:sample_rate": 1)"),                                        // no datatype
        Meta(R"("core:datatype": "rf32_le")"),                                   // real samples
        Meta(R"("core:datatype": "cf32_le", "core:sample_rate": -1)"),           // rate not positive
        Meta(R"("core:datatype": "cf32_le", "core:num_channels": 0)"),           // no channel
        Meta(R"("core:datatype": "cf32_le", "core:metadata_only": true)"),       // no samples
        Meta(R"("core:datatype": "cf32_le")", R"([{"core:sample_start": 5}])"),  // samples before any capture
        Meta(R"("core:datatype": "cf32_le")", R"([{"core:sample_start": 0}, {"core:sample_start": 10},
                                                   {"core:sample_start": 4}])"), // not sorted
        Meta(R"("core:datatype": "cf32_le", "core:extensions": [{"name": "x", "version": "1", "optional": false}])"),
    };
    for (const std::string& text : rows)
        EXPECT_EQ(KindOf([&] { ParseSigmfMeta(text, "m"); }), NALVOR_ERROR_FORMAT) << text;
}

TEST(SigmfMeta, HeaderBytesOfACaptureAreSkippedInTheDataset) {
    // cf32_le: 8 bytes a sample. Capture 0 holds samples 0..9 after 16 header
    // bytes; capture 1 starts at sample 10 after 8 more: 16 + 80 + 8 + 40.
    const CSigmfMeta m = ParseSigmfMeta(Meta(R"("core:datatype": "cf32_le")",
                                             R"([{"core:sample_start": 0, "core:header_bytes": 16},
                                                 {"core:sample_start": 10, "core:header_bytes": 8}])"),
                                        "m");
    const std::vector<CSegment> seg = LayoutSegments(m, 16 + 80 + 8 + 40, "m.sigmf-data");
    ASSERT_EQ(seg.size(), 2u);
    EXPECT_EQ(seg[0].m_nFirstSample, 0u);
    EXPECT_EQ(seg[0].m_nSamples, 10u);
    EXPECT_EQ(seg[0].m_nByteOffset, 16u);
    EXPECT_EQ(seg[1].m_nFirstSample, 10u);
    EXPECT_EQ(seg[1].m_nSamples, 5u);
    EXPECT_EQ(seg[1].m_nByteOffset, 16u + 80u + 8u);
    // A dataset that ends inside the header of capture 1 is refused.
    EXPECT_EQ(KindOf([&] { LayoutSegments(m, 16 + 80 + 4, "m.sigmf-data"); }), NALVOR_ERROR_FORMAT);
}

TEST(SigmfMeta, GlobalIndexesThatJumpMarkTheSamplesLostBetweenCaptures) {
    // core:global_index counts the receiver's samples: capture 1 starts 100
    // samples later in the file but 130 later at the receiver (30 lost), and
    // capture 2 25 later in the file but 20 at the receiver (5 repeated).
    const CSigmfMeta m = ParseSigmfMeta(Meta(R"("core:datatype": "ci16_le")",
                                             R"([{"core:sample_start": 0, "core:global_index": 1000},
                                                 {"core:sample_start": 100, "core:global_index": 1130},
                                                 {"core:sample_start": 125, "core:global_index": 1150}])"),
                                        "m");
    ASSERT_EQ(m.m_Gaps.size(), 2u);
    EXPECT_EQ(m.m_Gaps[0].m_nSample, 100u);
    EXPECT_EQ(m.m_Gaps[0].m_nLost, 30);
    EXPECT_EQ(m.m_Gaps[1].m_nSample, 125u);
    EXPECT_EQ(m.m_Gaps[1].m_nLost, -5);
}

TEST(RawFormat, NamesAndExtensionsOfRawFiles) {
    // A raw file's format may leave out "_le"; "cfile" is GNU Radio's complex float32.
    EXPECT_EQ(ParseFormatName("cf32"), ParseSigmfDatatype("cf32_le"));
    EXPECT_EQ(ParseFormatName("ci16_be"), ParseSigmfDatatype("ci16_be"));
    EXPECT_EQ(ParseFormatName("cfile"), ParseSigmfDatatype("cf32_le"));
    EXPECT_EQ(KindOf([] { ParseFormatName("rf32"); }), NALVOR_ERROR_FORMAT);
    EXPECT_EQ(DatatypeOfExtension(".cu8"), ParseSigmfDatatype("cu8"));
    EXPECT_EQ(DatatypeOfExtension(".cfile"), ParseSigmfDatatype("cf32_le"));
    for (const char* ext : {".bin", ".dat", "", ".", ".rf32"})
        EXPECT_FALSE(DatatypeOfExtension(ext).has_value()) << ext;
}

// A POSIX tar in memory, written by libarchive rather than by our reader.
std::vector<unsigned char> Tar(const std::vector<std::pair<std::string, std::string>>& a_Members) {
    std::vector<unsigned char> out(1 << 16);
    std::size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, body] : a_Members) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

TEST(SigmfArchive, MembersPairedByNameAndReadByRange) {
    const std::string data = "0123456789abcdef"; // two cf32_le samples
    const std::vector<unsigned char> tar = Tar({{"rec/one.sigmf-meta", Meta(R"("core:datatype": "cf32_le")")},
                                                {"rec/one.sigmf-data", data},
                                                {"rec/README", "not a recording"}});
    const CArchiveSource src{"", tar.data(), tar.size()};
    const std::vector<CArchiveRecording> recs = ListArchive(src);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].m_Name, "rec/one");
    EXPECT_EQ(recs[0].m_nDataBytes, data.size());
    EXPECT_EQ(PickRecording(src, "one").m_DataMember, "rec/one.sigmf-data"); // by its last path part
    unsigned char got[4];
    ReadArchiveRange(src, recs[0].m_DataMember, 10, 4, got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 4), "abcd");
    EXPECT_NE(ReadArchiveText(src, recs[0].m_MetaMember, 1 << 16).find("cf32_le"), std::string::npos);
}

TEST(SigmfArchive, WhatIsNoArchiveOrLacksItsDataIsRefused) {
    const std::string junk = "this is no tar file at all, only text of some length ...";
    const CArchiveSource notTar{"", reinterpret_cast<const unsigned char*>(junk.data()), junk.size()};
    EXPECT_EQ(KindOf([&] { ListArchive(notTar); }), NALVOR_ERROR_FORMAT);
    const std::vector<unsigned char> alone = Tar({{"x.sigmf-meta", Meta(R"("core:datatype": "cf32_le")")}});
    EXPECT_NE(KindOf([&] { ListArchive(CArchiveSource{"", alone.data(), alone.size()}); }), 0);
}

const char* const kPairFile = R"({"nalvor_calibration": 1, "time_diff": 0.25, "phase_diff": -0.5,
    "gain_ratio": 1.5, "ref_time": 2.0, "ref_phase": 0.1, "ref_gain": 0.9, "ref_length": 1000,
    "ref_length2": 1000, "gap": 0, "sample_rate": 1e6, "method": "refined", "time_diff_std": 0.01})";

TEST(CalibrationFile, ThePairsFieldsAndTheirChecks) {
    const CCalibration c = ParseCalibration(kPairFile, "c");
    EXPECT_EQ(c.m_fTimeDiff, 0.25);
    EXPECT_EQ(c.m_fPhaseDiff, -0.5);
    EXPECT_EQ(c.m_fGainRatio, 1.5);
    EXPECT_EQ(c.m_nRefLength, 1000);
    EXPECT_EQ(c.m_Method, "refined");
    ASSERT_TRUE(c.m_fTimeDiffStd.has_value());
    EXPECT_EQ(*c.m_fTimeDiffStd, 0.01);
    EXPECT_FALSE(c.m_fPhaseDiffStd.has_value());
    const std::string base = kPairFile;
    const auto with = [&](const std::string& a_From, const std::string& a_To) {
        std::string s = base;
        s.replace(s.find(a_From), a_From.size(), a_To);
        return s;
    };
    for (const std::string& bad :
         {with(R"("nalvor_calibration": 1)", R"("nalvor_calibration": 2)"),
          with(R"("ref_length": 1000)", R"("ref_length": 1000.5)"),
          with(R"("ref_length": 1000)", R"("ref_length": 4294967296)"), with(R"("gap": 0)", R"("gap": -1)"),
          with(R"("sample_rate": 1e6)", R"("sample_rate": 0)"), with(R"("method": "refined")", R"("method": "best")"),
          with(R"("time_diff_std": 0.01)", R"("time_diff_std": -0.01)")})
        EXPECT_EQ(KindOf([&] { ParseCalibration(bad, "c"); }), NALVOR_ERROR_FORMAT) << bad;
}

TEST(CalibrationFile, OneLoaderReadsEitherKindAndOneLimitBoundsBoth) {
    const std::string dir = ::testing::TempDir();
    const std::string pair = dir + "/pair.json", array = dir + "/array.json", big = dir + "/big.json";
    std::ofstream(pair) << kPairFile;
    std::ofstream(array) << R"({"nalvor_array_calibration": 1, "reference": 0, "channels": [
        {"channel": 0, "time": 0, "phase": 0, "gain": 1},
        {"channel": 1, "time": 1.5, "phase": 0.25, "gain": 0.5}]})";
    const CLoadedCalibration p = LoadAnyCalibration(pair), a = LoadAnyCalibration(array);
    ASSERT_TRUE(p.m_Pair && !p.m_Array);
    EXPECT_EQ(p.m_Pair->m_fGainRatio, 1.5);
    ASSERT_TRUE(a.m_Array && !a.m_Pair);
    ASSERT_EQ(a.m_Array->m_Channels.size(), 2u);
    EXPECT_EQ(a.m_Array->m_Channels[1].m_fTime, 1.5);
    // One byte past the limit, of either kind, is refused before it is parsed.
    {
        std::ofstream f(big);
        f << R"({"nalvor_array_calibration": 1, "pad": ")";
        f << std::string(kMaxCalibrationBytes, 'x') << "\"}";
    }
    EXPECT_NE(KindOf([&] { LoadAnyCalibration(big); }), 0);
    EXPECT_NE(KindOf([&] { LoadCalibration(big); }), 0);
    EXPECT_EQ(KindOf([&] { LoadAnyCalibration(dir + "/missing.json"); }), NALVOR_ERROR_IO);
    std::remove(pair.c_str());
    std::remove(array.c_str());
    std::remove(big.c_str());
}

TEST(CalibrationFile, AStreamsCentreFrequencyIsKeptOnlyWhenKnown) {
    const std::string text = R"({"nalvor_array_calibration": 1, "reference": 0, "channels": [
        {"channel": 0, "time": 0, "phase": 0, "gain": 1}], "measured_on": {"rx_freq": 433.92e6}})";
    CArrayCalibration cal = ParseArrayCalibration(text, "a");
    ASSERT_TRUE(cal.m_fRxFreq.has_value());
    EXPECT_EQ(*cal.m_fRxFreq, 433.92e6);
    EXPECT_EQ(ArrayCalibrationJson(cal)["measured_on"]["rx_freq"], 433.92e6);
    cal.m_fRxFreq.reset(); // a recording's: the file as the tool always wrote it
    EXPECT_FALSE(ArrayCalibrationJson(cal)["measured_on"].contains("rx_freq"));
}

} // namespace
} // namespace nalvor_rec
