// SPDX-License-Identifier: Apache-2.0
// The memory allocator and its media samples: a fixed pool of buffers handed out as samples
// that return to the pool on their last Release.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/CUnknown.h"
#include "platform/dshow/MediaInterfaces.h"

class CMemAllocator;

// One buffer of a CMemAllocator; its count is its own, and it goes back to the allocator
// (not deleted) when the count reaches 0.
class CMediaSample final : public IMediaSample {
  public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);
    ~CMediaSample();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL syncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  private:
    friend class CMemAllocator;
    void ResetForReuse();

    CMemAllocator* allocator_;
    BYTE* buffer_;
    LONG size_;
    LONG actualLength_;
    std::atomic<ULONG> refCount_{0};
    bool startValid_ = false;
    bool stopValid_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool mediaTimeValid_ = false;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    bool syncPoint_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    AM_MEDIA_TYPE* mediaType_ = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
  public:
    explicit CMemAllocator(const char* objectName = nullptr, IUnknown* outer = nullptr);
    ~CMemAllocator() override;

    // Factory for the class registry (CLSID_MemoryAllocator).
    static HRESULT CreateInstance(REFIID iid, void** ppv);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Grants at least the request: count >= 1, alignment a power of two (0 means 1), the
    // prefix plus size rounded up to the alignment. VFW_E_ALREADY_COMMITTED while committed,
    // VFW_E_BUFFERS_OUTSTANDING while samples are out, E_OUTOFMEMORY when the pool would
    // exceed kMaxPoolBytes.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    // Allocates the buffers (VFW_E_SIZENOTSET before SetProperties).
    HRESULT Commit() override;
    // Frees the buffers now, or when the last outstanding sample comes back; wakes waiters.
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                      DWORD flags) override;
    // Called by a sample on its last Release.
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Upper bound of one pool, so a bad request cannot allocate without bound.
    static constexpr long long kMaxPoolBytes = 1LL << 30;

  private:
    void FreePoolLocked();

    std::mutex mutex_;
    std::condition_variable freed_;
    ALLOCATOR_PROPERTIES props_{0, 0, 0, 0};
    bool propsSet_ = false;
    bool committed_ = false;
    bool decommitPending_ = false;
    int outstanding_ = 0;
    // Not zeroed: a buffer's pages become resident only as samples fill them, so buffers
    // sized for the largest possible frame cost memory only for the frames that come.
    std::unique_ptr<BYTE[]> pool_;
    std::vector<CMediaSample*> samples_;
    std::vector<CMediaSample*> free_;
};

// Creates the kit's own allocator: the class registered as CLSID_MemoryAllocator when there is
// one, else a CMemAllocator; needs neither CoInitialize nor registration.
HRESULT CreateMemoryAllocator(IMemAllocator** allocator);
