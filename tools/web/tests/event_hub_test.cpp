// The hub's promises: a client that reads sees every message once and in
// order; one that does not read loses only its oldest messages, counted, and
// never slows the publisher or the other clients.
#include "event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nalvor_web {
namespace {

using namespace std::chrono_literals;

std::vector<CEvent> Drain(CSubscription& a_Sub) {
    std::vector<CEvent> got;
    a_Sub.Wait(got, 0ms);
    return got;
}

TEST(EventHub, NewClientGetsHistoryThenTheStreamWithoutGapOrRepeat) {
    CEventHub hub({8, 3, 4});
    for (int i = 1; i <= 5; ++i)
        hub.Publish("m" + std::to_string(i));
    std::vector<CEvent> history;
    std::shared_ptr<CSubscription> sub = hub.Subscribe(history);
    ASSERT_EQ(history.size(), 3u); // the newest three
    EXPECT_EQ(history.front().m_nId, 3u);
    EXPECT_EQ(*history.back().m_pData, "m5");
    hub.Publish("m6");
    const std::vector<CEvent> next = Drain(*sub);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].m_nId, 6u);
}

TEST(EventHub, SlowClientLosesOldestCountedWhileOthersGetAll) {
    CEventHub hub({4, 16, 4});
    std::vector<CEvent> history;
    std::shared_ptr<CSubscription> stalled = hub.Subscribe(history);
    std::shared_ptr<CSubscription> reader = hub.Subscribe(history);
    std::vector<std::uint64_t> seen;
    for (int i = 1; i <= 10; ++i) {
        hub.Publish(std::to_string(i));
        for (const CEvent& e : Drain(*reader))
            seen.push_back(e.m_nId);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(reader->Missed(), 0u);
    const std::vector<CEvent> late = Drain(*stalled);
    ASSERT_EQ(late.size(), 4u); // its queue's capacity: the newest four
    EXPECT_EQ(late.front().m_nId, 7u);
    EXPECT_EQ(stalled->Missed(), 6u);
}

TEST(EventHub, RefusesClientsBeyondItsLimitAndFreesTheirPlace) {
    CEventHub hub({4, 4, 2});
    std::vector<CEvent> history;
    auto a = hub.Subscribe(history);
    auto b = hub.Subscribe(history);
    EXPECT_EQ(hub.Subscribe(history), nullptr);
    hub.Unsubscribe(a);
    EXPECT_NE(hub.Subscribe(history), nullptr);
}

TEST(EventHub, CloseWakesWaitingClients) {
    CEventHub hub;
    std::vector<CEvent> history;
    auto sub = hub.Subscribe(history);
    std::atomic<bool> ended{false};
    std::thread client([&] {
        std::vector<CEvent> got;
        while (sub->Wait(got, 10s)) {
        }
        ended = true;
    });
    hub.Close();
    client.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(hub.Subscribe(history), nullptr);
}

// Many publishers and readers at once (run under ThreadSanitizer too): every
// reader's ids strictly increase and what it saw plus what it missed is all.
TEST(EventHub, ConcurrentPublishersAndReadersStayConsistent) {
    CEventHub hub({64, 64, 16});
    constexpr int kPublishers = 4, kEach = 2000, kReaders = 6;
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> counts(kReaders, 0), missed(kReaders, 0);
    std::vector<bool> ordered(kReaders, true);
    std::vector<std::shared_ptr<CSubscription>> subs;
    std::vector<CEvent> history;
    for (int r = 0; r < kReaders; ++r)
        subs.push_back(hub.Subscribe(history));
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            std::uint64_t last = 0;
            std::vector<CEvent> got;
            bool open = true;
            while (open) {
                got.clear();
                open = subs[r]->Wait(got, 50ms);
                for (const CEvent& e : got) {
                    ordered[r] = ordered[r] && e.m_nId > last;
                    last = e.m_nId;
                }
                counts[r] += got.size();
                if (r % 2 == 1)
                    std::this_thread::sleep_for(1ms); // a slow reader
            }
            missed[r] = subs[r]->Missed();
        });
    std::vector<std::thread> publishers;
    for (int p = 0; p < kPublishers; ++p)
        publishers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                hub.Publish("x");
        });
    for (std::thread& t : publishers)
        t.join();
    hub.Close();
    for (std::thread& t : threads)
        t.join();
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_TRUE(ordered[r]) << "reader " << r;
        EXPECT_EQ(counts[r] + missed[r], static_cast<std::uint64_t>(kPublishers * kEach)) << "reader " << r;
    }
}

} // namespace
} // namespace nalvor_web
