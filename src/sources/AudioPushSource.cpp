// SPDX-License-Identifier: Apache-2.0
#include "sources/AudioPushSource.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "sources/PushBufferRequest.h"

namespace {

// The one format the system writes: 48 kHz, stereo, 16 bits.
constexpr std::int32_t kSampleRate = 48000;
constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kBitsPerSample = 16;
constexpr std::int32_t kBytesPerSecond = 192000;
// 1,000,000,000 / 192,000, truncated: one second of audio spans 999,936,000 units.
constexpr std::int32_t kTimePerByte = 5208;

}  // namespace

HRESULT AudioPushPin::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        type->subtype != MEDIASUBTYPE_PCM)
        return S_FALSE;
    return S_OK;
}

HRESULT AudioPushPin::MakeMediaType(CMediaType* type) {
    if (owner_->sampleRate_ <= 0 || owner_->channels_ <= 0 || owner_->bitsPerSample_ <= 0)
        return E_FAIL;

    BYTE* block = type->AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block)
        return E_OUTOFMEMORY;
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(owner_->channels_);
    format.nSamplesPerSec = static_cast<DWORD>(owner_->sampleRate_);
    format.nBlockAlign = static_cast<WORD>(owner_->channels_ * (owner_->bitsPerSample_ / 8));
    format.nAvgBytesPerSec = static_cast<DWORD>(owner_->sampleRate_) * format.nBlockAlign;
    format.wBitsPerSample = static_cast<WORD>(owner_->bitsPerSample_);
    format.cbSize = 0;
    std::memcpy(block, &format, sizeof format);

    type->SetType(MEDIATYPE_Audio);
    type->SetFormatType(FORMAT_WaveFormatEx);
    type->SetSubtype(MEDIASUBTYPE_PCM);
    return S_OK;
}

HRESULT AudioPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    CAutoLock lock(m_pLock);
    if (!allocator || !properties)
        return E_POINTER;
    // The byte rate is read from the agreed type's own block, which may be shorter than ours.
    constexpr std::size_t kRateEnd = offsetof(WAVEFORMATEX, nAvgBytesPerSec) + sizeof(DWORD);
    if (m_mt.formattype != FORMAT_WaveFormatEx || !m_mt.pbFormat || m_mt.cbFormat < kRateEnd)
        return E_FAIL;
    DWORD bytesPerSecond = 0;
    std::memcpy(&bytesPerSecond, m_mt.pbFormat + offsetof(WAVEFORMATEX, nAvgBytesPerSec),
                sizeof bytesPerSecond);
    // Empty buffers could never carry a byte; oversized ones do not fit the size field.
    if (bytesPerSecond == 0 ||
        bytesPerSecond > static_cast<DWORD>(std::numeric_limits<LONG>::max()))
        return E_FAIL;

    return RequestTwoBuffers(allocator, properties, static_cast<LONG>(bytesPerSecond));
}

HRESULT AudioPushSource::SetAudioFormat(std::int32_t, std::int32_t, std::int32_t) {
    CAutoLock lock(&filterLock_);
    sampleRate_ = kSampleRate;
    channels_ = kChannels;
    bitsPerSample_ = kBitsPerSample;
    bytesPerSecond_ = kBytesPerSecond;
    timePerByte_ = kTimePerByte;
    runningTime_ = 0;
    return S_OK;
}

HRESULT AudioPushSource::DeliverSamples(std::int32_t byteCount, const std::uint8_t* data) {
    if (m_State == State_Stopped)
        return E_INVALIDARG;
    if (byteCount < 0)
        return E_INVALIDARG;
    if (!data && byteCount > 0)
        return E_POINTER;

    CAutoLock lock(&filterLock_);
    if (!pin_)
        return VFW_E_NOT_CONNECTED;

    // Only whole sample frames go out, so both containers carry the same playable bytes, the
    // clock counts whole frames and the output holds what the rate estimate counted. A partial
    // frame at a block's end is a damaged tail that no player could use.
    const std::int32_t frameBytes = channels_ * (bitsPerSample_ / 8);
    if (frameBytes > 0)
        byteCount -= byteCount % frameBytes;

    // A block larger than one sample goes out whole over several samples, each stamped from
    // the running clock, so that no audio is lost.
    std::int32_t offset = 0;
    HRESULT hr = S_OK;
    do {
        ComPtr<IMediaSample> sample;
        hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* buffer = nullptr;
        if (FAILED(sample->GetPointer(&buffer)) || !buffer)
            return E_FAIL;
        const std::int32_t remaining = byteCount - offset;
        LONG size = sample->GetSize();
        // Each piece of a spread block is whole frames too, whatever size the allocator grants.
        if (frameBytes > 0 && size > 0)
            size -= size % frameBytes;
        // A sample without room could never carry the rest: stop rather than loop.
        if (size <= 0 && remaining > 0)
            return E_FAIL;
        const std::int32_t piece = std::min<std::int32_t>(remaining, size);
        (void)sample->SetActualDataLength(piece);
        if (buffer != data + offset && piece > 0)
            std::memcpy(buffer, data + offset, static_cast<std::size_t>(piece));

        // 64-bit product: a granted buffer above ~412 KB would overflow 32 bits.
        const std::int64_t span = static_cast<std::int64_t>(timePerByte_) * piece;
        REFERENCE_TIME start = runningTime_;
        REFERENCE_TIME stop = start + span;
        (void)sample->SetTime(&start, &stop);
        runningTime_ += span;
        (void)sample->SetSyncPoint(TRUE);
        offset += piece;
        // The rest of a block that is not delivered still takes its time, keeping the streams
        // in step.
        const std::int64_t restSpan =
            static_cast<std::int64_t>(timePerByte_) * (byteCount - offset);

        if (m_State == State_Stopped) {
            runningTime_ += restSpan;
            return E_INVALIDARG;
        }
        hr = pin_->Deliver(sample.Get());
        sample = nullptr;
        if (FAILED(hr)) {
            runningTime_ += restSpan;
            return hr;
        }
    } while (offset < byteCount);
    return hr;
}
