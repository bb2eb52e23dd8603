// SPDX-License-Identifier: Apache-2.0
// The file an OutputFile writes, as the system holds it until it takes the target's place; in
// plain types only, so that a backend may make its calls next to the system's own headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Each system has its own source file for this: posix/ and windows/. Failures are the
// platform's system error codes (ERROR_...); 0 means none.
namespace sys {

class TemporaryOutput {
  public:
    TemporaryOutput();
    ~TemporaryOutput();  // removes a file that was not put in place
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Whether a file can be made at targetPath: its folder exists, is a folder and may be
    // written, the path does not name a folder, and nothing but a file or a symbolic link
    // stands in the target's place. Leaves nothing behind.
    static std::uint32_t CheckTarget(const std::string& targetPath);

    // Creates the file in the target's folder: without a name when unnamed is asked for and
    // the system has such files, else under a hidden name of fixed length that a stopped
    // process removes. It takes the attributes of a file at the target.
    std::uint32_t Create(const std::string& targetPath, bool unnamed);
    bool IsOpen() const;
    bool IsUnnamed() const;

    // Writes first and then second at position, whole.
    std::uint32_t WriteAt(std::uint64_t position, const std::uint8_t* first, std::size_t firstSize,
                          const std::uint8_t* second, std::size_t secondSize);
    // Hands [from, to) to the disk without waiting, where the system can, so that PutInPlace
    // waits for the last part only.
    void StartWriteBack(std::uint64_t from, std::uint64_t to);

    // Takes the attributes of the file at the target again (it may have changed meanwhile)
    // and makes the file durable, still without the target's name.
    std::uint32_t MakeDurable();

    // Puts the durable file in the target's place in one step: an earlier file there is
    // replaced whole, a symbolic link there is replaced itself. The file is closed.
    std::uint32_t PutInPlace();

    // Closes the file and removes it unless it was put in place; the target is left as it was.
    void Remove();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sys
