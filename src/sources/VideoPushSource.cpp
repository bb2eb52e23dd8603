// SPDX-License-Identifier: Apache-2.0
#include "sources/VideoPushSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "sources/FrameTime.h"
#include "sources/PayloadLimits.h"
#include "sources/PushBufferRequest.h"

namespace {

constexpr DWORD kVqrzFourCC = MakeFourCC('V', 'Q', 'R', 'Z');
constexpr GUID kVqrzSubtype = FourCCSubtype(kVqrzFourCC);
constexpr std::int64_t kSampleTimeUnitsPerSecond = 1000000000;

// The buffers start at this size (or at the image size, when that is smaller) and grow to the
// frames actually met. No frame is known yet when the allocator is agreed, and reserving a
// whole uncompressed image up front makes a damaged frame size (8192 x 8192 in a probe of 24 KB
// frames) cost 512 MiB of address space, which a limited machine refuses for every frame. A
// mebibyte holds the compressed frames of ordinary captures many times over, so they never
// regrow; larger ones reach their size in a few doublings.
constexpr LONG kStartBufferBytes = LONG{1} << 20;

}  // namespace

HRESULT VideoPushPin::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    if (type->majortype != MEDIATYPE_Video)
        return S_FALSE;
    if (type->formattype != FORMAT_VideoInfo && type->formattype != FORMAT_VideoInfo2)
        return S_FALSE;
    if (type->subtype != kVqrzSubtype)
        return S_FALSE;
    return S_OK;
}

