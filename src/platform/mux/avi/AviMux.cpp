// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviMux.h"

#include <new>
#include <string>

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/mux/avi/AviMuxInputPin.h"
#include "platform/mux/avi/AviMuxOutputPin.h"
#include "platform/mux/file/FileSinkSettings.h"

namespace {

// Two decimal digits, so 1 gives "Input 01" and 12 gives "Input 12"; 100 or more keeps only the
// last two digits.
std::u16string InputPinName(int number) {
    std::u16string name = u"Input ";
    name += static_cast<char16_t>(u'0' + (number / 10) % 10);
    name += static_cast<char16_t>(u'0' + number % 10);
    return name;
}

}  // namespace

AviMux::AviMux(std::uint64_t riffThreshold)
    : CBaseFilter("AVI Mux", nullptr, &filterLock_, CLSID_AviDest), riffThreshold_(riffThreshold) {
    HRESULT hr = S_OK;
    inputs_.push_back(
        std::make_unique<AviMuxInputPin>(this, &pinLock_, &hr, InputPinName(1).c_str()));
    output_ = std::make_unique<AviMuxOutputPin>(this, &pinLock_, &hr);
}

AviMux::~AviMux() = default;

HRESULT AviMux::CreateInstance(REFIID iid, void** ppv) {
    return CreateWithRiffThreshold(AviFileBuilder::kDefaultRiffThreshold, iid, ppv);
}

HRESULT AviMux::CreateWithRiffThreshold(std::uint64_t riffThreshold, REFIID iid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    AviMux* mux = nullptr;
    try {
        mux = new AviMux(riffThreshold);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The temporary reference keeps the object alive during the query, so a failed query frees it
    // on Release, and a successful one leaves the caller holding the only reference.
    mux->NonDelegatingAddRef();
    HRESULT hr = mux->NonDelegatingQueryInterface(iid, ppv);
    mux->NonDelegatingRelease();
    return hr;
}

HRESULT AviMux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IConfigInterleaving)
        return GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int AviMux::GetPinCount() {
    CAutoLock lock(&pinListLock_);
    // The single output pin is counted after the inputs.
    return static_cast<int>(inputs_.size()) + 1;
}

CBasePin* AviMux::GetPin(int n) {
    CAutoLock lock(&pinListLock_);
    if (n < 0)
        return nullptr;
    // Inputs first, then the single output.
    if (n < static_cast<int>(inputs_.size()))
        return inputs_[static_cast<std::size_t>(n)].get();
    if (n == static_cast<int>(inputs_.size()))
        return output_.get();
    return nullptr;
}

void AviMux::InputConnected() {
    CAutoLock lock(&pinListLock_);
    // A new input is added only when every existing input is connected, so there is at most one
    // free input at a time.
    for (const auto& pin : inputs_)
        if (!pin->IsConnected())
            return;
    if (static_cast<int>(inputs_.size()) >= kMaxInputs)
        return;
    HRESULT hr = S_OK;
    try {
        inputs_.push_back(std::make_unique<AviMuxInputPin>(
            this, &pinLock_, &hr, InputPinName(static_cast<int>(inputs_.size()) + 1).c_str()));
    } catch (const std::bad_alloc&) {
        return;  // no further input; the connected ones keep working
    }
    // This tells the graph that the pin list has changed.
    IncrementPinVersion();
}

HRESULT AviMux::Pause() {
    CAutoLock lock(&filterLock_);
    // Only when leaving Stopped: the previous run's builder and error are dropped, so the next
    // run's first sample starts a new file.
    if (m_State == State_Stopped) {
        CAutoLock write(&writeLock_);
        sink_.reset();
        builder_.reset();
        runStatus_ = S_OK;
        acceptSamples_ = true;
    }
    return CBaseFilter::Pause();
}

HRESULT AviMux::Stop() {
    CAutoLock lock(&filterLock_);
    HRESULT finished = S_OK;
    if (m_State != State_Stopped) {
        CAutoLock write(&writeLock_);
        // New samples are refused before the file is finished, so no chunk can follow Finish.
        acceptSamples_ = false;
        finished = FinishFileLocked();
    }
    HRESULT stopped = CBaseFilter::Stop();
    // A failure to finish the file takes precedence over the result of the base Stop.
    return FAILED(finished) ? finished : stopped;
}

HRESULT AviMux::FinishFileLocked() {
    // A run that already failed is not finished, and its error is returned as it is.
    if (builder_ && SUCCEEDED(runStatus_)) {
        runStatus_ = builder_->Finish();
        if (SUCCEEDED(runStatus_)) {
            IStream* stream = output_->Stream();
            runStatus_ = stream ? stream->Commit(STGC_DEFAULT) : VFW_E_NOT_CONNECTED;
        }
    }
    // The builder goes before the sink because it holds a reference to that sink; both are always
    // cleared, so a repeated call does not finish the file twice.
    builder_.reset();
    sink_.reset();
    return runStatus_;
}

