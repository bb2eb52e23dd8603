// SPDX-License-Identifier: Apache-2.0
#include "FuzzInputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "FuzzCheck.h"

// A declared chunk size decides how much the scanner allocates and zero-fills, so fuzzed sizes
// would spend the run in multi-GB memsets. Large allocations fail instead, which also walks the
// scanner's "no room: pass the chunk over" path. The e2e memory rows check the bound itself.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace {

// Memory-backed when /dev/shm exists: the runs write and rewrite files all the time.
std::string MakeDir() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vorlin-fuzz-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    FUZZ_CHECK(mkdtemp(buffer.data()) != nullptr);
    return buffer.data();
}

}  // namespace

FuzzInputFile::FuzzInputFile(const std::string& name) : dir_(MakeDir()), path_(dir_ + "/" + name) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd_ >= 0);
}

FuzzInputFile::~FuzzInputFile() {
    close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void FuzzInputFile::Write(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
}
