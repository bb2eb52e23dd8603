// SPDX-License-Identifier: Apache-2.0
// A file written whole or not at all (a multiplexer's output, the run's report): positioned
// writes through a large buffer into a temporary file in the target's folder, put in the
// target's place only when its writer commits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file/system/TemporaryOutput.h"
#include "platform/win/HResult.h"

// How the file is held until it is committed.
enum class TemporaryFile {
    // A file without a name (O_TMPFILE on Linux), linked into place at commit: whatever ends
    // the process before, SIGKILL and power cuts included, leaves nothing of it. Where the
    // system or file system has no such files (Windows has none), a Named one is used instead.
    Unnamed,
    // A hidden name of fixed length beside the target, removed when the file is abandoned or a
    // stop signal (StopSignals.h) or console event (ConsoleStop.h) ends the process; a process
    // killed outright or a power cut leaves it behind.
    Named,
};

class OutputFile {
  public:
    explicit OutputFile(std::string targetPath, std::size_t bufferBytes = 8u << 20,
                        TemporaryFile temporary = TemporaryFile::Unnamed);
    ~OutputFile();  // an uncommitted file is abandoned
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether a file can be made at targetPath: its folder exists, is a folder and may be
    // written, the path does not name a folder (a last part of "." or "..", or a trailing
    // separator), and nothing but a file or a symbolic link stands in the target's place: a
    // FIFO, a device or a socket is never replaced (ERROR_BAD_FILE_TYPE), and on Windows
    // neither is a read-only file. Leaves nothing behind (Windows shows whether a folder takes
    // a file only by making one, which is gone again when the call returns). S_OK or the
    // failure, with the system's error code for the cause.
    static HRESULT CheckTarget(const std::string& targetPath);

    const std::string& TargetPath() const { return targetPath_; }
    bool IsOpen() const { return system_.IsOpen(); }
    // How the open file is held; Named too when an Unnamed one was asked for but refused.
    TemporaryFile Holding() const {
        return system_.IsUnnamed() ? TemporaryFile::Unnamed : TemporaryFile::Named;
    }

    // Creates the temporary file. Nothing exists on disk before this call. When a file is at
    // the target already, the new one takes its permission bits, and its owner and group
    // where the user may set them (the owner only as root); on Windows its hidden, system and
    // archive attributes and its access list.
    HRESULT Open();

    // Writes at an absolute position. Small appends at the end are gathered in the buffer,
    // large ones go out at once together with it;
    // writes behind it (header patches) go to the buffer when they fall inside it and to
    // the file otherwise. The first failure is kept and returned by every later call.
    HRESULT Write(std::uint64_t position, const void* data, std::size_t size);
    HRESULT Append(const void* data, std::size_t size) { return Write(size_, data, size); }

    // Bytes written so far, counting the buffer: the next append position.
    std::uint64_t Size() const { return size_; }

    // Flushes and syncs the file: it is complete and durable, but still not in the target's
    // place. A failure abandons it. Commit then only puts it there.
    HRESULT Prepare();

    // Prepares the file if that is not done yet and puts it in the target's place: an
    // earlier file there is replaced in one step (a rename), and a symbolic link there is
    // replaced itself, not the file it leads to.
    HRESULT Commit();

    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

    HRESULT Status() const { return status_; }

  private:
    HRESULT Flush();
    HRESULT WriteThrough(std::uint64_t position, const std::uint8_t* data, std::size_t size);
    HRESULT WriteGathered(std::uint64_t position, const std::uint8_t* first, std::size_t firstSize,
                          const std::uint8_t* second, std::size_t secondSize);
    HRESULT Fail(HRESULT status);
    HRESULT FailCode(std::uint32_t error);
    void StartWriteBack();

    std::string targetPath_;
    TemporaryFile temporary_;
    sys::TemporaryOutput system_;
    bool prepared_ = false;
    HRESULT status_ = S_OK;
    std::uint64_t size_ = 0;            // logical file length
    std::uint64_t bufferStart_ = 0;     // file position of buffer_[0]
    std::uint64_t writeBackStart_ = 0;  // bytes before it were handed to the disk
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferCapacity_;
};
