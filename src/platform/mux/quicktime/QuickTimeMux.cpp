// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeMux.h"

#include <new>

#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"
#include "platform/mux/quicktime/QuickTimeStreamFormat.h"

HRESULT QuickTimeMux::CreateInstance(REFIID iid, void** ppv) {
    return CreateWithLayout({}, iid, ppv);
}

// ppv is cleared first, so every failure leaves it null. A pin count of zero means the constructor
// could not add the first input. The reference count goes from 0 to 1 and the query adds one on
// success, so the release leaves exactly the caller's reference.
HRESULT QuickTimeMux::CreateWithLayout(QuickTimeLayout layout, REFIID iid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    auto* mux = new (std::nothrow) QuickTimeMux(layout);
    if (mux == nullptr)
        return E_OUTOFMEMORY;
    if (mux->GetPinCount() == 0) {
        delete mux;
        return E_OUTOFMEMORY;
    }
    mux->NonDelegatingAddRef();
    HRESULT hr = mux->NonDelegatingQueryInterface(iid, ppv);
    mux->NonDelegatingRelease();  // deletes the filter when the query failed
    return hr;
}

// The filter starts with one input, "Input 01", added under the filter lock as AddInputLocked
// expects.
QuickTimeMux::QuickTimeMux(QuickTimeLayout layout)
    : CBaseFilter("QT Mux", nullptr, &filterLock_, CLSID_QuickTimeMux), layout_(layout) {
    CAutoLock lock(&filterLock_);
    AddInputLocked();
}

// The movie goes before the pins because it is never completed from here.
QuickTimeMux::~QuickTimeMux() {
    // A movie still open here was never stopped: it is dropped, not completed.
    movie_.reset();
    pins_.clear();
}

HRESULT QuickTimeMux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IFileSinkFilter2 || riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    if (riid == IID_IFileSinkAbort)
        return GetInterface(static_cast<IFileSinkAbort*>(this), ppv);
    if (riid == IID_IFileSinkHold)
        return GetInterface(static_cast<IFileSinkHold*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The caller holds filterLock_. The number comes from the pin count: with eleven pins the next is
// 12, which gives the digits '1' and '2', making "Input 12". Two digits end at 99. On failure
// pins_ is left unchanged, and the pin version is raised only after a pin is added.
HRESULT QuickTimeMux::AddInputLocked() {
    // Inputs are named "Input 01", "Input 02", ...
    const std::size_t number = pins_.size() + 1;
    if (number > 99)
        return E_FAIL;
    const char16_t name[] = {u'I',
                             u'n',
                             u'p',
                             u'u',
                             u't',
                             u' ',
                             static_cast<char16_t>(u'0' + number / 10),
                             static_cast<char16_t>(u'0' + number % 10),
                             0};
    HRESULT hr = S_OK;
    std::unique_ptr<QuickTimeInputPin> pin(new (std::nothrow)
                                               QuickTimeInputPin(this, &filterLock_, &hr, name));
    if (!pin)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
        return hr;
    pins_.push_back(std::move(pin));
    IncrementPinVersion();
    return S_OK;
}

int QuickTimeMux::GetPinCount() {
    CAutoLock lock(&filterLock_);
    return static_cast<int>(pins_.size());
}

CBasePin* QuickTimeMux::GetPin(int n) {
    CAutoLock lock(&filterLock_);
    if (n < 0 || static_cast<std::size_t>(n) >= pins_.size())
        return nullptr;
    return pins_[static_cast<std::size_t>(n)].get();
}

// For example, with two inputs both connected, "Input 03" is added. While any input is still free,
// nothing is added.
void QuickTimeMux::InputConnected() {
    CAutoLock lock(&filterLock_);
    // A further input is listed once every input is in use.
    for (const auto& pin : pins_) {
        if (!pin->IsConnected())
            return;
    }
    AddInputLocked();
}

// The asking pin is skipped, so its own current connection never blocks it.
bool QuickTimeMux::OtherInputCarries(const QuickTimeInputPin* asking,
                                     QuickTimeInputPin::Stream stream) {
    CAutoLock lock(&filterLock_);
    for (const auto& pin : pins_) {
        if (pin.get() != asking && pin->ConnectedStream() == stream)
            return true;
    }
    return false;
}

// The path is read only when a movie begins on leaving the stopped state, so it is fixed for the
// whole run.
HRESULT QuickTimeMux::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* /*mt*/) {
    if (fileName == nullptr)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    if (m_State != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return settings_.SetFileName(fileName);
}

HRESULT QuickTimeMux::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) {
    CAutoLock lock(&filterLock_);
    return settings_.GetCurFile(fileName, mt, GUID_NULL);
}

HRESULT QuickTimeMux::SetMode(DWORD flags) {
    CAutoLock lock(&filterLock_);
    return settings_.SetMode(flags);
}

HRESULT QuickTimeMux::GetMode(DWORD* flags) {
    CAutoLock lock(&filterLock_);
    return settings_.GetMode(flags);
}

