// Running out of memory inside an export: for each export that allocates, the
// k-th storage request of its call is made to fail, for every k until the call
// no longer reaches a k-th request. Each failed call must return 1, give back
// every byte it held and leave the outputs the interface promises to keep.
#include "export_calls.h"
#include "platform/alloc_fault.h"
#include "siglib/alloc_counters.h"

#include <gtest/gtest.h>

namespace {

using nvtest::CallOutputs;
using nvtest::ExportCall;
using nvtest::OnFailure;

// True when every field of a_Failed is one that a failure may leave.
testing::AssertionResult FailureLeftOnlyAllowed(const ExportCall& a_Call, const CallOutputs& a_Failed,
                                                const CallOutputs& a_Good, const CallOutputs& a_Alt) {
    const CallOutputs fresh(a_Call.m_nSamples);
    for (int f = 0; f < CallOutputs::kFields; ++f) {
        OnFailure ePolicy = OnFailure::kUntouched;
        for (const auto& p : a_Call.m_Partial)
            if (p.first == f)
                ePolicy = p.second;
        bool bOk = nvtest::SameField(a_Failed, fresh, f);
        if (ePolicy == OnFailure::kUntouchedOrFinal)
            bOk = bOk || nvtest::SameField(a_Failed, a_Good, f);
        if (ePolicy == OnFailure::kUntouchedOrAlt)
            bOk = bOk || nvtest::SameField(a_Failed, a_Alt, f);
        if (!bOk)
            return testing::AssertionFailure() << "output field " << f << " was written";
    }
    return testing::AssertionSuccess();
}

// Fails the k-th request for k = 1, 2, ... and returns the number of requests
// the call makes when nothing fails.
int FailEachAllocationInTurn(const ExportCall& a_Call, const CallOutputs& a_Good, const CallOutputs& a_Alt) {
    for (int k = 1; k < 1000; ++k) {
        CallOutputs out(a_Call.m_nSamples);
        const int nBefore = VexSigLib::g_nBytesInUse;
        nvp::SetAllocFailure(k);
        const int nStatus = a_Call.m_Run(out);
        const bool bDelivered = nvp::AllocFailureDelivered();
        nvp::SetAllocFailure(0);
        EXPECT_EQ(VexSigLib::g_nBytesInUse, nBefore) << "k = " << k;
        if (!bDelivered) { // the call made fewer than k requests
            EXPECT_EQ(nStatus, 0) << "k = " << k;
            EXPECT_TRUE(nvtest::SameOutputs(out, a_Good)) << "k = " << k;
            return k - 1;
        }
        EXPECT_EQ(nStatus, 1) << "k = " << k;
        EXPECT_TRUE(FailureLeftOnlyAllowed(a_Call, out, a_Good, a_Alt)) << "k = " << k;
    }
    ADD_FAILURE() << "no end to the allocations";
    return 0;
}

TEST(FaultInjection, EveryAllocationFailureOfEveryExportFailsCleanly) {
    int nExports = 0;
    for (const ExportCall& call : nvtest::RepresentativeCalls(7, 64)) {
        if (!call.m_bFramed)
            continue;
        SCOPED_TRACE(call.m_Name);
        ++nExports;
        CallOutputs good(call.m_nSamples), alt(call.m_nSamples);
        ASSERT_EQ(call.m_Run(good), 0);
        if (call.m_Alt) {
            ASSERT_EQ(call.m_Alt(alt), 0);
        }
        const int nRequests = FailEachAllocationInTurn(call, good, alt);
        // Every framed export allocates working storage (at least one vector
        // and, for the estimators, the transform object).
        EXPECT_GE(nRequests, 2);
    }
    EXPECT_EQ(nExports, 6);
}

} // namespace
