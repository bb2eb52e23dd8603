// SPDX-License-Identifier: Apache-2.0
// The first failure of a series is what stays, whatever follows it.
#include "platform/win/FirstFailure.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/common/RowName.h"

namespace {

// HRESULT_FROM_WIN32 turns a Win32 error code into a failing HRESULT that differs from the E_
// codes used below.
const HRESULT kDiskFull = HRESULT_FROM_WIN32(112);

struct SeriesCase {
    const char* name;
    std::vector<HRESULT> statuses;  // in the order the operations returned them
    HRESULT kept;
};

// S_FALSE and VFW_S_NO_MORE_ITEMS are success codes, so FAILED is false for them and the kept
// value stays S_OK.
const SeriesCase kSeriesCases[] = {
    {"NothingFailed", {S_OK, S_OK}, S_OK},
    {"SuccessCodesAreNoFailure", {S_FALSE, VFW_S_NO_MORE_ITEMS}, S_OK},
    {"OneFailure", {S_OK, kDiskFull, S_OK}, kDiskFull},
    {"TheFirstOfTwoFailures", {E_OUTOFMEMORY, kDiskFull}, E_OUTOFMEMORY},
    {"ALaterSuccessKeepsTheFailure", {E_UNEXPECTED, S_OK, S_FALSE}, E_UNEXPECTED},
};

class FirstFailureTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(FirstFailureTest, KeepsTheFirstFailureOfTheSeries) {
    // kept starts at S_OK and KeepFirstFailure updates it through its reference. The call returns
    // the kept value, which each step checks.
    HRESULT kept = S_OK;
    for (HRESULT status : GetParam().statuses)
        EXPECT_EQ(KeepFirstFailure(kept, status), kept) << "each call answers what is kept";
    EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Series, FirstFailureTest, testing::ValuesIn(kSeriesCases),
                         testsupport::RowName{});

}  // namespace
