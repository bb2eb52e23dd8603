// SPDX-License-Identifier: Apache-2.0
// The QuickTime multiplexer filter: writes the streams on its inputs into one movie file
// itself, in arrival order, and completes the file when it is stopped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/mux/file/FileSinkSettings.h"
#include "platform/mux/quicktime/QuickTimeFileBuilder.h"
#include "platform/mux/quicktime/QuickTimeInputPin.h"

class QuickTimeMux final : public CBaseFilter,
                           public IFileSinkFilter2,
                           public IFileSinkAbort,
                           public IFileSinkHold {
  public:
    // Factory for the component registry.
    static HRESULT CreateInstance(REFIID iid, void** ppv);
    // The same filter writing with the given layout (a registry entry that forces 64-bit
    // offsets tests wide files without writing gigabytes).
    static HRESULT CreateWithLayout(QuickTimeLayout layout, REFIID iid, void** ppv);

    explicit QuickTimeMux(QuickTimeLayout layout = {});
    ~QuickTimeMux() override;

    DECLARE_IUNKNOWN
    // Adds IFileSinkFilter and IFileSinkFilter2.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSinkFilter2. The name is UTF-16 and may be changed only while stopped; the media
    // type is ignored. The one mode is AM_FILE_OVERWRITE (0 means the same: the movie always
    // replaces an existing file, and only once it is complete).
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) override;
    HRESULT SetMode(DWORD flags) override;
    HRESULT GetMode(DWORD* flags) override;

    // Leaving the stopped state begins a movie for the connected inputs; nothing is created
    // on disk before the first sample.
    HRESULT Pause() override;
    // Completes the movie (moov, then the file replaces the target) and returns its failure;
    // a run without samples leaves no file.
    HRESULT Stop() override;

    // IFileSinkAbort: the next Stop drops the movie instead of completing it.
    HRESULT AbortFile() override;

    // IFileSinkHold: the next Stop completes and syncs the movie; CommitHeldFile puts it in
    // the target's place.
    HRESULT HoldFile() override;
    HRESULT GetHeldFileSize(ULONGLONG* bytes) override;
    HRESULT CommitHeldFile() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Called by the input pins.
    HRESULT ReceiveSample(QuickTimeInputPin::Stream stream, IMediaSample* sample);
    // A new video frame time for the movie being written; a movie not begun yet takes the
    // pin's type when it begins.
    HRESULT ChangeVideoRate(REFERENCE_TIME averageFrameTime,
                            const std::optional<RateFraction>& offeredRate);
    void InputConnected();
    bool OtherInputCarries(const QuickTimeInputPin* asking, QuickTimeInputPin::Stream stream);

  private:
    HRESULT AddInputLocked();
    HRESULT BeginMovieLocked();

    CCritSec filterLock_;   // state lock and the pins' connection lock
    CCritSec receiveLock_;  // guards the movie between the inputs' samples and Stop
    std::vector<std::unique_ptr<QuickTimeInputPin>> pins_;
    FileSinkSettings settings_{AM_FILE_OVERWRITE};  // guarded by filterLock_
    QuickTimeLayout layout_;
    std::unique_ptr<QuickTimeFileBuilder> movie_;
    bool aborted_ = false;                             // guarded by receiveLock_
    bool holdAtStop_ = false;                          // guarded by receiveLock_
    std::unique_ptr<QuickTimeFileBuilder> heldMovie_;  // completed; guarded by filterLock_
};
