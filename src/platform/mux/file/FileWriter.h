// SPDX-License-Identifier: Apache-2.0
// The file writer filter: one input pin whose byte stream a multiplexer writes the file
// through; the bytes go to a temporary file beside the target, renamed over it on Commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CritSec.h"
#include "platform/file/OutputFile.h"
#include "platform/mux/file/FileSinkSettings.h"

class FileWriterInputPin;

class FileWriter final : public CBaseFilter,
                         public IFileSinkFilter2,
                         public IFileSinkAbort,
                         public IFileSinkHold {
  public:
    // Factory for the class registry (CLSID_FileWriter).
    static HRESULT CreateInstance(REFIID iid, void** ppv);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // A run that stops without a Commit leaves no trace: the temporary file is removed and
    // any earlier file at the target stays as it was.
    HRESULT Stop() override;
    HRESULT Pause() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // IFileSinkFilter / IFileSinkFilter2. The name is UTF-16 and becomes the path's bytes
    // (UTF-8, with escaped bytes of a name that is not UTF-8 turned back into themselves).
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) override;
    // AM_FILE_OVERWRITE or 0; the target is replaced as a whole either way.
    HRESULT SetMode(DWORD flags) override;
    HRESULT GetMode(DWORD* flags) override;

    // IFileSinkAbort: the run's file is removed at its commit instead of replacing the target.
    HRESULT AbortFile() override;

    // IFileSinkHold: the multiplexer's commit completes and syncs the file; CommitHeldFile
    // puts it in the target's place.
    HRESULT HoldFile() override;
    HRESULT GetHeldFileSize(ULONGLONG* bytes) override;
    HRESULT CommitHeldFile() override;

    // The input pin's byte stream. Write errors stick: every later call returns the first.
    HRESULT StreamWrite(const void* data, ULONG size, ULONG* written);
    HRESULT StreamSeek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition);
    HRESULT StreamCommit();

  private:
    FileWriter();
    ~FileWriter() override;

    CCritSec filterLock_;
    CCritSec pinLock_;
    CCritSec fileLock_;  // taken by every stream call
    std::unique_ptr<FileWriterInputPin> pin_;
    FileSinkSettings settings_{0};  // guarded by filterLock_

    // The run's file: created on the first write, never before.
    std::unique_ptr<OutputFile> file_;
    std::uint64_t position_ = 0;
    bool committed_ = false;
    bool aborted_ = false;
    bool holdAtCommit_ = false;
    bool held_ = false;  // file_ is complete and waits for CommitHeldFile
    HRESULT streamStatus_ = S_OK;
};
