// SPDX-License-Identifier: Apache-2.0
// File handles: opening, positioned reads, 64-bit moves, identity, and files still growing.
#include "platform/win/FileApi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

// This share mode lets other handles read, write or delete while one is open, as the growing-file
// and deleted-file tests need.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// dir_ is declared after tempDir_ and is therefore initialized after it, so Path() is valid when
// dir_ copies it.
class FileApiFixture : public testing::Test {
  protected:
    // 1000 bytes, byte i holding i % 251.
    std::string MakePatternFile(const std::string& name, int size = 1000) {
        // Byte i is i % 251. Because 251 is prime, a read from a wrong offset gives other bytes
        // unless the error is a multiple of 251. For example, offset 300 holds 49.
        const std::string path = (dir_ / name).string();
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < size; ++i)
            file.put(static_cast<char>(i % 251));
        return path;
    }

    // OPEN_EXISTING makes a missing path fail instead of creating a file.
    static HANDLE OpenRead(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    testsupport::TempDir tempDir_{"vorlin-fileapi"};
    const fs::path dir_ = tempDir_.Path();
};

TEST_F(FileApiFixture, AMissingFileIsNotFound) {
    // The error is cleared first, so the checks below see the value the failed open set.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenRead((dir_ / "missing.avi").string()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing parent directory is expected to report ERROR_FILE_NOT_FOUND, the same as a missing
    // file.
    EXPECT_EQ(OpenRead((dir_ / "missing" / "x.avi").string()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiFixture, ADirectoryIsNotAFile) {
    fs::create_directories(dir_ / "folder.avi");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenRead((dir_ / "folder.avi").string()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY_NOT_SUPPORTED);
}

TEST_F(FileApiFixture, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string path = (dir_ / "pipe.avi").string();
    // A plain read open of a FIFO blocks until a writer appears, so an implementation that waited
    // would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(OpenRead(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Each case is one SetFilePointerEx call from a known absolute start, with its expected result.
struct MoveCase {
    const char* name;
    std::int64_t start;  // absolute position before the move
    DWORD method;
    std::int64_t distance;
    bool ok;
    // The read check below also uses this field. On a failed move it equals start, which proves
    // the pointer stayed where it was.
    std::int64_t position;  // position afterwards (unchanged on failure)
    DWORD error;
};

class FileMoveTest : public FileApiFixture, public testing::WithParamInterface<MoveCase> {};

TEST_P(FileMoveTest, MovesAndReadsThere) {
    const MoveCase& c = GetParam();
    // Each case makes its own 1000-byte pattern file.
    HANDLE file = OpenRead(MakePatternFile("moves.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER start{};
    start.QuadPart = c.start;
    // The start is set absolutely first, so FILE_CURRENT cases move from a known point.
    ASSERT_TRUE(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));

    LARGE_INTEGER distance{};
    distance.QuadPart = c.distance;
    LARGE_INTEGER reached{};
    // This sentinel must be overwritten on success. Leaving it at -7 would fail the position
    // check.
    reached.QuadPart = -7;
    SetLastError(ERROR_SUCCESS);
    // SetFilePointerEx returns a BOOL, so the expected bool is mapped to TRUE or FALSE.
    EXPECT_EQ(SetFilePointerEx(file, distance, &reached, c.method), c.ok ? TRUE : FALSE);
    if (c.ok)
        EXPECT_EQ(reached.QuadPart, c.position);
    else
        EXPECT_EQ(GetLastError(), c.error);

    // A read at the position sees the bytes that are there, and none past the end.
    std::uint8_t bytes[8] = {};
    // The sentinel 99 checks that ReadFile sets the count even when it reads nothing past the end.
    DWORD read = 99;
    ASSERT_TRUE(ReadFile(file, bytes, 8, &read, nullptr));
    // Position 997 leaves min(8, 3) = 3 bytes, while 1100 or 5,000,000,000 leave 0. A read past
    // the end still succeeds.
    const std::int64_t available =
        c.position >= 1000 ? 0 : std::min<std::int64_t>(8, 1000 - c.position);
    ASSERT_EQ(read, static_cast<DWORD>(available));
    for (DWORD i = 0; i < read; ++i)
        EXPECT_EQ(bytes[i], (c.position + i) % 251) << i;
    EXPECT_TRUE(CloseHandle(file));
}

// In OverflowFails, 100 + kMax does not fit in int64_t, and the move must fail with
// ERROR_INVALID_PARAMETER instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(Moves, FileMoveTest,
                         testing::Values(MoveCase{.name = "FromBegin",
                                                  .start = 0,
                                                  .method = FILE_BEGIN,
                                                  .distance = 10,
                                                  .ok = true,
                                                  .position = 10,
                                                  .error = 0},
                                         MoveCase{.name = "ForwardFromCurrent",
                                                  .start = 100,
                                                  .method = FILE_CURRENT,
                                                  .distance = 50,
                                                  .ok = true,
                                                  .position = 150,
                                                  .error = 0},
                                         MoveCase{.name = "BackFromCurrent",
                                                  .start = 100,
                                                  .method = FILE_CURRENT,
                                                  .distance = -16,
                                                  .ok = true,
                                                  .position = 84,
                                                  .error = 0},
                                         MoveCase{.name = "BeforeStartFails",
                                                  .start = 100,
                                                  .method = FILE_CURRENT,
                                                  .distance = -200,
                                                  .ok = false,
                                                  .position = 100,
                                                  .error = ERROR_NEGATIVE_SEEK},
                                         MoveCase{.name = "NegativeAbsoluteFails",
                                                  .start = 30,
                                                  .method = FILE_BEGIN,
                                                  .distance = -1,
                                                  .ok = false,
                                                  .position = 30,
                                                  .error = ERROR_NEGATIVE_SEEK},
                                         MoveCase{.name = "FromEnd",
                                                  .start = 0,
                                                  .method = FILE_END,
                                                  .distance = -8,
                                                  .ok = true,
                                                  .position = 992,
                                                  .error = 0},
                                         MoveCase{.name = "ShortReadAtTail",
                                                  .start = 0,
                                                  .method = FILE_END,
                                                  .distance = -3,
                                                  .ok = true,
                                                  .position = 997,
                                                  .error = 0},
                                         MoveCase{.name = "PastEndAllowed",
                                                  .start = 0,
                                                  .method = FILE_END,
                                                  .distance = 100,
                                                  .ok = true,
                                                  .position = 1100,
                                                  .error = 0},
                                         MoveCase{.name = "FarPast4GiB",
                                                  .start = 0,
                                                  .method = FILE_BEGIN,
                                                  .distance = 5'000'000'000LL,
                                                  .ok = true,
                                                  .position = 5'000'000'000LL,
                                                  .error = 0},
                                         MoveCase{.name = "OverflowFails",
                                                  .start = 100,
                                                  .method = FILE_CURRENT,
                                                  .distance = kMax,
                                                  .ok = false,
                                                  .position = 100,
                                                  .error = ERROR_INVALID_PARAMETER},
                                         MoveCase{.name = "UnknownMethodFails",
                                                  .start = 40,
                                                  .method = 7,
                                                  .distance = 0,
                                                  .ok = false,
                                                  .position = 40,
                                                  .error = ERROR_INVALID_PARAMETER}),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                             // gtest test names must be letters, digits or underscores, and every
                             // case name here keeps to that.
                             return std::string(info.param.name);
                         });

TEST_F(FileApiFixture, AFileStillBeingAppendedToOpensAndReadsWhatIsThere) {
    const std::string path = (dir_ / "growing.avi").string();
    std::ofstream writer(path, std::ios::binary);
    writer << std::string(100, 'a');
    // The flush puts the first 100 bytes in the file before it is opened.
    writer.flush();

    HANDLE file = OpenRead(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> buffer(4096);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer.data(), 4096, &read, nullptr));
    EXPECT_EQ(read, 100u);
    // At the end of the file, ReadFile succeeds with zero bytes, so end of file is not an error.
    ASSERT_TRUE(ReadFile(file, buffer.data(), 4096, &read, nullptr));
    EXPECT_EQ(read, 0u);

    // The same handle, still at offset 100, sees the newly appended 50 bytes without a seek or a
    // reopen.
    writer << std::string(50, 'b');
    writer.flush();
    ASSERT_TRUE(ReadFile(file, buffer.data(), 4096, &read, nullptr));
    ASSERT_EQ(read, 50u);
    EXPECT_EQ(std::string(buffer.data(), 50), std::string(50, 'b'));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 150);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileApiFixture, MixedMovesAndReadsReturnTheFilesBytes) {
    // 3 << 20 is 3,145,728 bytes, large enough for the random jumps of up to 400,000 bytes below.
    const int size = 3 << 20;
    const std::string path = MakePatternFile("mixed.bin", size);
    // Write access is needed because some steps write marks through this handle.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // This in-memory model is what the file must hold. It is updated by each write, including
    // growth past the end.
    std::vector<std::uint8_t> expected(size);
    for (int i = 0; i < size; ++i)
        expected[i] = static_cast<std::uint8_t>(i % 251);

    // A fixed seed gives the same move sequence on every run, so a failing step number can be
    // reproduced. next returns bits 33 and above of a 64-bit linear congruential state, reduced
    // modulo bound.
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    std::vector<std::uint8_t> buffer(600000);
    std::int64_t position = 0;
    for (int step = 0; step < 3000; ++step) {
        LARGE_INTEGER move{};
        // The four move kinds are about equally likely.
        switch (next(4)) {
            case 0:  // the scanner's pattern: back 16 after a window
                move.QuadPart = -16;
                break;
            case 1:  // a jump over a chunk
                move.QuadPart = static_cast<std::int64_t>(next(400000));
                break;
            case 2:
                // Near the start, a long backward move fails with a negative seek. The model
                // position then stays put, as the handle's does.
                move.QuadPart = -static_cast<std::int64_t>(next(300000));
                break;
            default:
                move.QuadPart = 0;
                break;
        }
        LARGE_INTEGER reached{};
        // position changes only on success, which mirrors a failed move leaving the file pointer
        // unchanged.
        if (SetFilePointerEx(file, move, &reached, FILE_CURRENT))
            position = reached.QuadPart;
        // Steps 25, 75, 125 and so on, 60 in all, write three marks at the current position.
        if (step % 50 == 25) {
            // A write through the handle is what later reads see.
            const std::uint8_t mark[3] = {0xFA, 0xFB, 0xFC};
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file, mark, 3, &written, nullptr));
            // A write past the end extends the file, and the gap before it reads as zeros. The
            // model is resized with zeros to match.
            if (position + 3 > static_cast<std::int64_t>(expected.size()))
                expected.resize(static_cast<std::size_t>(position + 3), 0);  // a hole reads as 0
            for (int k = 0; k < 3; ++k)
                expected[static_cast<std::size_t>(position + k)] = mark[k];
            LARGE_INTEGER back{};
            back.QuadPart = -3;
            // The write advanced the pointer by 3, so moving back puts it at position again and
            // the next read covers the marks.
            ASSERT_TRUE(SetFilePointerEx(file, back, nullptr, FILE_CURRENT));  // read it back
        }
        // Mostly the scanner's windows, now and then a long payload or a 16-byte look ahead.
        const std::uint64_t kind = next(6);
        const DWORD want = kind == 0   ? static_cast<DWORD>(next(buffer.size()))
                           : kind == 1 ? 16
                                       : 4096;
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(file, buffer.data(), want, &read, nullptr));
        // Reads are clipped at the model's size, which writes past the old end may have grown.
        const std::int64_t available =
            position >= static_cast<std::int64_t>(expected.size())
                ? 0
                : std::min<std::int64_t>(want,
                                         static_cast<std::int64_t>(expected.size()) - position);
        ASSERT_EQ(read, static_cast<DWORD>(available)) << "step " << step;
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + read,
                               expected.begin() + static_cast<std::ptrdiff_t>(position)))
            << "step " << step << " at " << position;
        // The model advances by the bytes read, just as the handle's pointer did.
        position += read;
    }
    EXPECT_TRUE(CloseHandle(file));
}

