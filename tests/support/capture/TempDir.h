// A fresh directory under the system temp dir, removed with its contents on destruction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "vorlin-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A small tmpfs mounted on a fresh directory, for full-disk tests. Needs root; otherwise
// Available() is false and tests should skip.
class ScopedTmpfs {
  public:
    explicit ScopedTmpfs(std::uint64_t sizeKiB);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Available() const { return mounted_; }
    const std::string& Reason() const { return reason_; }  // why it is not available
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace testsupport
