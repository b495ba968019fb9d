// The channels of one or several recordings and the frames of one, read as
// the raw cf32 files written here byte by byte (interleaved little-endian
// float32 I and Q, frame by frame) hold them; and the refusals, in the
// library's own words unless the caller names its options.
#include "channel_set.h"
#include "frame_source.h"
#include "recording_error.h"
#include "stream_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace nalvor_rec {
namespace {

// A raw cf32 file of a_nChannels interleaved channels: sample k of channel c
// is (k + 0.25 c, -k). a_nNaN: a frame whose channel a_nChannels - 1 is NaN.
std::string WriteCf32(const std::string& a_Name, int a_nFrames, int a_nChannels, int a_nNaN = -1) {
    const std::string path = ::testing::TempDir() + a_Name;
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < a_nFrames; ++k)
        for (int c = 0; c < a_nChannels; ++c) {
            float iq[2] = {static_cast<float>(k + 0.25 * c), static_cast<float>(-k)};
            if (k == a_nNaN && c == a_nChannels - 1)
                iq[0] = std::numeric_limits<float>::quiet_NaN();
            unsigned char bytes[8];
            std::memcpy(bytes, iq, sizeof bytes); // the hosts the tests run on are little-endian
            out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        }
    return path;
}

// The message a_Body throws, and its kind.
template <class F> std::pair<std::string, int> Refusal(F a_Body) {
    try {
        a_Body();
    } catch (const CRecordingError& e) {
        return {e.what(), e.Kind()};
    }
    return {"", 0};
}

TEST(ChannelSet, SeveralRecordingsAreChannelsInOrder) {
    const std::string a = WriteCf32("set_a.cf32", 6, 2), b = WriteCf32("set_b.cf32", 6, 2);
    CReadOptions two;
    two.m_nChannels = 2;
    const CChannelSet set({a, b}, two, false);
    ASSERT_EQ(set.Channels(), 4);
    EXPECT_EQ(set.Samples(), 6u);
    EXPECT_EQ(set.Describe(3), "channel 3 ('" + b + "')");
    std::vector<Ipp64fc> got(4);
    set.Read(3, 2, 4, got.data()); // b's second channel from frame 2
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[static_cast<std::size_t>(k)].re, k + 2 + 0.25);
        EXPECT_EQ(got[static_cast<std::size_t>(k)].im, -(k + 2));
    }
    std::vector<Ipp64fc> ch0(3), ch3(3);
    Ipp64fc* out[4] = {ch0.data(), nullptr, nullptr, ch3.data()};
    set.ReadChannels(1, 3, out);
    EXPECT_EQ(ch0[0].re, 1.0);
    EXPECT_EQ(ch3[2].re, 3.25);
}

TEST(ChannelSet, RefusalsInTheLibrarysWordsOrTheCallers) {
    const std::string a = WriteCf32("ref_a.cf32", 6, 1), shorter = WriteCf32("ref_b.cf32", 5, 1);
    EXPECT_EQ(Refusal([&] {
                  CChannelSet({a, shorter}, CReadOptions{}, false);
              }),
              std::make_pair("lengths differ: '" + a + "' holds 6 samples per channel, '" + shorter + "' 5",
                             static_cast<int>(NALVOR_ERROR_ARGUMENT)));
    EXPECT_EQ(Refusal([&] { CChannelSet({a}, CReadOptions{}, false); }).first,
              "'" + a + "' holds one channel; give a recording of several channels or several recordings");
    CReadOptions none;
    none.m_nChannels = 0;
    EXPECT_EQ(Refusal([&] { CChannelSet({a, a}, none, false); }).first, "the channels option must be at least 1");
    none.m_Names.m_Channels = "--channels";
    EXPECT_EQ(Refusal([&] { CChannelSet({a, a}, none, false); }).first, "--channels must be at least 1");
    const CChannelSet set({a, a}, CReadOptions{}, false);
    EXPECT_EQ(Refusal([&] { set.RequireChannel(2, "the reference"); }).first,
              "the reference 2 is not a channel: there are 2 (0 to 1)");
}

TEST(ChannelSet, ANonFiniteSampleIsNamedWhereItIs) {
    const std::string a = WriteCf32("nan_a.cf32", 6, 1), b = WriteCf32("nan_b.cf32", 6, 1, 3);
    const CChannelSet set({a, b}, CReadOptions{}, false);
    std::vector<Ipp64fc> got(4);
    const std::string why = "channel 1 ('" + b + "') has a sample that is NaN or infinite (sample 3)";
    EXPECT_EQ(Refusal([&] { set.Read(1, 1, 4, got.data()); }).first, why);
    set.ReadAsIs(1, 1, 4, got.data());
    EXPECT_TRUE(std::isnan(got[2].re));
    EXPECT_EQ(set.NonFinite(1, 1, got.data(), 4), why);
    set.Read(1, 0, 3, got.data()); // before it: read as any other
}

TEST(FrameSource, BlocksOfAFileAndAStreamsBlockReadWhatTheFileHolds) {
    const std::string path = WriteCf32("frames.cf32", 10, 2);
    CReadOptions two;
    two.m_nChannels = 2;
    CFrameSource source(path, two, false);
    ASSERT_EQ(source.Channels(), 2);
    ASSERT_EQ(source.Total(), 10u);
    std::vector<Ipp64fc> c0(4), c1(4);
    Ipp64fc* out[2] = {c0.data(), c1.data()};
    EXPECT_EQ(source.Read(4, out), 4u);
    EXPECT_EQ(source.Read(4, out), 4u);
    EXPECT_EQ(c1[0].re, 4.25);
    EXPECT_EQ(source.Read(4, out), 2u);
    EXPECT_EQ(c0[1].re, 9.0);

    // Blocks of 4 every 5 frames: the hop reads past frame 4, the last block is short.
    CFrameSource again(path, two, false);
    CStreamBlock block(again);
    EXPECT_EQ(block.Take(0, 4), 4u);
    EXPECT_EQ(block.Take(5, 4), 4u);
    EXPECT_EQ(block.Channel(1)[0].re, 5.25);
    EXPECT_EQ(block.Take(8, 4), 2u);
    EXPECT_EQ(block.Channel(0)[1].re, 9.0);
    EXPECT_EQ(block.End(), 10u);
}

TEST(FrameSource, StandardInputNeedsItsDatatype) {
    // Refused before standard input is touched.
    EXPECT_EQ(
        Refusal([] { CFrameSource("-", CReadOptions{}, false); }),
        std::make_pair(std::string("standard input holds raw samples: give their datatype with the format option"),
                       static_cast<int>(NALVOR_ERROR_ARGUMENT)));
    CReadOptions given;
    given.m_Format = "cf32";
    given.m_nChannels = 0;
    given.m_Names.m_Channels = "--channels";
    EXPECT_EQ(Refusal([&] { CFrameSource("-", given, false); }).first, "--channels must be 1 to 4096");
}

} // namespace
} // namespace nalvor_rec
