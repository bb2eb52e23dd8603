// SPDX-License-Identifier: Apache-2.0
// The candidate search over a window: which offsets it hands to the full chunk match. Each row
// plants ids on a background at known offsets; exactly those before the end must be visited.
#include "driver/ChunkMatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "support/common/RowName.h"

namespace {

// The bytes are copied up to their terminating NUL, so a plant cannot hold a zero byte.
struct Planted {
    std::size_t at;
    const char* bytes;
};

// The offsets the search must hand to its callback, in ascending order.
struct CandidateCase {
    const char* name;
    char background;               // the byte every unplanted position holds
    std::size_t end;               // positions [0, end) are searched
    std::vector<Planted> planted;  // bytes put in, ids or near misses
    std::vector<std::size_t> visited;
};

// Lets googletest print a failing row by its name instead of dumping its fields.
void PrintTo(const CandidateCase& c, std::ostream* os) {
    *os << c.name;
}

// The window and the 15 bytes past its end that the search may read, in an allocation of just
// that size so that a read beyond them shows under the address sanitizer. Plants may run past it.
std::vector<std::uint8_t> Window(const CandidateCase& c) {
    // The buffer is built 8 bytes longer than window plus tail, so plants near the end copy
    // without overflowing. Only the first end + 15 bytes are kept. With end 35 and "00d" at 47,
    // the plant fills bytes 47 to 49, and 49 is the last byte kept.
    std::vector<std::uint8_t> planted(c.end + 15 + 8, static_cast<std::uint8_t>(c.background));
    // Every plant must end within end + 23 bytes, or this copy writes past the buffer.
    for (const Planted& plant : c.planted)
        std::memcpy(planted.data() + plant.at, plant.bytes, std::strlen(plant.bytes));
    return std::vector<std::uint8_t>(planted.begin(),
                                     planted.begin() + static_cast<std::ptrdiff_t>(c.end + 15));
}

const std::vector<CandidateCase>& CandidateCases() {
    // A candidate is two decimal digits and two ASCII letters of either case (00dc, 00DC, 07Ab),
    // or JUNK, idx1 or ix01 exactly. Characters just outside those ranges, lower-case variants,
    // other index numbers and top-bit-set bytes are rejected. A run of '0' is not a candidate, so
    // "0000ab" yields only its last four bytes, at 152. Overlaps each count: "ix01wb" yields 40
    // and 42. Any start below end is visited even when the id runs past end, as at 39 and 2. A
    // start at or past end is never visited, even when the bytes are there, as with an empty
    // window.
    static const std::vector<CandidateCase> cases = {
        {.name = "EveryIdAtEveryAlignment",
         .background = '.',
         .end = 80,
         .planted = {{0, "00dc"},
                     {5, "01wb"},
                     {11, "JUNK"},
                     {17, "idx1"},
                     {22, "ix01"},
                     {28, "00db"},
                     {35, "02tx"},
                     {46, "00DC"},
                     {52, "07Ab"},
                     {63, "00dc"},
                     {73, "01wb"}},
         .visited = {0, 5, 11, 17, 22, 28, 35, 46, 52, 63, 73}},
        {.name = "NearMissesAreNotCandidates",
         .background = '.',
         .end = 108,
         .planted = {{0, "0/dc"},
                     {6, "0:dc"},
                     {12, "00@c"},
                     {18, "00[c"},
                     {24, "00`c"},
                     {30, "00{c"},
                     {36, "00d1"},
                     {42, "JUNk"},
                     {48, "JUN "},
                     {54, "idx2"},
                     {60, "ix02"},
                     {66, "iX01"},
                     {72, "id01"},
                     {78, "0 dc"},
                     {84, "\xb0.dc"},
                     {90,
                      "0\xb0"
                      "dc"},
                     {96, "00\xe4\xe3"},
                     {102, "J\xd5NK"}},
         .visited = {}},
        {.name = "GarbageOfZeroCharacters",
         .background = '0',
         .end = 200,
         .planted = {},
         .visited = {}},
        {.name = "OneIdInZeroCharacters",
         .background = '0',
         .end = 200,
         .planted = {{101, "01wb"}, {150, "0000ab"}},
         .visited = {101, 152}},
        {.name = "OverlappingIds",
         .background = '.',
         .end = 64,
         .planted = {{0, "00dc00dc00dc"}, {20, "JUNKJUNK"}, {40, "ix01wb"}, {50, "000ab"}},
         .visited = {0, 4, 8, 20, 24, 40, 42, 51}},
        {.name = "IdsAtTheEndRunPastIt",
         .background = '.',
         .end = 40,
         .planted = {{30, "JUNK"}, {34, "01wb"}, {39, "00dc"}, {43, "idx1"}},
         .visited = {30, 34, 39}},
        {.name = "WindowShorterThanAnId",
         .background = '.',
         .end = 3,
         .planted = {{0, "00JUNK"}},
         .visited = {0, 2}},
        {.name = "LastBlockShorterThanAnId",
         .background = '0',
         .end = 35,
         .planted = {{29, "00dc"}, {33, "00JUNK"}},
         .visited = {29, 33}},
        {.name = "IdStartPastTheEndReachingThePaddingsLastByte",
         .background = '.',
         .end = 35,
         .planted = {{47, "00d"}},
         .visited = {}},
        {.name = "EmptyWindow",
         .background = '0',
         .end = 0,
         .planted = {{0, "00dc"}},
         .visited = {}},
    };
    return cases;
}

class CandidateSearch : public ::testing::TestWithParam<CandidateCase> {};

// The callback never accepts, so the search must scan every start below end and report end as
// where it stopped.
TEST_P(CandidateSearch, VisitsExactlyThePlantedIds) {
    const CandidateCase& c = GetParam();
    const std::vector<std::uint8_t> window = Window(c);
    std::vector<std::size_t> visited;
    const std::size_t stoppedAt = ForEachCandidate(window.data(), c.end, [&](std::size_t p) {
        visited.push_back(p);
        return false;
    });
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(stoppedAt, c.end);
}

// The callback accepts the second expected candidate. The search must return that offset and make
// no call after it. Rows with fewer than two candidates have nothing to test.
TEST_P(CandidateSearch, StopsAtTheFirstVisitThatTakes) {
    const CandidateCase& c = GetParam();
    if (c.visited.size() < 2)
        GTEST_SKIP() << "needs two candidates";
    const std::vector<std::uint8_t> window = Window(c);
    const std::size_t taken = c.visited[1];
    std::vector<std::size_t> visited;
    const std::size_t stoppedAt = ForEachCandidate(window.data(), c.end, [&](std::size_t p) {
        visited.push_back(p);
        return p == taken;
    });
    EXPECT_EQ(stoppedAt, taken);
    EXPECT_EQ(visited, (std::vector<std::size_t>{c.visited[0], taken}));
}

INSTANTIATE_TEST_SUITE_P(Windows, CandidateSearch, ::testing::ValuesIn(CandidateCases()),
                         testsupport::RowName{});

}  // namespace
