// SPDX-License-Identifier: Apache-2.0
// What a pass met besides the chunks it took: the unclaimed bytes between and around the
// chunks it claims (overlaps, claims past the end, the end of the pass), and the lists that
// keep their first entries only, counting the rest.
#include "driver/ScanFindings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "driver/ScanLimits.h"
#include "support/common/RowName.h"

namespace {

struct ClaimCase {
    const char* name;
    std::uint64_t fileSize;
    std::vector<ByteRange> claims;  // in the order the pass takes them
    bool finished;                  // whether the pass ran to the end of the file
    std::vector<ByteRange> unclaimed;
    std::int64_t unclaimedCount;  // ranges in all, listed or not
    std::uint64_t unclaimedBytes;
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
    *os << c.name;
}

// Ranges as pairs, which GoogleTest compares and prints.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Pairs(const std::vector<ByteRange>& ranges) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const ByteRange& range : ranges)
        pairs.emplace_back(range.start, range.end);
    return pairs;
}

// One byte claimed after each one-byte gap, gaps times over: more gaps than a list keeps.
ClaimCase ManyGaps(std::uint64_t gaps) {
    ClaimCase c{.name = "MoreGapsThanListed",
                .fileSize = 2 * gaps,
                .claims = {},
                .finished = true,
                .unclaimed = {},
                .unclaimedCount = static_cast<std::int64_t>(gaps),
                .unclaimedBytes = gaps};
    for (std::uint64_t i = 0; i < gaps; ++i) {
        c.claims.push_back({2 * i + 1, 2 * i + 2});
        if (c.unclaimed.size() < kMaxListedFindings)
            c.unclaimed.push_back({2 * i, 2 * i + 1});
    }
    return c;
}

const std::vector<ClaimCase>& ClaimCases() {
    static const std::vector<ClaimCase> cases = {
        {.name = "NothingClaimed",
         .fileSize = 100,
         .claims = {},
         .finished = true,
         .unclaimed = {{0, 100}},
         .unclaimedCount = 1,
         .unclaimedBytes = 100},
        {.name = "GapsBeforeBetweenAndAfter",
         .fileSize = 50,
         .claims = {{10, 20}, {30, 40}},
         .finished = true,
         .unclaimed = {{0, 10}, {20, 30}, {40, 50}},
         .unclaimedCount = 3,
         .unclaimedBytes = 30},
        {.name = "ChunksEndToEnd",
         .fileSize = 30,
         .claims = {{0, 10}, {10, 30}},
         .finished = true,
         .unclaimed = {},
         .unclaimedCount = 0,
         .unclaimedBytes = 0},
        // An index found inside a chunk's data, or a chunk inside an index: counted once.
        {.name = "OverlappingClaims",
         .fileSize = 60,
         .claims = {{0, 30}, {20, 40}, {25, 35}},
         .finished = true,
         .unclaimed = {{40, 60}},
         .unclaimedCount = 1,
         .unclaimedBytes = 20},
        // A cut-off chunk's declared size reaches past the end: nothing beyond it is unclaimed.
        {.name = "ClaimPastTheEnd",
         .fileSize = 100,
         .claims = {{10, 250}},
         .finished = true,
         .unclaimed = {{0, 10}},
         .unclaimedCount = 1,
         .unclaimedBytes = 10},
        {.name = "ClaimStartingPastTheEnd",
         .fileSize = 100,
         .claims = {{150, 160}},
         .finished = true,
         .unclaimed = {{0, 100}},
         .unclaimedCount = 1,
         .unclaimedBytes = 100},
        // An empty claim takes nothing: the gaps on either side of it are one range.
        {.name = "EmptyClaimJoinsItsGaps",
         .fileSize = 40,
         .claims = {{10, 10}, {20, 40}},
         .finished = true,
         .unclaimed = {{0, 20}},
         .unclaimedCount = 1,
         .unclaimedBytes = 20},
        // A pass that stopped early (a probe that found the format) leaves the rest unjudged.
        {.name = "UnfinishedPassLeavesTheTail",
         .fileSize = 50,
         .claims = {{10, 20}},
         .finished = false,
         .unclaimed = {{0, 10}},
         .unclaimedCount = 1,
         .unclaimedBytes = 10},
        ManyGaps(kMaxListedFindings + 5),
    };
    return cases;
}

class ScanFindingsClaimTest : public testing::TestWithParam<ClaimCase> {};

TEST_P(ScanFindingsClaimTest, UnclaimedBytesAreWhatNoClaimCovers) {
    const ClaimCase& c = GetParam();
    ScanFindings findings;
    for (const ByteRange& claim : c.claims)
        findings.Claim(claim.start, claim.end, c.fileSize);
    if (c.finished)
        findings.Finish(c.fileSize);

    EXPECT_EQ(Pairs(findings.unclaimed.items), Pairs(c.unclaimed));
    EXPECT_EQ(findings.unclaimed.count, c.unclaimedCount);
    EXPECT_EQ(findings.unclaimedBytes, c.unclaimedBytes);
}

INSTANTIATE_TEST_SUITE_P(Claims, ScanFindingsClaimTest, testing::ValuesIn(ClaimCases()),
                         testsupport::RowName{});

TEST(ScanFindings, ListsKeepTheirFirstEntriesAndCountTheRest) {
    ScanFindings findings;
    const std::uint64_t added = kMaxListedFindings + 3;
    for (std::uint64_t i = 0; i < added; ++i)
        findings.cutOff.Add({.offset = i, .declaredSize = 8, .bytesPresent = 4});
    ASSERT_EQ(findings.cutOff.items.size(), kMaxListedFindings);
    EXPECT_EQ(findings.cutOff.count, static_cast<std::int64_t>(added));
    EXPECT_EQ(findings.cutOff.items.front().offset, 0u);
    EXPECT_EQ(findings.cutOff.items.back().offset, kMaxListedFindings - 1);

    findings.cutOff.Clear();
    EXPECT_TRUE(findings.cutOff.items.empty());
    EXPECT_EQ(findings.cutOff.count, 0);
}

// Each pass starts from nothing: what the last one claimed does not hide the next one's gaps.
TEST(ScanFindings, ResetForgetsTheLastPass) {
    ScanFindings findings;
    findings.Claim(0, 80, 100);
    findings.rejected.Add({.offset = 40, .id = {'0', '0', 'd', 'c'}, .declaredSize = 9});
    findings.repaired.Add({.offset = 60});
    findings.unwitnessedBreaks = 2;
    findings.audioBlocks = 7;
    findings.zeroFilledBytes = 5;
    findings.Finish(100);

    findings.Reset();
    EXPECT_EQ(findings.rejected.count, 0);
    EXPECT_EQ(findings.repaired.count, 0);
    EXPECT_EQ(findings.unwitnessedBreaks, 0);
    EXPECT_EQ(findings.audioBlocks, 0);
    EXPECT_EQ(findings.zeroFilledBytes, 0u);
    EXPECT_EQ(findings.unclaimedBytes, 0u);
    findings.Claim(30, 100, 100);
    findings.Finish(100);
    EXPECT_EQ(Pairs(findings.unclaimed.items), Pairs({{0, 30}}));
    EXPECT_EQ(findings.unclaimedBytes, 30u);
}

}  // namespace