namespace {

// The file the downstream writer makes, where its filter says: the index entries that do not
// stay in memory wait beside it, on its disk. Empty when no file writer is connected.
std::string DownstreamFileOf(IPin* connected) {
    PIN_INFO info{};
    if (connected == nullptr || FAILED(connected->QueryPinInfo(&info)) || info.pFilter == nullptr)
        return {};
    ComPtr<IBaseFilter> filter;
    // Attach takes over the reference that QueryPinInfo added to pFilter, so it is released when
    // filter goes out of scope.
    filter.Attach(info.pFilter);
    ComPtr<IFileSinkFilter> sink;
    LPOLESTR name = nullptr;
    if (FAILED(filter.As(&sink)) || FAILED(sink->GetCurFile(&name, nullptr)) || name == nullptr)
        return {};
    FileSinkSettings settings(0);
    const HRESULT named = settings.SetFileName(name);
    // GetCurFile hands back task memory, which is freed once the settings hold their own copy.
    CoTaskMemFree(name);
    return SUCCEEDED(named) ? settings.Path() : std::string();
}

}  // namespace

HRESULT AviMux::StartFileLocked() {
    IStream* stream = output_->Stream();
    if (stream == nullptr)
        return VFW_E_NOT_CONNECTED;
    // Streams are numbered in pin order over the connected inputs.
    CAutoLock lock(&pinListLock_);
    try {
        // The sink is made first, because the builder keeps a reference to it.
        sink_ = std::make_unique<RiffStreamSink>(stream);
        builder_ = std::make_unique<AviFileBuilder>(*sink_, riffThreshold_,
                                                    AviFileBuilder::kDefaultSuperIndexEntries,
                                                    DownstreamFileOf(output_->GetConnected()));
        streamOfInput_.assign(inputs_.size(), -1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        AviMuxInputPin& pin = *inputs_[i];
        if (!pin.IsConnected())
            continue;
        unsigned number = 0;
        HRESULT hr;
        if (pin.IsVideo()) {
            hr = builder_->AddVideoStream(pin.BitmapHeader(), sizeof(BITMAPINFOHEADER),
                                          pin.AverageFrameTime(), pin.FrameRate(), &number);
        } else {
            const CMediaType& mt = pin.CurrentMediaType();
            hr = builder_->AddAudioStream(mt.Format(), mt.FormatLength(), &number);
        }
        // The builder stays set, so WriteSample records this error and every later sample fails
        // until a new run resets it.
        if (FAILED(hr))
            return hr;
        streamOfInput_[i] = static_cast<int>(number);
    }
    return builder_->Begin();
}

int AviMux::StreamOfLocked(const AviMuxInputPin* pin) {
    CAutoLock lock(&pinListLock_);
    // Both sizes bound the loop because inputs_ may have grown after the file started.
    for (std::size_t i = 0; i < inputs_.size() && i < streamOfInput_.size(); ++i)
        if (inputs_[i].get() == pin)
            return streamOfInput_[i];
    return -1;
}

HRESULT AviMux::ChangeVideoRate(AviMuxInputPin* pin, REFERENCE_TIME averageFrameTime,
                                RateFraction rate) {
    CAutoLock write(&writeLock_);
    // No file has been started yet, so there is no header to change.
    if (!builder_)
        return S_OK;
    if (FAILED(runStatus_))
        return runStatus_;
    const int stream = StreamOfLocked(pin);
    if (stream < 0)
        return E_UNEXPECTED;
    return builder_->ChangeVideoRate(static_cast<unsigned>(stream), averageFrameTime, rate);
}

HRESULT AviMux::WriteSample(AviMuxInputPin* pin, IMediaSample* sample) {
    CAutoLock write(&writeLock_);
    if (!acceptSamples_)
        return VFW_E_WRONG_STATE;
    if (FAILED(runStatus_))
        return runStatus_;
    // The file starts lazily, on the first sample of the run.
    if (!builder_) {
        runStatus_ = StartFileLocked();
        if (FAILED(runStatus_))
            return runStatus_;
    }
    const int stream = StreamOfLocked(pin);
    if (stream < 0)
        return E_UNEXPECTED;  // connected after the file was started

    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || length > sample->GetSize() || (data == nullptr && length > 0))
        return E_INVALIDARG;
    // IsSyncPoint returns S_OK for a key sample and S_FALSE otherwise, so only S_OK counts as key.
    const bool key = sample->IsSyncPoint() == S_OK;
    hr = builder_->WriteChunk(static_cast<unsigned>(stream), data, static_cast<std::size_t>(length),
                              key);
    // A refused sample leaves the file intact; a failed write ends the run's file.
    if (FAILED(hr) && FAILED(builder_->Status()))
        runStatus_ = hr;
    return hr;
}

HRESULT AviMux::put_Mode(InterleavingMode mode) {
    // The mode is checked only against the enum's range.
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    mode_ = mode;
    return S_OK;
}

HRESULT AviMux::get_Mode(InterleavingMode* mode) {
    if (mode == nullptr)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *mode = mode_;
    return S_OK;
}

HRESULT AviMux::put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) {
    if (interleave == nullptr || preroll == nullptr)
        return E_POINTER;
    // Zero is accepted for both times; only negative values are rejected.
    if (*interleave < 0 || *preroll < 0)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    interleave_ = *interleave;
    preroll_ = *preroll;
    return S_OK;
}

HRESULT AviMux::get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) {
    if (interleave == nullptr || preroll == nullptr)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *interleave = interleave_;
    *preroll = preroll_;
    return S_OK;
}
