// Output files written through their writer thread: every byte lands in the
// order given, whatever the sizes of the writes; a failed write is reported
// with its reason and nothing reaches the destination; an abandoned output
// leaves no file behind; the content's hash, on a thread of its own, is the
// SHA-512 of every byte in order; the reader's check of a dataset against a
// hash concludes only on every byte, in order, fed from any thread.
#include "background_writer.h"
#include "data_check.h"
#include "output_commit.h"
#include "recording_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nalvor_rec::CBackgroundWriter;
using nalvor_rec::COutputFile;
using nalvor_rec::CRecordingError;

constexpr std::size_t kChunk = CBackgroundWriter::kChunkBytes;

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/nalvor-output-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_Dir = name;
    }
    void TearDown() override {
        for (const std::string& f : Entries())
            ::unlink((m_Dir + "/" + f).c_str());
        ::rmdir(m_Dir.c_str());
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(m_Dir.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    std::string m_Dir;
};

std::vector<unsigned char> Pattern(std::size_t a_n) {
    std::vector<unsigned char> v(a_n);
    std::uint32_t x = 12345;
    for (unsigned char& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

TEST_F(OutputFile, EveryByteLandsInOrderWhateverTheWriteSizes) {
    // Around the writer's buffer size, and more writes than it has buffers.
    const std::size_t sizes[] = {1, 7,          4096,           kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5,
                                 2, kChunk / 2, kChunk / 2 + 3, 5 * kChunk, 100,    0,          65536};
    std::size_t total = 0;
    for (std::size_t n : sizes)
        total += n;
    const std::vector<unsigned char> bytes = Pattern(total);
    const std::string dest = m_Dir + "/out.bin";
    {
        COutputFile out(dest);
        std::size_t at = 0;
        for (std::size_t n : sizes) {
            out.Write(bytes.data() + at, n);
            at += n;
        }
        nalvor_rec::CommitOutputs({&out});
    }
    std::ifstream in(dest, std::ios::binary);
    const std::vector<unsigned char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFile, FailedWriteIsReportedAndNothingLands) {
    // The file size limit makes write fail (EFBIG) past 1 MiB, as a full disk
    // would with ENOSPC.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string dest = m_Dir + "/out.bin";
    const std::vector<unsigned char> bytes = Pattern(8 * kChunk);
    std::string message;
    try {
        COutputFile out(dest);
        for (std::size_t at = 0; at < bytes.size(); at += 65536)
            out.Write(bytes.data() + at, 65536);
        nalvor_rec::CommitOutputs({&out});
    } catch (const CRecordingError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "cannot write output file '" + dest + "': File too large");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(OutputFile, AbandonedOutputLeavesNoFile) {
    const std::vector<unsigned char> bytes = Pattern(6 * kChunk + 11);
    {
        COutputFile out(m_Dir + "/out.bin");
        out.Write(bytes.data(), bytes.size());
    }
    EXPECT_TRUE(Entries().empty());
}

// FIPS 180-2's long test vector: SHA-512 of one million 'a'.
const char* const kMillionA = "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
                              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b";

TEST_F(OutputFile, HashedContentIsTheSha512OfEveryByteInOrder) {
    const std::vector<unsigned char> bytes(1000000, 'a');
    COutputFile out(m_Dir + "/out.bin");
    out.HashContent();
    for (std::size_t at = 0, n = 1; at < bytes.size(); at += n, n = n * 3 + 1)
        out.Write(bytes.data() + at, std::min(n, bytes.size() - at));
    nalvor_rec::CommitOutputs({&out});
    EXPECT_EQ(out.ContentSha512(), kMillionA);
}

TEST(DataCheck, ConcludesOnEveryByteFedInOrderFromAnyThread) {
    const std::vector<unsigned char> bytes(1000000, 'a');
    constexpr std::size_t kPiece = 4096;
    for (const bool matching : {true, false}) {
        std::string expected = kMillionA;
        expected[0] = matching ? 'E' : '0'; // either case is a hex digit
        nalvor_rec::CDataCheck check(expected, bytes.size(), "d", "m");
        // Pieces read on four threads, each in its own order: those that do
        // not continue the hashed bytes are skipped, then fed again in order.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t at = static_cast<std::size_t>(t) * kPiece; at < bytes.size() - 2 * kPiece;
                     at += 4 * kPiece)
                    check.Feed(at, kPiece, bytes.data() + at);
            });
        for (std::thread& t : threads)
            t.join();
        std::string message;
        try {
            for (std::uint64_t at = check.Next(); at < bytes.size(); at = check.Next())
                check.Feed(at, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes.size() - at)),
                           bytes.data() + at);
            check.Conclude();
        } catch (const CRecordingError& e) {
            message = e.what();
        }
        EXPECT_EQ(message.empty(), matching) << message;
        if (!matching) {
            EXPECT_NE(message.find("'d' is not the data that 'm' describes"), std::string::npos) << message;
        }
    }
}

} // namespace
