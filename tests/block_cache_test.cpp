// Reuse of large freed blocks by the primitive allocator: served again,
// invisible to the vector byte counters, and still subject to injected
// failures.
#include "platform/alloc_fault.h"
#include "platform/block_cache.h"
#include "platform/cache_switch.h"
#include "platform/primitives.h"
#include "siglib/vector_ipp.h"
#include "threads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kLarge = 1 << 20;

TEST(BlockCache, BlocksOfBothSizeClassesAreReusedWhenEnabled) {
    for (const int nBytes : {8 << 10, static_cast<int>(nvp::kMinLargeBlockBytes) - 1000, kLarge}) {
        SCOPED_TRACE(testing::Message() << nBytes << " bytes");
        std::uint8_t* p = ippsMalloc_8u(nBytes);
        ASSERT_NE(p, nullptr);
        p[nBytes - 1] = 7;
        ippsFree(p);
        std::uint8_t* q = ippsMalloc_8u(nBytes - 100); // any fit of at least half the block
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u);
        if (nvp::BlockCacheEnabled()) {
            EXPECT_EQ(q, p);
        }
        q[nBytes - 101] = 1;
        ippsFree(q);
    }
}

TEST(BlockCache, SmallBlocksCannotCrowdOutLargeOnes) {
    // More small blocks than their class keeps, all freed at once, then one
    // large block: it is still reused.
    std::vector<std::uint8_t*> small;
    for (int i = 0; i < 2 * nvp::kMaxSmallCachedBlocks; ++i)
        small.push_back(ippsMalloc_8u(16 << 10));
    std::uint8_t* p = ippsMalloc_8u(kLarge);
    for (std::uint8_t* s : small)
        ippsFree(s);
    ASSERT_NE(p, nullptr);
    ippsFree(p);
    std::uint8_t* q = ippsMalloc_8u(kLarge);
    if (nvp::BlockCacheEnabled()) {
        EXPECT_EQ(q, p);
    }
    ippsFree(q);
}

TEST(BlockCache, OldBlocksMakeWayForNewOnes) {
    // The cache full of blocks of a size no longer asked for: a newly freed
    // block of another size still goes in, and is served again.
    std::vector<std::uint8_t*> old;
    for (int i = 0; i < nvp::kMaxCachedBlocks + 2; ++i)
        old.push_back(ippsMalloc_8u(static_cast<int>(nvp::kMinLargeBlockBytes)));
    for (std::uint8_t* p : old)
        ippsFree(p);
    std::uint8_t* p = ippsMalloc_8u(4 * kLarge);
    ASSERT_NE(p, nullptr);
    ippsFree(p);
    std::uint8_t* q = ippsMalloc_8u(4 * kLarge);
    if (nvp::BlockCacheEnabled()) {
        EXPECT_EQ(q, p);
    }
    ippsFree(q);
}

TEST(BlockCache, SwitchedOffKeepsNothing) {
    if (nvp::BlockCacheEnabled())
        GTEST_SKIP() << "the cache is on (NALVOR_CACHES=0 turns it off)";
    std::uint8_t* p = ippsMalloc_8u(kLarge);
    ASSERT_NE(p, nullptr);
    ippsFree(p);
    std::size_t nCapacity = 0;
    EXPECT_EQ(nvp::TakeCachedBlock(kLarge, &nCapacity), nullptr);
}

TEST(BlockCache, InjectedFailureHitsTheRequestEvenWithACachedBlock) {
    ippsFree(ippsMalloc_8u(kLarge)); // leaves a block in the cache
    nvp::SetAllocFailure(1);
    EXPECT_EQ(ippsMalloc_8u(kLarge), nullptr);
    EXPECT_TRUE(nvp::AllocFailureDelivered());
    std::uint8_t* p = ippsMalloc_8u(kLarge);
    EXPECT_NE(p, nullptr);
    ippsFree(p);
}

TEST(BlockCache, CountersSeeVectorStorageOnly) {
    const std::int32_t nBefore = VexSigLib::g_nBytesInUse.load();
    {
        VexSigLib::CVectorIpp<Ipp64fc> v(1 << 16);
        EXPECT_EQ(VexSigLib::g_nBytesInUse.load(), nBefore + (1 << 20));
    }
    EXPECT_EQ(VexSigLib::g_nBytesInUse.load(), nBefore); // the cached block is not counted
}

TEST(BlockCache, ConcurrentUseKeepsBlocksApart) {
    // Each thread writes its own pattern into each block it holds and checks
    // it before freeing: two owners of one block would overwrite each other.
    nvtest::ExpectAllThreadsSucceed(4, [](int a_nThread) {
        const auto nTag = static_cast<std::uint8_t>(a_nThread + 1);
        bool bOk = true;
        for (int i = 0; i < 200; ++i) {
            const int nBytes =
                static_cast<int>(i % 2 ? nvp::kMinLargeBlockBytes : nvp::kMinCachedBytes) + 4096 * (i % 7);
            std::uint8_t* p = ippsMalloc_8u(nBytes);
            if (p == nullptr)
                continue;
            p[0] = p[nBytes - 1] = nTag;
            std::this_thread::yield();
            bOk = bOk && p[0] == nTag && p[nBytes - 1] == nTag;
            ippsFree(p);
        }
        return bOk;
    });
}

} // namespace
