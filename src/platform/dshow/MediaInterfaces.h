// SPDX-License-Identifier: Apache-2.0
// The interfaces of the media graph: pins, filters, samples, allocators, the graph manager,
// file sinks, interleaving, quality control and the byte stream a multiplexer writes through.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/DShowTypes.h"

struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;

// {0000010C-0000-0000-C000-000000000046}
constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {56A86899-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IMediaFilter = {
    0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86891-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IPin = {
    0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86892-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IEnumPins = {
    0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {89C31040-846B-11CE-97D3-00AA0055595A}
constexpr IID IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {56A86893-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IEnumFilters = {
    0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689A-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IMediaSample = {
    0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689C-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IMemAllocator = {
    0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689D-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IMemInputPin = {
    0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86897-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IReferenceClock = {
    0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689F-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IFilterGraph = {
    0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A9-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A5-0AD4-11CE-B03A-0020AF0BA770}
constexpr IID IID_IQualityControl = {
    0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {A2104830-7C70-11CF-8BCE-00AA00A3F1A6}
constexpr IID IID_IFileSinkFilter = {
    0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
// {00855B90-CE1B-11D0-BD4F-00A0C911CE86}
constexpr IID IID_IFileSinkFilter2 = {
    0x00855B90, 0xCE1B, 0x11D0, {0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {BEE3D220-157B-11D0-BD23-00A0C911CE86}
constexpr IID IID_IConfigInterleaving = {
    0xBEE3D220, 0x157B, 0x11D0, {0xBD, 0x23, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {41EED595-4AD1-48F4-99CA-18D376BEC88A}, our own: not a platform interface.
constexpr IID IID_IFileSinkAbort = {
    0x41EED595, 0x4AD1, 0x48F4, {0x99, 0xCA, 0x18, 0xD3, 0x76, 0xBE, 0xC8, 0x8A}};
// {6C1D2E8A-93B4-4F57-A0D2-5E7B14C9F03D}, our own: not a platform interface.
constexpr IID IID_IFileSinkHold = {
    0x6C1D2E8A, 0x93B4, 0x4F57, {0xA0, 0xD2, 0x5E, 0x7B, 0x14, 0xC9, 0xF0, 0x3D}};
// {5BEBC2C3-9699-4CC9-B64E-27C7F0CF093E}, our own: not a platform interface.
constexpr IID IID_IFrameRateChange = {
    0x5BEBC2C3, 0x9699, 0x4CC9, {0xB6, 0x4E, 0x27, 0xC7, 0xF0, 0xCF, 0x09, 0x3E}};
// {0000000C-0000-0000-C000-000000000046}
constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {5452B37F-3460-4F06-91EA-A38C6C72D78B}
constexpr IID IID_IExactFrameRate = {
    0x5452B37F, 0x3460, 0x4F06, {0x91, 0xEA, 0xA3, 0x8C, 0x6C, 0x72, 0xD7, 0x8B}};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* classId) = 0;
};

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD milliSecsTimeout, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph is not reference-counted by the filter (the graph holds the filter).
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

struct IPin : IUnknown {
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    // The id is allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT QueryId(LPWSTR* id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) = 0;
};

// Next hands out up to count items, each with a reference; S_OK when all were fetched,
// S_FALSE when fewer (fetched may be null only when count is 1).
struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

// Each fetched type is allocated with CreateMediaType; free it with DeleteMediaType.
struct IEnumMediaTypes : IUnknown {
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with the start only, VFW_E_SAMPLE_TIME_NOT_SET.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // A null start clears both times; a null end sets the start only.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
    virtual HRESULT SetSyncPoint(BOOL syncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    // VFW_E_BUFFER_OVERFLOW for a length below 0 or above GetSize().
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE (and null) when the type has not changed.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // Waits for a free buffer unless AM_GBF_NOWAIT; VFW_E_NOT_COMMITTED when not committed.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

struct IFilterGraph : IUnknown {
    // The graph keeps a reference to the filter until it is removed or the graph goes.
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    // Direct connection of the two pins; the pins' status is returned unchanged.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
};

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) = 0;
    // The name is allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) = 0;
};

struct IFileSinkFilter2 : IFileSinkFilter {
    virtual HRESULT SetMode(DWORD flags) = 0;
    virtual HRESULT GetMode(DWORD* flags) = 0;
};

struct IConfigInterleaving : IUnknown {
    virtual HRESULT put_Mode(InterleavingMode mode) = 0;
    virtual HRESULT get_Mode(InterleavingMode* mode) = 0;
    virtual HRESULT put_Interleaving(const REFERENCE_TIME* interleave,
                                     const REFERENCE_TIME* preroll) = 0;
    virtual HRESULT get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) = 0;
};

// A file sink whose file can be given up: after AbortFile the next Stop removes what was
// written instead of completing it, and an earlier file of the target's name stays as it was.
// The platform's sinks only ever complete their file; a salvage run that lost data must not.
struct IFileSinkAbort : IUnknown {
    virtual HRESULT AbortFile() = 0;
};

// A file sink whose completed file can wait before it takes the target's place. After
// HoldFile, the Stop that completes the file leaves it complete and synced but without the
// target's name until CommitHeldFile puts it there; a held file never committed is dropped
// with the sink. What else a run writes (its report) is made ready in between, so that an
// earlier file is replaced only when everything the run writes can follow.
struct IFileSinkHold : IUnknown {
    virtual HRESULT HoldFile() = 0;
    // The held file's size in bytes; S_FALSE with 0 when no file is held.
    virtual HRESULT GetHeldFileSize(ULONGLONG* bytes) = 0;
    // S_OK also when no file is held.
    virtual HRESULT CommitHeldFile() = 0;
};

// Offered by a video output pin that knows its rate as a fraction. A media type carries the
// rate only as an average frame time in 100 ns, which cannot tell apart neighbouring rates
// (150001/1000 and 150002/1000, or 24975/1000 and 25000/1001, share one frame time).
struct IExactFrameRate : IUnknown {
    // Frames per second as numerator / denominator, both positive; E_FAIL when no rate is set.
    virtual HRESULT GetExactFrameRate(DWORD* numerator, DWORD* denominator) = 0;
};

// Offered by a multiplexer's video input whose file holds the frame rate only in what it writes
// at the end, so that frames delivered before their rate was known can still be timed by it.
// The platform's pins take a new type only with a reconnection; a salvage run that counts the
// rate while it delivers learns it after the last frame.
struct IFrameRateChange : IUnknown {
    // type: the connected type again, with nothing changed but the average frame time; the exact
    // rate is asked of the upstream pin (IExactFrameRate), which already tells the new one.
    // VFW_E_TYPE_NOT_ACCEPTED for any other change or a type the input would refuse; the input
    // is then left as it was.
    virtual HRESULT ChangeFrameRate(const AM_MEDIA_TYPE* type) = 0;
};

// The byte stream a multiplexer's output pin writes its file through.
struct IStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* read) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* written) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
};

VORLIN_DECLARE_IID(IPersist, IID_IPersist);
VORLIN_DECLARE_IID(IReferenceClock, IID_IReferenceClock);
VORLIN_DECLARE_IID(IMediaFilter, IID_IMediaFilter);
VORLIN_DECLARE_IID(IBaseFilter, IID_IBaseFilter);
VORLIN_DECLARE_IID(IPin, IID_IPin);
VORLIN_DECLARE_IID(IEnumPins, IID_IEnumPins);
VORLIN_DECLARE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);
VORLIN_DECLARE_IID(IEnumFilters, IID_IEnumFilters);
VORLIN_DECLARE_IID(IMediaSample, IID_IMediaSample);
VORLIN_DECLARE_IID(IMemAllocator, IID_IMemAllocator);
VORLIN_DECLARE_IID(IMemInputPin, IID_IMemInputPin);
VORLIN_DECLARE_IID(IQualityControl, IID_IQualityControl);
VORLIN_DECLARE_IID(IFilterGraph, IID_IFilterGraph);
VORLIN_DECLARE_IID(IGraphBuilder, IID_IGraphBuilder);
VORLIN_DECLARE_IID(IMediaControl, IID_IMediaControl);
VORLIN_DECLARE_IID(IFileSinkFilter, IID_IFileSinkFilter);
VORLIN_DECLARE_IID(IFileSinkFilter2, IID_IFileSinkFilter2);
VORLIN_DECLARE_IID(IConfigInterleaving, IID_IConfigInterleaving);
VORLIN_DECLARE_IID(IFileSinkAbort, IID_IFileSinkAbort);
VORLIN_DECLARE_IID(IFileSinkHold, IID_IFileSinkHold);
VORLIN_DECLARE_IID(IStream, IID_IStream);
VORLIN_DECLARE_IID(IExactFrameRate, IID_IExactFrameRate);
VORLIN_DECLARE_IID(IFrameRateChange, IID_IFrameRateChange);
