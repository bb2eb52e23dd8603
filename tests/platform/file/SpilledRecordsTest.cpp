// SPDX-License-Identifier: Apache-2.0
// Records past what memory holds wait in a scratch file beside the output: visited back in the
// order appended, wherever the scratch file had to be made, and never left behind.
#include "platform/file/SpilledRecords.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t stream;
};

Entry EntryNumber(std::uint32_t n) {
    return {n * 24, n * 7 + 1, n % 3};
}

std::vector<Entry> Visit(const SpilledRecords<Entry>& records) {
    std::vector<Entry> seen;
    EXPECT_EQ(records.ForEach([&](const Entry& e) { seen.push_back(e); }), S_OK);
    return seen;
}

void ExpectEntries(const std::vector<Entry>& seen, std::uint32_t first, std::uint32_t count) {
    ASSERT_EQ(seen.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Entry want = EntryNumber(first + i);
        ASSERT_EQ(seen[i].offset, want.offset) << "record " << i;
        ASSERT_EQ(seen[i].size, want.size) << "record " << i;
        ASSERT_EQ(seen[i].stream, want.stream) << "record " << i;
    }
}

// What the folder shows but what a FUSE file system itself keeps of a file removed while open
// (".fuse_hidden...", gone as the file closes).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".fuse_hidden", 0) != 0)
            names.push_back(std::move(name));
    }
    return names;
}

enum class Folder { None, Disk, WithoutUnnamedFiles };

struct SpillCase {
    const char* name;
    Folder folder;
    std::size_t held;
    std::uint32_t count;
};

void PrintTo(const SpillCase& c, std::ostream* os) {
    *os << c.name;
}

class SpilledRecordsTest : public testing::TestWithParam<SpillCase> {};

TEST_P(SpilledRecordsTest, VisitsEveryRecordInOrderAndLeavesNothing) {
    const SpillCase& c = GetParam();
    testsupport::TempDir disk("vorlin-spill");
    std::optional<testsupport::ScopedBindfs> bindfs;
    fs::path folder = disk.Path();
    if (c.folder == Folder::WithoutUnnamedFiles) {
        bindfs.emplace();
        if (!bindfs->Available())
            GTEST_SKIP() << bindfs->Reason();
        folder = bindfs->Path();
    }
    const std::string beside = c.folder == Folder::None ? "" : (folder / "out.avi").string();
    {
        SpilledRecords<Entry> records(beside, c.held);
        for (std::uint32_t n = 0; n < c.count; ++n)
            ASSERT_EQ(records.Append(EntryNumber(n)), S_OK) << "record " << n;
        EXPECT_EQ(records.Size(), c.count);
        ExpectEntries(Visit(records), 0, c.count);
        ExpectEntries(Visit(records), 0, c.count);  // a second visit sees the same
        EXPECT_TRUE(Names(folder).empty()) << "the scratch file shows in the folder";

        // Cleared (as a new RIFF begins), the same records take new ones.
        records.Clear();
        EXPECT_TRUE(records.Empty());
        for (std::uint32_t n = 0; n < c.count / 2; ++n)
            ASSERT_EQ(records.Append(EntryNumber(1000 + n)), S_OK);
        ExpectEntries(Visit(records), 1000, c.count / 2);
    }
    EXPECT_TRUE(Names(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Holdings, SpilledRecordsTest,
    testing::Values(SpillCase{"AllHeldWithoutAFolder", Folder::None, 4, 1000},
                    SpillCase{"FewerThanHeld", Folder::Disk, 64, 10},
                    SpillCase{"ExactlyHeld", Folder::Disk, 64, 64},
                    SpillCase{"OneHeld", Folder::Disk, 1, 300},
                    SpillCase{"ManyBlocksAndATail", Folder::Disk, 1000, 250'003},
                    SpillCase{"FolderWithoutUnnamedFiles", Folder::WithoutUnnamedFiles, 7, 5000}),
    [](const testing::TestParamInfo<SpillCase>& info) { return std::string(info.param.name); });

std::uint64_t FreeBytes(const fs::path& folder) {
    struct statvfs disk {};
    EXPECT_EQ(::statvfs(folder.c_str(), &disk), 0);
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

struct RoomCase {
    const char* name;
    std::uint64_t diskKiB;
    std::uint64_t roomLeft;   // what a spill leaves free at least
    bool outputFillsTheDisk;  // the output takes all but 8 KiB after the first records
};

void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << c.name;
}

class SpilledRecordsRoom : public testing::TestWithParam<RoomCase> {};

// A disk that runs short of the room the output may need, or runs out: the records come back
// into memory, every one in order, and the scratch file goes with the room it took.
TEST_P(SpilledRecordsRoom, ADiskShortOfRoomGetsItBack) {
    const RoomCase& c = GetParam();
    testsupport::ScopedTmpfs disk(c.diskKiB);
    if (!disk.Available())
        GTEST_SKIP() << disk.Reason();
    const std::uint64_t emptyDisk = FreeBytes(disk.Path());
    SpilledRecords<Entry> records((disk / "out.avi").string(), 1000, c.roomLeft);
    std::uint32_t spilledOnce = 0;             // records appended while some waited on the disk
    constexpr std::uint32_t kCount = 200'000;  // 2.4 MB: more than either disk takes
    std::uint64_t outputBytes = 0;
    for (std::uint32_t n = 0; n < kCount; ++n) {
        ASSERT_EQ(records.Append(EntryNumber(n)), S_OK) << "record " << n;
        if (records.Spilling() && FreeBytes(disk.Path()) < emptyDisk)
            spilledOnce = n;
        if (c.outputFillsTheDisk && n == 20'000) {
            outputBytes = FreeBytes(disk.Path()) - 8192;
            std::ofstream(disk / "output", std::ios::binary) << std::string(outputBytes, 'o');
            ASSERT_EQ(fs::file_size(disk / "output"), outputBytes);
        }
    }
    EXPECT_GT(spilledOnce, 1000u) << "nothing went to the disk";
    EXPECT_FALSE(records.Spilling()) << "the disk never ran short";
    ExpectEntries(Visit(records), 0, kCount);
    EXPECT_EQ(FreeBytes(disk.Path()), emptyDisk - (outputBytes + 4095) / 4096 * 4096);
    EXPECT_EQ(Names(disk.Path()), c.outputFillsTheDisk ? std::vector<std::string>{"output"}
                                                       : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SpilledRecordsRoom,
    testing::Values(RoomCase{"HalfTheDiskAtMost", 256, 0, false},
                    RoomCase{"RoomLeftForTheOutput", 2048, std::uint64_t{1} << 20, false},
                    RoomCase{"TheOutputFillsTheDisk", 1024, 0, true}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

TEST(SpilledRecords, AFolderThatIsGoneFailsTheAppend) {
    testsupport::TempDir disk("vorlin-spill-gone");
    SpilledRecords<Entry> records((disk / "missing" / "out.avi").string(), 2);
    ASSERT_EQ(records.Append(EntryNumber(0)), S_OK);
    ASSERT_EQ(records.Append(EntryNumber(1)), S_OK);
    const HRESULT third = records.Append(EntryNumber(2));
    EXPECT_TRUE(third == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
                third == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        << std::hex << third;
    ExpectEntries(Visit(records), 0, 2);
}

}  // namespace
