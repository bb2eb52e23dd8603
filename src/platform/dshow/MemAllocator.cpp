// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/MemAllocator.h"

#include <algorithm>
#include <new>

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"

// The sample starts with its whole buffer as the actual length. Its reference count is set to 1 by
// GetBuffer each time it is handed out.
CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actualLength_(size) {}

CMediaSample::~CMediaSample() {
    // The sample owns the type copy made by CreateMediaType in SetMediaType.
    DeleteMediaType(mediaType_);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
    return ++refCount_;
}

ULONG CMediaSample::Release() {
    // At zero, the sample is not deleted but returned to the pool; only FreePoolLocked deletes
    // samples. The value returned is the local copy, so no member is read after ReleaseBuffer.
    const ULONG left = --refCount_;
    if (left == 0) {
        // Back to the pool; the allocator may be destroyed inside, so touch nothing after.
        allocator_->ReleaseBuffer(this);
    }
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

LONG CMediaSample::GetSize() {
    return size_;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end)
        return E_POINTER;
    if (!startValid_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (!stopValid_) {
        *end = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = stop_;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start) {
        startValid_ = stopValid_ = false;
        return S_OK;
    }
    startValid_ = true;
    start_ = *start;
    // A null end marks the stop time unset but leaves the old stop_ value in place; GetTime never
    // reads it while unset.
    stopValid_ = end != nullptr;
    if (end)
        stop_ = *end;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() {
    return syncPoint_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(BOOL syncPoint) {
    syncPoint_ = syncPoint != FALSE;
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() {
    return preroll_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() {
    return actualLength_;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    // A length equal to the buffer size is accepted: with size 4096, 4096 succeeds and 4097 fails.
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actualLength_ = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
    if (!mt)
        return E_POINTER;
    *mt = nullptr;
    if (!mediaType_)
        return S_FALSE;
    *mt = CreateMediaType(mediaType_);
    return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
    // The old type is dropped before copying, so a failed copy leaves the sample with no type.
    DeleteMediaType(mediaType_);
    mediaType_ = nullptr;
    if (!mt)
        return S_OK;
    mediaType_ = CreateMediaType(mt);
    return mediaType_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity() {
    return discontinuity_ ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start || !end)
        return E_POINTER;
    if (!mediaTimeValid_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaStop_;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    // A null start or a null end clears both media times.
    if (!start || !end) {
        mediaTimeValid_ = false;
        return S_OK;
    }
    mediaTimeValid_ = true;
    mediaStart_ = *start;
    mediaStop_ = *end;
    return S_OK;
}

// ReleaseBuffer calls this so the next GetBuffer hands out a sample with full length and no times,
// flags or type left over from its last use.
void CMediaSample::ResetForReuse() {
    actualLength_ = size_;
    startValid_ = stopValid_ = mediaTimeValid_ = false;
    syncPoint_ = preroll_ = discontinuity_ = false;
    DeleteMediaType(mediaType_);
    mediaType_ = nullptr;
}

CMemAllocator::CMemAllocator(const char* objectName, IUnknown* outer)
    : CUnknown(objectName, outer) {}

CMemAllocator::~CMemAllocator() {
    std::lock_guard<std::mutex> lock(mutex_);
    FreePoolLocked();
}

HRESULT CMemAllocator::CreateInstance(REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The temporary reference keeps the object alive across the query. Dropping it afterwards
    // leaves only the reference the query handed out, if any.
    auto* allocator = new (std::nothrow) CMemAllocator();
    if (!allocator)
        return E_OUTOFMEMORY;
    allocator->NonDelegatingAddRef();
    HRESULT hr = allocator->NonDelegatingQueryInterface(iid, ppv);
    allocator->NonDelegatingRelease();
    return hr;
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    // Samples point into the pool that FreePoolLocked below deletes, so properties change only
    // while uncommitted and with no sample out.
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    if (outstanding_ > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = request->cbAlign == 0 ? 1 : request->cbAlign;
    // An alignment of 0 means 1. Otherwise it must be a positive power of two: 16 passes because
    // 16 & 15 is 0, while 24 fails.
    if (align < 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // A buffer count below 1 is raised to 1.
    const long long count = std::max<LONG>(1, request->cBuffers);
    long long stride = static_cast<long long>(request->cbBuffer) + request->cbPrefix;
    // The buffer and its prefix are rounded up to the alignment: 1000 bytes with a 4-byte prefix
    // and an alignment of 16 give (1004 + 15) / 16 * 16 = 1008.
    stride = (stride + align - 1) / align * align;
    // Compare by division so that count * stride cannot overflow.
    if (stride > kMaxPoolBytes || (stride != 0 && count > kMaxPoolBytes / stride))
        return E_OUTOFMEMORY;
    // The rounding padding goes to the buffer: in that example, cbBuffer is reported as 1008 - 4 =
    // 1004, more than was asked.
    const long long size = stride - request->cbPrefix;
    if (size > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    FreePoolLocked();
    props_.cBuffers = static_cast<LONG>(count);
    props_.cbBuffer = static_cast<LONG>(size);
    props_.cbAlign = align;
    props_.cbPrefix = request->cbPrefix;
    propsSet_ = true;
    *actual = props_;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *props = props_;
    return S_OK;
}

HRESULT CMemAllocator::Commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (committed_)
        return S_OK;
    // Commit needs SetProperties first, with a non-zero buffer size.
    if (!propsSet_ || props_.cbBuffer == 0)
        return VFW_E_SIZENOTSET;
    // A Decommit deferred by outstanding samples is undone here, and the existing pool and samples
    // are reused without reallocation.
    if (decommitPending_) {
        // Samples of the last commit are still out: keep the same pool.
        decommitPending_ = false;
        committed_ = true;
        return S_OK;
    }
    const long long align = props_.cbAlign;
    const long long stride =
        (static_cast<long long>(props_.cbBuffer) + props_.cbPrefix + align - 1) / align * align;
    // The pool can be large (frames of a damaged frame size); asked for without throwing, so a
    // refusal is a plain failure status wherever the allocator runs.
    pool_.reset(new (std::nothrow)
                    BYTE[static_cast<std::size_t>(stride * props_.cBuffers + align)]);
    // The extra align bytes in the pool give room to shift the first buffer onto the alignment.
    if (!pool_)
        return E_OUTOFMEMORY;
    try {
        samples_.reserve(static_cast<std::size_t>(props_.cBuffers));
        free_.reserve(static_cast<std::size_t>(props_.cBuffers));
        // The data (after the prefix) of every buffer starts on the alignment.
        const auto base = reinterpret_cast<std::uintptr_t>(pool_.get());
        // This is the offset that puts base + shift + prefix on the alignment. With base % 16 = 10
        // and a prefix of 4, it is (16 - 14) % 16 = 2, so data begins at base + 6, a multiple of
        // 16.
        const std::size_t shift = static_cast<std::size_t>(
            (align - static_cast<long long>((base + props_.cbPrefix) %
                                            static_cast<std::uintptr_t>(align))) %
            align);
        for (LONG i = 0; i < props_.cBuffers; ++i) {
            BYTE* data =
                pool_.get() + shift + static_cast<std::size_t>(stride) * i + props_.cbPrefix;
            // If a sample's new throws, FreePoolLocked below deletes the samples already made
            // along with the pool. The push_back calls cannot reallocate after the reserves.
            samples_.push_back(new CMediaSample(this, data, props_.cbBuffer));
            free_.push_back(samples_.back());
        }
    } catch (const std::bad_alloc&) {
        FreePoolLocked();
        return E_OUTOFMEMORY;
    }
    committed_ = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!committed_)
            return S_OK;
        // With samples still out, freeing is deferred to the ReleaseBuffer that returns the last
        // one.
        committed_ = false;
        if (outstanding_ == 0)
            FreePoolLocked();
        else
            decommitPending_ = true;
    }
    // Waiters in GetBuffer wake, see the allocator uncommitted and return VFW_E_NOT_COMMITTED.
    freed_.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* /*start*/,
                                 REFERENCE_TIME* /*end*/, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CMediaSample* taken = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The conditions are checked again after every wake, since another caller may have taken
        // the freed sample first.
        for (;;) {
            if (!committed_)
                return VFW_E_NOT_COMMITTED;
            if (!free_.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            freed_.wait(lock);
        }
        taken = free_.back();
        free_.pop_back();
        ++outstanding_;
        // A pooled sample sits at count 0, so its count is set directly for the caller.
        taken->refCount_ = 1;
    }
    // Each sample out keeps its allocator alive.
    GetOwner()->AddRef();
    *sample = taken;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only samples of this allocator's current pool are taken back.
        auto found = std::find(samples_.begin(), samples_.end(), sample);
        if (found == samples_.end())
            return E_INVALIDARG;
        (*found)->ResetForReuse();
        free_.push_back(*found);
        --outstanding_;
        // The last sample returned after a deferred Decommit frees the pool, deleting this sample
        // too. CMediaSample::Release reads nothing of it afterwards.
        if (decommitPending_ && outstanding_ == 0)
            FreePoolLocked();
    }
    freed_.notify_one();
    // This gives back the reference GetBuffer took for the sample and may destroy the allocator,
    // so it comes last, outside the lock.
    GetOwner()->Release();
    return S_OK;
}

void CMemAllocator::FreePoolLocked() {
    // Every sample is deleted, whether it is free or out. Callers reach this only with none out,
    // or from the destructor, which an out sample's reference on the owner holds off.
    for (CMediaSample* sample : samples_)
        delete sample;
    samples_.clear();
    free_.clear();
    pool_.reset();
    decommitPending_ = false;
}

HRESULT CreateMemoryAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    // A class registered under the allocator's id is used instead (tests register one that
    // fails); no initialisation of the thread is needed either way.
    if (const ComClassFactory registered = RegisteredComClass(CLSID_MemoryAllocator))
        return registered(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
    return CMemAllocator::CreateInstance(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}