HRESULT VideoPushPin::MakeMediaType(CMediaType* type) {
    if (owner_->width_ <= 0 || owner_->height_ <= 0)
        return E_FAIL;
    // No usable rate (never set, or a non-positive fraction): no type can be offered.
    if (owner_->rateNumerator_ <= 0)
        return E_FAIL;

    // Computed in 64 bits: a damaged frame size of 65535 x 65535 needs 17 GB uncompressed.
    // The header and the sample size carry at most the largest sample the run can deliver,
    // so every size a probe can read still gets a type and every frame a file.
    const std::int64_t rowBytes = ((32 * static_cast<std::int64_t>(owner_->width_) + 31) / 32) * 4;
    const std::int64_t imageSize = std::min<std::int64_t>(
        rowBytes * owner_->height_, static_cast<std::int64_t>(kMaxVideoSampleBytes));

    BYTE* block = type->AllocFormatBuffer(sizeof(VIDEOINFO));
    if (!block)
        return E_OUTOFMEMORY;
    VIDEOINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = owner_->width_;
    info.bmiHeader.biHeight = owner_->height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = kVqrzFourCC;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(imageSize);
    info.AvgTimePerFrame = AverageFrameTime(owner_->rateNumerator_, owner_->rateDenominator_);
    std::memcpy(block, &info, sizeof info);

    type->SetType(MEDIATYPE_Video);
    type->SetFormatType(FORMAT_VideoInfo);
    type->SetTemporalCompression(TRUE);
    type->SetSubtype(kVqrzSubtype);
    type->SetSampleSize(info.bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT VideoPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    CAutoLock lock(m_pLock);
    if (!allocator || !properties)
        return E_POINTER;
    // The agreed type's own header bounds the starting size; a block too short to hold one is
    // refused.
    const BITMAPINFOHEADER* header = BitmapHeaderOf(m_mt);
    if (!header || header->biSizeImage > static_cast<DWORD>(std::numeric_limits<LONG>::max()))
        return E_FAIL;

    const LONG startBytes = std::min(static_cast<LONG>(header->biSizeImage), kStartBufferBytes);
    return RequestTwoBuffers(allocator, properties, startBytes);
}

HRESULT VideoPushPin::GrowBuffers(LONG needed) {
    CAutoLock lock(m_pLock);
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    if (needed > kMaxVideoSampleBytes)
        return E_INVALIDARG;
    ALLOCATOR_PROPERTIES current{};
    HRESULT hr = m_pAllocator->GetProperties(&current);
    if (FAILED(hr))
        return hr;
    // Doubling keeps the regrowths of a file with ever larger frames to a handful.
    LONG size = current.cbBuffer > 0 ? current.cbBuffer : 1;
    while (size < needed)
        size = size > kMaxVideoSampleBytes / 2 ? kMaxVideoSampleBytes : size * 2;
    ALLOCATOR_PROPERTIES request = current;
    // Every sample is back by now: deliveries hand each one on before the next is asked for.
    (void)m_pAllocator->Decommit();
    hr = RequestTwoBuffers(m_pAllocator, &request, size);
    // The memory is only taken at the commit, which is where a larger pool can fail.
    if (SUCCEEDED(hr))
        hr = m_pAllocator->Commit();
    if (SUCCEEDED(hr))
        return S_OK;
    // Keep the buffers that were there, so that only this frame is lost and smaller ones
    // still go through.
    (void)m_pAllocator->Decommit();
    ALLOCATOR_PROPERTIES actual{};
    (void)m_pAllocator->SetProperties(&current, &actual);
    (void)m_pAllocator->Commit();
    return hr;
}

HRESULT VideoPushPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IExactFrameRate)
        return GetInterface(static_cast<IExactFrameRate*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT VideoPushPin::GetExactFrameRate(DWORD* numerator, DWORD* denominator) {
    if (!numerator || !denominator)
        return E_POINTER;
    if (owner_->rateNumerator_ <= 0 || owner_->rateDenominator_ <= 0)
        return E_FAIL;
    *numerator = static_cast<DWORD>(owner_->rateNumerator_);
    *denominator = static_cast<DWORD>(owner_->rateDenominator_);
    return S_OK;
}

void VideoPushSource::SetVideoFormat(std::int32_t width, std::int32_t height,
                                     std::int32_t numerator, std::int32_t denominator) {
    width_ = width;
    height_ = height;
    runningTime_ = 0;
    // Not a rate: no media type will be offered, so the pin never connects.
    const bool rate = numerator > 0 && denominator > 0;
    TakeRate(rate ? numerator : 0, rate ? denominator : 0);
}

void VideoPushSource::TakeRate(std::int32_t numerator, std::int32_t denominator) {
    rateNumerator_ = numerator;
    rateDenominator_ = denominator;
    frameDuration_ = numerator > 0 ? kSampleTimeUnitsPerSecond * denominator / numerator : 0;
}

HRESULT VideoPushSource::ChangeFrameRate(std::int32_t numerator, std::int32_t denominator) {
    if (numerator <= 0 || denominator <= 0)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    const std::int32_t oldNumerator = rateNumerator_;
    const std::int32_t oldDenominator = rateDenominator_;
    TakeRate(numerator, denominator);
    IPin* connected = pin_ ? pin_->GetConnected() : nullptr;
    if (connected == nullptr)
        return S_OK;
    // The input asks this pin for the exact rate, so the new one is in place before it is told.
    CMediaType type;
    ComPtr<IFrameRateChange> change;
    HRESULT hr = pin_->GetMediaType(0, &type);
    if (SUCCEEDED(hr))
        hr = connected->QueryInterface(IID_PPV_ARGS(&change));
    if (SUCCEEDED(hr))
        hr = change->ChangeFrameRate(&type);
    if (SUCCEEDED(hr))
        hr = pin_->SetMediaType(&type);
    if (FAILED(hr))
        TakeRate(oldNumerator, oldDenominator);
    return hr;
}

HRESULT VideoPushSource::SampleOfAtLeast(std::int32_t needed, ComPtr<IMediaSample>& sample) {
    sample = nullptr;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    if (needed > sample->GetSize()) {
        // The buffers follow the largest frame so far, and compressed frames can even outgrow
        // one uncompressed image (a damaged frame size, rich tags on tiny frames). Such a frame
        // gets larger buffers rather than being lost; pool buffers are not zeroed, so the room
        // costs memory only as frames fill it.
        sample = nullptr;
        hr = pin_->GrowBuffers(needed);
        if (FAILED(hr))
            return hr;
        hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    }
    return hr;
}

HRESULT VideoPushSource::Stop() {
    lent_ = nullptr;
    return CBaseFilter::Stop();
}

std::uint8_t* VideoPushSource::LendFrameBuffer(std::int32_t capacity) {
    // Every sample must be back before the pool can grow, the one lent before too.
    lent_ = nullptr;
    if (m_State == State_Stopped || !pin_ || capacity < 0 || capacity > kMaxVideoSampleBytes)
        return nullptr;
    ComPtr<IMediaSample> sample;
    BYTE* buffer = nullptr;
    if (FAILED(SampleOfAtLeast(capacity, sample)) || FAILED(sample->GetPointer(&buffer)) ||
        !buffer || sample->GetSize() < capacity)
        return nullptr;
    lent_ = std::move(sample);
    return buffer;
}

HRESULT VideoPushSource::DeliverFrame(const std::uint8_t* data, std::int32_t byteCount,
                                      bool syncPoint) {
    ComPtr<IMediaSample> lent = std::move(lent_);
    if (m_State == State_Stopped && byteCount > 0)
        return E_INVALIDARG;
    if (!data && byteCount > 0)
        return E_POINTER;
    if (!pin_)
        return VFW_E_NOT_CONNECTED;

    ComPtr<IMediaSample> sample;
    BYTE* lentBuffer = nullptr;
    HRESULT hr = S_OK;
    if (lent && SUCCEEDED(lent->GetPointer(&lentBuffer)) && lentBuffer == data) {
        sample = std::move(lent);
    } else {
        lent = nullptr;  // back to the pool before another is asked for
        hr = SampleOfAtLeast(byteCount, sample);
        if (FAILED(hr))
            return hr;
    }
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer)
        return E_FAIL;
    // The copy never goes past the sample, whatever the allocator granted.
    const LONG size = sample->GetSize();
    if (byteCount < 0 || byteCount > size)
        return E_INVALIDARG;

    CAutoLock lock(&filterLock_);
    // A lent buffer already holds the frame.
    if (buffer != data && byteCount > 0)
        std::memcpy(buffer, data, static_cast<std::size_t>(byteCount));
    (void)sample->SetActualDataLength(byteCount);
    REFERENCE_TIME start = runningTime_;
    REFERENCE_TIME stop = start + frameDuration_;
    (void)sample->SetTime(&start, &stop);
    runningTime_ += frameDuration_;
    (void)sample->SetSyncPoint(syncPoint ? TRUE : FALSE);
    hr = pin_->Deliver(sample.Get());
    sample = nullptr;
    return hr;
}
