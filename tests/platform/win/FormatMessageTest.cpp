// SPDX-License-Identifier: Apache-2.0
// System error codes made from errno values, and the system's text for codes and statuses.
#include "platform/win/FormatMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/win/HResult.h"
#include "platform/win/WinError.h"

namespace {

constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The text for an id, or "(none)" with the last error when there is none.
std::string TextOf(DWORD id) {
    char text[256];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = FormatMessageA(kFromSystem, nullptr, id, 0, text, sizeof text, nullptr);
    if (length == 0)
        return "(none) " + std::to_string(GetLastError());
    EXPECT_EQ(length, std::string(text).size());
    return text;
}

struct CauseCase {
    const char* name;
    int err;
    DWORD code;
    const char* text;
};

// The causes a user must be told apart: each errno value keeps a code of its own, and the
// code's text names the same cause.
const CauseCase kCauses[] = {
    {"DiskFull", ENOSPC, ERROR_DISK_FULL, "No space left on device"},
    {"QuotaExceeded", EDQUOT, ERROR_NOT_ENOUGH_QUOTA, "Disk quota exceeded"},
    {"PermissionDenied", EACCES, ERROR_ACCESS_DENIED, "Permission denied"},
    {"NotPermitted", EPERM, ERROR_PRIVILEGE_NOT_HELD, "Operation not permitted"},
    {"IsADirectory", EISDIR, ERROR_DIRECTORY_NOT_SUPPORTED, "Is a directory"},
    {"NotADirectory", ENOTDIR, ERROR_DIRECTORY, "Not a directory"},
    {"FileTooLarge", EFBIG, ERROR_FILE_TOO_LARGE, "File too large"},
    {"ReadOnly", EROFS, ERROR_WRITE_PROTECT, "Read-only file system"},
    {"Missing", ENOENT, ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {"NameTooLong", ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {"InputOutput", EIO, ERROR_GEN_FAILURE, "Input/output error"},
};

void PrintTo(const CauseCase& c, std::ostream* os) {
    *os << c.name;
}

class CauseTest : public testing::TestWithParam<CauseCase> {};

TEST_P(CauseTest, CodeAndStatusNameTheCause) {
    const CauseCase& c = GetParam();
    EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code);
    EXPECT_EQ(ErrnoFromWin32Error(c.code), c.err);
    const HRESULT status = HResultFromErrno(c.err);
    EXPECT_EQ(status, HRESULT_FROM_WIN32(static_cast<std::int32_t>(c.code)));
    EXPECT_TRUE(FAILED(status));
    EXPECT_EQ(TextOf(c.code), c.text);
    EXPECT_EQ(TextOf(static_cast<DWORD>(status)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Causes, CauseTest, testing::ValuesIn(kCauses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatMessage, ComponentStatusesHaveTextsAndUnknownIdsNone) {
    EXPECT_EQ(TextOf(static_cast<DWORD>(E_FAIL)), "Unspecified error");
    EXPECT_EQ(TextOf(static_cast<DWORD>(E_OUTOFMEMORY)), "Cannot allocate memory");
    EXPECT_EQ(TextOf(static_cast<DWORD>(E_INVALIDARG)), "Invalid argument");
    EXPECT_EQ(TextOf(static_cast<DWORD>(VFW_E_NOT_CONNECTED)),
              "The operation cannot be performed because the pins are not connected");
    EXPECT_EQ(TextOf(0x80041234u), "(none) " + std::to_string(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(TextOf(0x80079999u), "(none) " + std::to_string(ERROR_MR_MID_NOT_FOUND));
    // An errno value without a code of its own still reads as a failure, never as success.
    EXPECT_EQ(Win32ErrorFromErrno(EXDEV), ERROR_GEN_FAILURE);
}

TEST(FormatMessage, ShortBufferAndUnknownFlagsFail) {
    char text[8];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FormatMessageA(kFromSystem, nullptr, ERROR_DISK_FULL, 0, text, sizeof text, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(FormatMessageA(0x00000100, nullptr, ERROR_DISK_FULL, 0, text, sizeof text, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FormatMessageA(kFromSystem, nullptr, ERROR_DISK_FULL, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
