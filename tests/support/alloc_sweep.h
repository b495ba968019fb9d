// Runs a call once with each of its allocations failing in turn.
#ifndef NALVOR_TESTS_ALLOC_SWEEP_H
#define NALVOR_TESTS_ALLOC_SWEEP_H

#include "platform/alloc_fault.h"
#include "siglib/alloc_counters.h"

#include <gtest/gtest.h>

#include <string>

namespace nvtest {

// For k = 1, 2, ...: makes the k-th allocation of a_Call fail and runs it;
// checks status 1 and that the bytes in use are back, then a_Check(k). Stops
// at the first k that a_Call no longer reaches, which must succeed. Returns
// the number of allocations a_Call makes. a_Call prefills its outputs itself.
template <class Call, class Check> int SweepAllocFailures(Call&& a_Call, Check&& a_Check) {
    for (int k = 1; k < 1000; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        const int nBefore = VexSigLib::g_nBytesInUse;
        nvp::SetAllocFailure(k);
        const int nStatus = a_Call();
        const bool bFailed = nvp::AllocFailureDelivered();
        nvp::SetAllocFailure(0);
        EXPECT_EQ(VexSigLib::g_nBytesInUse, nBefore);
        if (!bFailed) {
            EXPECT_EQ(nStatus, 0);
            return k - 1;
        }
        EXPECT_EQ(nStatus, 1);
        a_Check(k);
    }
    ADD_FAILURE() << "no end to the allocations";
    return -1;
}

} // namespace nvtest

#endif
