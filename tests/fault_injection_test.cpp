// Running out of memory inside an export: for each export that allocates, the
// k-th storage request of its call is made to fail, for every k until the call
// no longer reaches a k-th request. Each failed call must return 1, give back
// every byte it held and leave the outputs the interface promises to keep.
#include "alloc_sweep.h"
#include "export_calls.h"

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
// the call makes when nothing fails; that last call must give a_Good.
int FailEachAllocationInTurn(const ExportCall& a_Call, const CallOutputs& a_Good, const CallOutputs& a_Alt) {
    CallOutputs out(a_Call.m_nSamples);
    const int nRequests = nvtest::SweepAllocFailures(
        [&] {
            out = CallOutputs(a_Call.m_nSamples);
            return a_Call.m_Run(out);
        },
        [&](int) { EXPECT_TRUE(FailureLeftOnlyAllowed(a_Call, out, a_Good, a_Alt)); });
    EXPECT_TRUE(nvtest::SameOutputs(out, a_Good)) << "the call without a failure";
    return nRequests;
}

TEST(FaultInjection, EveryAllocationFailureOfEveryExportFailsCleanly) {
    int nExports = 0;
    for (const ExportCall& call : nvtest::RepresentativeCalls(7, 64)) {
        if (!call.m_bFramed)
            continue;
        SCOPED_TRACE(call.m_Name);
        ++nExports;
        CallOutputs good(call.m_nSamples), alt(call.m_nSamples);
        // Without the outputs of a good call there is nothing to compare
        // failures with: go on with the next export.
        const bool bGood = call.m_Run(good) == 0 && (!call.m_Alt || call.m_Alt(alt) == 0);
        EXPECT_TRUE(bGood) << "the call without a failure failed";
        if (!bGood)
            continue;
        const int nRequests = FailEachAllocationInTurn(call, good, alt);
        // Every framed export allocates working storage (at least one vector
        // and, for the estimators, the transform object).
        EXPECT_GE(nRequests, 2);
    }
    EXPECT_EQ(nExports, 6);
}

} // namespace
