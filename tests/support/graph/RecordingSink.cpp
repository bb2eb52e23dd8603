// SPDX-License-Identifier: Apache-2.0
#include "support/graph/RecordingSink.h"

#include <atomic>
#include <new>

#include "platform/dshow/VfwErrors.h"

namespace {
// Sinks constructed minus sinks destroyed, across all threads.
std::atomic<int> liveSinks{0};
}

bool MediaTypePattern::Matches(const AM_MEDIA_TYPE& mt) const {
    // Each GUID_NULL field is a wildcard: a pattern with only majortype set matches any subtype
    // and format type of that major type.
    return (majortype == GUID_NULL || majortype == mt.majortype) &&
           (subtype == GUID_NULL || subtype == mt.subtype) &&
           (formattype == GUID_NULL || formattype == mt.formattype);
}

HRESULT CappedAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                       ALLOCATOR_PROPERTIES* actual) {
    if (!request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES capped = *request;
    // Only the buffer size is clamped; the count and alignment go through as asked, so a 1 MB
    // request with a 4096 cap reaches the base allocator as 4096 bytes.
    if (capped.cbBuffer > cap_)
        capped.cbBuffer = cap_;
    return CMemAllocator::SetProperties(&capped, actual);
}

HRESULT CommitCappedAllocator::Commit() {
    ALLOCATOR_PROPERTIES props{};
    GetProperties(&props);
    // The pool size is multiplied in 64 bits so a large product cannot overflow; for example, 4
    // buffers of 1 MB with a 2 MB cap fail here.
    if (static_cast<long long>(props.cbBuffer) * props.cBuffers > cap_)
        return E_OUTOFMEMORY;
    return CMemAllocator::Commit();
}

RecordingInputPin::RecordingInputPin(RecordingSink* sink, int index, CCritSec* lock, LPCWSTR name)
    : CBaseInputPin(nullptr, sink, lock, nullptr, name), sink_(sink), index_(index) {}

HRESULT RecordingInputPin::CheckMediaType(const CMediaType* mt) {
    const auto& accepted = sink_->options_.accepted;
    if (accepted.empty())
        return S_OK;
    for (const MediaTypePattern& pattern : accepted) {
        if (pattern.Matches(*mt))
            return S_OK;
    }
    // S_FALSE refuses a type that matches no pattern.
    return S_FALSE;
}

HRESULT RecordingInputPin::GetMediaType(int position, CMediaType* mt) {
    if (position < 0)
        return E_INVALIDARG;
    const auto& offered = sink_->options_.offered;
    // Positions past the offered list end enumeration with VFW_S_NO_MORE_ITEMS.
    if (static_cast<std::size_t>(position) >= offered.size())
        return VFW_S_NO_MORE_ITEMS;
    return mt->Set(offered[static_cast<std::size_t>(position)]);
}

HRESULT RecordingInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    // A pin is added only when the last pin connects, so one free pin stays at the end of the
    // list.
    if (SUCCEEDED(hr) && sink_->options_.growInputs &&
        index_ == static_cast<int>(sink_->pins_.size()) - 1)
        sink_->AddInputPin();
    return hr;
}

HRESULT RecordingInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    switch (sink_->options_.allocatorMode) {
        case SinkAllocatorMode::Refuse:
            return VFW_E_NO_ALLOCATOR;
        case SinkAllocatorMode::OfferOwnCapped:
        case SinkAllocatorMode::OfferOwnCommitCapped:
            // The pin's capped allocator is made once and kept in m_pAllocator; later calls hand
            // out the same one with a further reference.
            if (!m_pAllocator) {
                const LONG cap = sink_->options_.capBufferBytes;
                CMemAllocator* own = nullptr;
                if (sink_->options_.allocatorMode == SinkAllocatorMode::OfferOwnCapped)
                    own = new (std::nothrow) CappedAllocator(cap);
                else
                    own = new (std::nothrow) CommitCappedAllocator(cap);
                if (!own)
                    return E_OUTOFMEMORY;
                own->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                 reinterpret_cast<void**>(&m_pAllocator));
            }
            *allocator = m_pAllocator;
            m_pAllocator->AddRef();
            handedOut_ = *allocator;
            return S_OK;
        case SinkAllocatorMode::OfferOwn:
            break;
    }
    // OfferOwn comes here and uses the base pin's allocator.
    HRESULT hr = CBaseInputPin::GetAllocator(allocator);
    handedOut_ = *allocator;
    return hr;
}

HRESULT RecordingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!props)
        return E_POINTER;
    if (!sink_->options_.hasRequirements)
        return E_NOTIMPL;
    *props = sink_->options_.requirements;
    return S_OK;
}