// Bytes the system has read for this process so far, from any file.
std::uint64_t BytesReadSoFar() {
    // /proc/self/io is Linux's per-process I/O counters. rchar counts bytes returned by read-like
    // system calls, whether or not they came from the page cache.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Each line is a key and a number. Parsing stops at the first mismatch, and 0 comes back if
    // the file or key is missing.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

struct ScanPattern {
    const char* name;
    // A non-zero value is the payload length after each 8-byte header.
    std::int64_t chunkBytes;  // 0: no chunk is found, the scan steps through windows
};

// With PrintTo, gtest shows the pattern by name in failure messages instead of as raw bytes.
void PrintTo(const ScanPattern& pattern, std::ostream* os) {
    *os << pattern.name;
}

class ReadAheadTest : public FileApiFixture, public testing::WithParamInterface<ScanPattern> {};

// The scanner's way through a file: a 4 KiB window at each chunk header, a 16-byte look at the
// header after the chunk, then the chunk's payload; or, where nothing is found, window after
// window, each 16 bytes back from where the last ended. The file is read from the system about
// once, whatever the chunks' size.
TEST_P(ReadAheadTest, TheScannersReadsReadTheFileAboutOnce) {
    // The file is 8 MiB, large enough that reading it several times over would clearly exceed the
    // 1.1 bound.
    constexpr int kSize = 8 << 20;
    const std::string path = MakePatternFile("scan.avi", kSize);
    HANDLE file = OpenRead(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::int64_t chunk = GetParam().chunkBytes;
    // The buffer must hold the largest payload read, and at least one 4096-byte window.
    std::vector<std::uint8_t> buffer(std::max<std::int64_t>(chunk, 4096));
    // Each read seeks absolutely, expects the count clipped at the file's end, and checks that the
    // first byte matches its offset.
    const auto readAt = [&](std::int64_t offset, DWORD count) {
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        DWORD read = 0;
        ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(ReadFile(file, buffer.data(), count, &read, nullptr));
        ASSERT_EQ(read, std::min<std::int64_t>(count, kSize - offset));
        EXPECT_EQ(buffer[0], offset % 251);
    };
    const std::uint64_t before = BytesReadSoFar();
    // The scan continues while at least 8 header bytes remain before the end.
    for (std::int64_t at = 0; at + 8 < kSize;) {
        readAt(at, 4096);
        if (chunk == 0) {
            // Each window starts 16 bytes before the last one ended, so the scan advances 4080
            // bytes and rereads 16 each time.
            at += 4096 - 16;
            continue;
        }
        // With 256-byte chunks at 0, the next header is at 264. The reads are a window at 0, 16
        // bytes at 264 and a payload at 8, which is 4368 bytes asked for per 264-byte step, about
        // 16.5 times the file in all. Only a ReadFile that serves bytes it already has without
        // reading them from the system again stays under the bound.
        const std::int64_t next = at + 8 + chunk;
        if (next < kSize)
            readAt(next, 16);
        // The last payload is clipped to the bytes left after its header.
        readAt(at + 8, static_cast<DWORD>(std::min<std::int64_t>(chunk, kSize - at - 8)));
        at = next;
    }
    const std::uint64_t read = BytesReadSoFar() - before;
    // If the counter could not be read, both samples are 0, and this lower bound fails instead of
    // passing vacuously.
    EXPECT_GT(read, std::uint64_t{kSize} / 2) << "no reads were counted";
    // The failure message prints the measured ratio of bytes read to file size.
    EXPECT_LE(read, std::uint64_t{kSize} * 11 / 10) << read / double(kSize) << " times the file";
    EXPECT_TRUE(CloseHandle(file));
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReadAheadTest,
                         testing::Values(ScanPattern{"NothingFound", 0},
                                         ScanPattern{"SoundSizedChunks", 256},
                                         ScanPattern{"FrameSizedChunks", 24000}),
                         [](const testing::TestParamInfo<ScanPattern>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileApiFixture, AFileDeletedWhileOpenStillReads) {
    const std::string path = MakePatternFile("deleted.avi");
    HANDLE file = OpenRead(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The path is removed while the handle is open. The handle still reaches the file's data, as
    // unlinking works on POSIX.
    fs::remove(path);
    std::uint8_t bytes[1000];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, bytes, 1000, &read, nullptr));
    EXPECT_EQ(read, 1000u);
    // The last byte is 999 % 251, which is 246.
    EXPECT_EQ(bytes[999], 999 % 251);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileApiFixture, InvalidHandlesAreRefused) {
    std::uint8_t byte = 0;
    // Starting from 5 shows that a failed ReadFile sets the count to 0.
    DWORD read = 5;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A null handle is refused with the same error as INVALID_HANDLE_VALUE.
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiFixture, WritesCreateAndReplace) {
    const std::string path = (dir_ / "written.bin").string();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS on a new file leaves ERROR_SUCCESS. Replacing an existing file still succeeds
    // but sets ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    EXPECT_TRUE(CloseHandle(file));

    file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(WriteFile(file, "hey", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    // The size of 3 shows the old 11 bytes were truncated, not overwritten in place.
    EXPECT_EQ(fs::file_size(path), 3u);

    // CREATE_NEW refuses a path that already exists.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST_F(FileApiFixture, IdentitySeesThroughLinks) {
    const std::string original = MakePatternFile("original.avi");
    const std::string other = MakePatternFile("other.avi");
    const std::string hard = (dir_ / "hard.avi").string();
    const std::string soft = (dir_ / "soft.avi").string();
    fs::create_hard_link(original, hard);
    fs::create_symlink(original, soft);
    // With mode 0200 the owner can write but not read, which the access-0 open below must
    // tolerate.
    chmod(original.c_str(), 0200);  // identity needs no read permission

    const auto identity = [](const std::string& path) {
        // Desired access 0 asks for neither read nor write, only a handle to query.
        HANDLE file = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(GetFileInformationByHandle(file, &info));
        CloseHandle(file);
        // The tuple holds the volume serial, both halves of the file index and the low size word.
        return std::tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                          info.nFileSizeLow);
    };
    EXPECT_EQ(identity(original), identity(hard));
    EXPECT_EQ(identity(original), identity(soft));
    // The other file has the same size and bytes, so only the volume or index can tell them apart.
    EXPECT_NE(identity(original), identity(other));
    // A size of 1000 shows the information was filled in, not left zeroed.
    EXPECT_EQ(std::get<3>(identity(original)), 1000u);
}

}  // namespace
