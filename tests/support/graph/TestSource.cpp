// SPDX-License-Identifier: Apache-2.0
#include "support/graph/TestSource.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"

namespace {
// Counts the TestSource objects alive. The constructor adds one and the destructor removes one, so
// LiveCount lets a test see whether every source it made has been destroyed.
std::atomic<int> liveSources{0};
}

TestOutputPin::TestOutputPin(TestSource* source, CCritSec* lock)
    : CBaseOutputPin(nullptr, source, lock, nullptr, u"Output"), source_(source) {}

// An empty acceptedMajorTypes accepts every type. Otherwise only the listed major types pass, and
// any other type gets S_FALSE rather than an error code.
HRESULT TestOutputPin::CheckMediaType(const CMediaType* mt) {
    const auto& accepted = source_->Options().acceptedMajorTypes;
    if (accepted.empty())
        return S_OK;
    return std::find(accepted.begin(), accepted.end(), mt->majortype) != accepted.end() ? S_OK
                                                                                        : S_FALSE;
}

// Offers options.offered in order. Position 0 is the first entry, the first position past the end
// returns VFW_S_NO_MORE_ITEMS, and a negative position is E_INVALIDARG.
HRESULT TestOutputPin::GetMediaType(int position, CMediaType* mt) {
    if (position < 0)
        return E_INVALIDARG;
    const auto& offered = source_->Options().offered;
    if (static_cast<std::size_t>(position) >= offered.size())
        return VFW_S_NO_MORE_ITEMS;
    return mt->Set(offered[static_cast<std::size_t>(position)]);
}

// Records the downstream request before overwriting it with the configured count and size, then
// records what the allocator granted. When SetProperties fails, its status is returned and grants
// stays one entry shorter than requests.
HRESULT TestOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    CAutoLock lock(m_pLock);
    requests.push_back(*request);
    request->cBuffers = source_->Options().buffers;
    request->cbBuffer = source_->Options().bufferBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    grants.push_back(actual);
    // request now holds options.bufferBytes. With the default 4096 bytes, a grant of 2048 fails
    // the connection with E_FAIL when requireFullSize is set.
    if (source_->Options().requireFullSize && actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return S_OK;
}

// The filter and its pin take different critical sections. The pin's one is the m_pLock that
// DecideBufferSize holds while it records requests and grants.
TestSource::TestSource(TestSourceOptions options)
    : CBaseFilter("test source", nullptr, &filterLock_, GUID_NULL),
      options_(std::move(options)),
      pin_(this, &pinLock_) {
    ++liveSources;
}

TestSource::~TestSource() {
    --liveSources;
}

// The constructor is private, so Create is the way to get a source, and the source comes back
// already held by a ComPtr.
ComPtr<TestSource> TestSource::Create(TestSourceOptions options) {
    return ComPtr<TestSource>(new TestSource(std::move(options)));
}

// Only index 0 names a pin, which matches the count of 1 from GetPinCount.
CBasePin* TestSource::GetPin(int n) {
    return n == 0 ? &pin_ : nullptr;
}

// The stop is logged before the base class stops, so the shared log keeps call order even when
// stopping fails. A base failure is returned as is; otherwise the configured stopStatus is
// returned.
HRESULT TestSource::Stop() {
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" stop");
    HRESULT hr = CBaseFilter::Stop();
    return FAILED(hr) ? hr : options_.stopStatus;
}

HRESULT TestSource::Pause() {
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" pause");
    return CBaseFilter::Pause();
}

HRESULT TestSource::Run(REFERENCE_TIME tStart) {
    if (options_.eventLog)
        options_.eventLog->push_back(options_.label + u" run");
    return CBaseFilter::Run(tStart);
}

// Takes a buffer from the pin, sets its length, copies the bytes, stamps both times and the sync
// flag, and returns the status of Deliver.
HRESULT TestSource::Push(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                         bool syncPoint) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Never write past the sample; the caller learns of the overflow from the status.
    hr = sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    if (FAILED(hr))
        return hr;
    // An empty vector skips the copy, but the sample is still delivered with length zero.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(syncPoint ? TRUE : FALSE);
    return pin_.Deliver(sample.Get());
}

// Sends end of stream downstream through the single output pin.
HRESULT TestSource::PushEndOfStream() {
    return pin_.DeliverEndOfStream();
}

int TestSource::LiveCount() {
    return liveSources.load();
}

// The bitmap header and sample size both video format blocks share: 32 bits per pixel.
static void FillCompressedVideo(CMediaType& mt, BITMAPINFOHEADER& header, DWORD fourcc, LONG width,
                                LONG height) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = fourcc;
    // A 640x480 frame gives 640*480*4 = 1,228,800 bytes, which also becomes the media type's
    // sample size.
    header.biSizeImage = static_cast<DWORD>(width * height * 4);
    mt.SetTemporalCompression(TRUE);
    mt.SetSampleSize(header.biSizeImage);
}

CMediaType MakeVideoInfoType(DWORD fourcc, LONG width, LONG height) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetFormatType(&FORMAT_VideoInfo);
    const GUID subtype = FourCCSubtype(fourcc);
    mt.SetSubtype(&subtype);
    auto* vi = reinterpret_cast<VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(VIDEOINFO)));
    FillCompressedVideo(mt, vi->bmiHeader, fourcc, width, height);
    return mt;
}

CMediaType MakeVideoInfo2Type(DWORD fourcc, LONG width, LONG height) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    const GUID subtype = FourCCSubtype(fourcc);
    mt.SetSubtype(&subtype);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    FillCompressedVideo(mt, vih->bmiHeader, fourcc, width, height);
    return mt;
}

CMediaType MakePcmType(DWORD sampleRate, WORD channels, WORD bitsPerSample) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = channels;
    wf->nSamplesPerSec = sampleRate;
    // For 44100 Hz, 2 channels and 16 bits, the block is 2*2 = 4 bytes and the average rate is
    // 44100*4 = 176,400 bytes per second.
    wf->nBlockAlign = static_cast<WORD>(channels * (bitsPerSample / 8));
    wf->nAvgBytesPerSec = sampleRate * wf->nBlockAlign;
    wf->wBitsPerSample = bitsPerSample;
    return mt;
}