// The caller holds filterLock_. With no connected input this returns S_OK and leaves movie_ empty,
// and a held movie then survives. Each connected input declares its format. An input whose type is
// neither video nor audio declares nothing. Any failure returns before movie_ is touched, and the
// new builder is dropped. The swap happens under receiveLock_ because samples read movie_ under
// it. An abort or hold from an earlier run is cleared here so it does not carry over.
HRESULT QuickTimeMux::BeginMovieLocked() {
    bool anyConnected = false;
    for (const auto& pin : pins_)
        anyConnected = anyConnected || pin->IsConnected();
    // A multiplexer left unconnected in the graph has nothing to write.
    if (!anyConnected)
        return S_OK;
    if (settings_.Path().empty())
        return E_FAIL;
    auto movie = std::unique_ptr<QuickTimeFileBuilder>(
        new (std::nothrow) QuickTimeFileBuilder(settings_.Path(), layout_));
    if (!movie)
        return E_OUTOFMEMORY;
    for (const auto& pin : pins_) {
        if (!pin->IsConnected())
            continue;
        HRESULT hr = S_OK;
        if (auto video = QuickTimeVideoFormatOf(pin->CurrentMediaType())) {
            hr = movie->SetVideoFormat(*video, OfferedFrameRate(pin->GetConnected()));
        } else if (auto audio = QuickTimeAudioFormatOf(pin->CurrentMediaType())) {
            hr = movie->SetAudioFormat(*audio);
        }
        if (FAILED(hr))
            return hr;
    }
    heldMovie_.reset();  // a held movie not committed by now is dropped
    CAutoLock receive(&receiveLock_);
    movie_ = std::move(movie);
    aborted_ = false;
    holdAtStop_ = false;
    return S_OK;
}

// Only a flag: the drop happens at the next Stop, which reads it under the same lock.
HRESULT QuickTimeMux::AbortFile() {
    CAutoLock receive(&receiveLock_);
    aborted_ = true;
    return S_OK;
}

HRESULT QuickTimeMux::HoldFile() {
    CAutoLock receive(&receiveLock_);
    holdAtStop_ = true;
    return S_OK;
}

// Without a held movie the size is 0 and S_FALSE is returned.
HRESULT QuickTimeMux::GetHeldFileSize(ULONGLONG* bytes) {
    if (bytes == nullptr)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *bytes = heldMovie_ ? heldMovie_->FileSize() : 0;
    return heldMovie_ ? S_OK : S_FALSE;
}

// The held movie is released whether or not the commit succeeds, so a second call finds none and
// returns S_OK.
HRESULT QuickTimeMux::CommitHeldFile() {
    CAutoLock lock(&filterLock_);
    if (!heldMovie_)
        return S_OK;
    const HRESULT hr = heldMovie_->CommitCompleted();
    heldMovie_.reset();
    return hr;
}

// A movie begins only when leaving Stopped; going from Running to Paused keeps the current one. If
// the base class then fails, the movie just begun is dropped under the receive lock.
HRESULT QuickTimeMux::Pause() {
    CAutoLock lock(&filterLock_);
    const bool starting = m_State == State_Stopped;
    if (starting) {
        HRESULT hr = BeginMovieLocked();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) && starting) {
        CAutoLock receive(&receiveLock_);
        movie_.reset();  // abandons it: nothing was committed
    }
    return hr;
}

// The base class stops first. The movie and both flags are then taken out together under
// receiveLock_, so no later sample can reach them. Completing happens outside that lock. With hold
// set, the movie is only completed, and it is kept only if a file actually came of it. A run
// without samples completes nothing.
HRESULT QuickTimeMux::Stop() {
    CAutoLock lock(&filterLock_);
    HRESULT result = CBaseFilter::Stop();
    std::unique_ptr<QuickTimeFileBuilder> movie;
    bool aborted = false;
    bool hold = false;
    {
        CAutoLock receive(&receiveLock_);
        movie = std::move(movie_);
        aborted = aborted_;
        hold = holdAtStop_;
    }
    if (movie && aborted) {
        movie->Abandon();
    } else if (movie) {
        HRESULT finished = hold ? movie->Complete() : movie->Finish();
        if (FAILED(finished))
            result = finished;  // the file's fate matters more than a pin's
        else if (hold && movie->HasCompletedFile())
            heldMovie_ = std::move(movie);
    }
    return result;
}

// With no movie running, S_OK is returned. The next movie reads the frame time from the pin's
// type, which the pin updates after this call succeeds.
HRESULT QuickTimeMux::ChangeVideoRate(REFERENCE_TIME averageFrameTime,
                                      const std::optional<RateFraction>& offeredRate) {
    CAutoLock receive(&receiveLock_);
    return movie_ ? movie_->ChangeVideoRate(averageFrameTime, offeredRate) : S_OK;
}

// The pointer and length are checked before the receive lock is taken. For example, a length of 0
// with a null pointer passes, but a length larger than GetSize is refused.
HRESULT QuickTimeMux::ReceiveSample(QuickTimeInputPin::Stream stream, IMediaSample* sample) {
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // The data length is the sample's word; it must stay inside the buffer it came with.
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || length > sample->GetSize() || (length > 0 && data == nullptr))
        return E_INVALIDARG;
    CAutoLock receive(&receiveLock_);
    if (!movie_)
        return VFW_E_WRONG_STATE;
    switch (stream) {
        case QuickTimeInputPin::Stream::Video:
            // Only S_OK from IsSyncPoint marks a key frame; S_FALSE and any error count as a plain
            // frame.
            return movie_->AddVideoSample(data, static_cast<std::size_t>(length),
                                          sample->IsSyncPoint() == S_OK);
        case QuickTimeInputPin::Stream::Audio:
            return movie_->AddAudioBlock(data, static_cast<std::size_t>(length));
        // An input with no recognised stream falls through to VFW_E_WRONG_STATE, just like a
        // sample arriving while no movie is running.
        case QuickTimeInputPin::Stream::None:
            break;
    }
    return VFW_E_WRONG_STATE;
}