HRESULT RecordingInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Any status other than S_OK is returned as it is, and nothing is recorded.
    if (hr != S_OK)
        return hr;
    if (sink_->options_.duringReceive)
        sink_->options_.duringReceive();
    RecordedSample record;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_FAIL;
    const LONG length = sample->GetActualDataLength();
    // A zero or negative length records no bytes.
    if (length > 0)
        record.bytes.assign(data, data + length);
    record.timeStatus = sample->GetTime(&record.start, &record.stop);
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.pin = index_;
    // Kept only for comparing where samples lay, for example to tell whether buffers are reused.
    record.buffer = data;
    {
        CAutoLock lock(&sink_->recordLock_);
        sink_->samples_.push_back(std::move(record));
    }
    // The sample is recorded before receiveStatus is returned, so even a failing status leaves its
    // record.
    return sink_->options_.receiveStatus;
}

HRESULT RecordingInputPin::EndOfStream() {
    // The callback runs before the count is taken and outside recordLock_.
    if (sink_->options_.atEndOfStream)
        sink_->options_.atEndOfStream();
    CAutoLock lock(&sink_->recordLock_);
    ++sink_->endOfStream_[static_cast<std::size_t>(index_)];
    return S_OK;
}

RecordingSink::RecordingSink(RecordingSinkOptions options)
    : CBaseFilter("recording sink", nullptr, &filterLock_, kClassId), options_(std::move(options)) {
    ++liveSinks;
    for (int i = 0; i < options_.inputPins; ++i)
        AddInputPin();
}

RecordingSink::~RecordingSink() {
    // The pins are owned as raw pointers and freed here.
    for (RecordingInputPin* pin : pins_)
        delete pin;
    --liveSinks;
}

ComPtr<RecordingSink> RecordingSink::Create(RecordingSinkOptions options) {
    return ComPtr<RecordingSink>(new RecordingSink(std::move(options)));
}

void RecordingSink::AddInputPin() {
    CAutoLock lock(&filterLock_);
    const int index = static_cast<int>(pins_.size());
    std::u16string name = u"In";
    // The name is "In" plus the index's last digit, so index 12 gives "In2".
    name += static_cast<char16_t>(u'0' + index % 10);
    pins_.push_back(new RecordingInputPin(this, index, &pinLock_, name.c_str()));
    CAutoLock record(&recordLock_);
    // endOfStream_ grows in step with pins_, so every pin's index has a counter for EndOfStream.
    endOfStream_.push_back(0);
    // Bumping the pin version lets enumerators see that the pin list changed.
    IncrementPinVersion();
}

int RecordingSink::GetPinCount() {
    CAutoLock lock(&filterLock_);
    return static_cast<int>(pins_.size());
}

CBasePin* RecordingSink::GetPin(int n) {
    CAutoLock lock(&filterLock_);
    if (n < 0 || n >= static_cast<int>(pins_.size()))
        return nullptr;
    return pins_[static_cast<std::size_t>(n)];
}

RecordingInputPin* RecordingSink::InputPin(int n) {
    // Every pin in pins_ is a RecordingInputPin, so the cast holds; an out-of-range n stays null.
    return static_cast<RecordingInputPin*>(GetPin(n));
}

HRESULT RecordingSink::Stop() {
    {
        CAutoLock lock(&recordLock_);
        // A stop is counted even when the base Stop then fails; stopStatus replaces only a
        // successful result.
        ++stops_;
    }
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" stop");
    HRESULT hr = CBaseFilter::Stop();
    return FAILED(hr) ? hr : options_.stopStatus;
}

HRESULT RecordingSink::Pause() {
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" pause");
    return CBaseFilter::Pause();
}

HRESULT RecordingSink::Run(REFERENCE_TIME tStart) {
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" run");
    return CBaseFilter::Run(tStart);
}

std::vector<RecordedSample> RecordingSink::Samples() {
    CAutoLock lock(&recordLock_);
    // A copy, so a test can read it while samples keep arriving.
    return samples_;
}

int RecordingSink::EndOfStreamCount(int pin) {
    CAutoLock lock(&recordLock_);
    // A pin of -1 sums every pin's count; an index past the list gives 0.
    if (pin >= 0)
        return pin < static_cast<int>(endOfStream_.size())
                   ? endOfStream_[static_cast<std::size_t>(pin)]
                   : 0;
    int total = 0;
    for (int count : endOfStream_)
        total += count;
    return total;
}

int RecordingSink::StopCount() {
    CAutoLock lock(&recordLock_);
    return stops_;
}

int RecordingSink::LiveCount() {
    return liveSinks.load();
}
