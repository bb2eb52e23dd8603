// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/FileWriter.h"

#include <new>

#include "platform/dshow/MediaGuids.h"
#include "platform/mux/file/FileWriterInputPin.h"

FileWriter::FileWriter() : CBaseFilter("File Writer", nullptr, &filterLock_, CLSID_FileWriter) {
    HRESULT hr = S_OK;
    // The pin is given pinLock_, not the filter lock.
    pin_ = std::make_unique<FileWriterInputPin>(this, &pinLock_, &hr);
}

FileWriter::~FileWriter() = default;  // an uncommitted file is abandoned by OutputFile

HRESULT FileWriter::CreateInstance(REFIID iid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    FileWriter* writer = nullptr;
    try {
        writer = new FileWriter();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A reference is held across the query: on failure the release drops the count to zero and the
    // writer is deleted, and on success the caller's reference keeps it alive.
    writer->NonDelegatingAddRef();
    HRESULT hr = writer->NonDelegatingQueryInterface(iid, ppv);
    writer->NonDelegatingRelease();
    return hr;
}

HRESULT FileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    // Both interface IDs get the same IFileSinkFilter2 pointer, which also serves as an
    // IFileSinkFilter.
    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    if (riid == IID_IFileSinkAbort)
        return GetInterface(static_cast<IFileSinkAbort*>(this), ppv);
    if (riid == IID_IFileSinkHold)
        return GetInterface(static_cast<IFileSinkHold*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* FileWriter::GetPin(int n) {
    return n == 0 ? pin_.get() : nullptr;
}

HRESULT FileWriter::Pause() {
    // Pause and Stop take filterLock_ and then fileLock_; the stream calls take fileLock_ alone.
    CAutoLock lock(&filterLock_);
    // Only a start from stopped resets the run: a held file that was never committed is dropped by
    // the reset (its destructor abandons it), and the last run's failure no longer sticks.
    if (m_State == State_Stopped) {
        CAutoLock file(&fileLock_);
        file_.reset();
        position_ = 0;
        committed_ = false;
        aborted_ = false;
        holdAtCommit_ = false;
        held_ = false;
        streamStatus_ = S_OK;
    }
    return CBaseFilter::Pause();
}

HRESULT FileWriter::Stop() {
    CAutoLock lock(&filterLock_);
    {
        CAutoLock file(&fileLock_);
        // A held file is complete: it waits for CommitHeldFile, not for the next run.
        if (file_ && !held_) {
            // Abandon removes the temporary file, so the target keeps its earlier content; after a
            // plain commit file_ is already null.
            file_->Abandon();
            file_.reset();
        }
    }
    return CBaseFilter::Stop();
}

HRESULT FileWriter::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* /*mt*/) {
    if (fileName == nullptr)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    // The name can change only while stopped, so a whole run writes to one path.
    if (m_State != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return settings_.SetFileName(fileName);
}

HRESULT FileWriter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) {
    CAutoLock lock(&filterLock_);
    return settings_.GetCurFile(fileName, mt, MEDIATYPE_Stream);
}

HRESULT FileWriter::SetMode(DWORD flags) {
    CAutoLock lock(&filterLock_);
    return settings_.SetMode(flags);
}

HRESULT FileWriter::GetMode(DWORD* flags) {
    CAutoLock lock(&filterLock_);
    return settings_.GetMode(flags);
}

HRESULT FileWriter::StreamWrite(const void* data, ULONG size, ULONG* written) {
    // The written count stays zero on every failure.
    if (written != nullptr)
        *written = 0;
    if (data == nullptr && size > 0)
        return E_POINTER;
    CAutoLock lock(&fileLock_);
    // A failed open or write sticks: every later write returns it until a Pause from stopped
    // clears it.
    if (FAILED(streamStatus_))
        return streamStatus_;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    // After a commit, or with no file name set, nothing more is written.
    if (committed_ || settings_.Path().empty())
        return E_UNEXPECTED;
    // The file is opened on the first write, so a run that writes nothing creates nothing.
    if (!file_) {
        try {
            file_ = std::make_unique<OutputFile>(settings_.Path());
        } catch (const std::bad_alloc&) {
            return streamStatus_ = E_OUTOFMEMORY;
        }
        HRESULT hr = file_->Open();
        if (FAILED(hr)) {
            file_.reset();
            return streamStatus_ = hr;
        }
    }
    // The write goes to the current position, which StreamSeek may have moved back for a header
    // patch, and the position then moves forward by size.
    HRESULT hr = file_->Write(position_, data, size);
    if (FAILED(hr))
        return streamStatus_ = hr;
    position_ += size;
    if (written != nullptr)
        *written = size;
    return S_OK;
}

HRESULT FileWriter::StreamSeek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    CAutoLock lock(&fileLock_);
    std::int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<std::int64_t>(position_);
            break;
        case STREAM_SEEK_END:
            // Before the first write there is no file, so the end is taken as 0.
            base = file_ ? static_cast<std::int64_t>(file_->Size()) : 0;
            break;
        default:
            return E_INVALIDARG;
    }
    // For example, with base 100 a delta of -100 gives position 0, but -101 is refused because
    // -(delta+1) is 100; INT64_MIN is never negated.
    const std::int64_t delta = move.QuadPart;
    // base is never negative; the sum must stay in [0, INT64_MAX].
    if ((delta < 0 && -(delta + 1) >= base) || (delta > 0 && delta > INT64_MAX - base))
        return E_INVALIDARG;
    // The position may be moved past the end; a later write there extends the file.
    position_ = static_cast<std::uint64_t>(base + delta);
    if (newPosition != nullptr)
        newPosition->QuadPart = position_;
    return S_OK;
}

HRESULT FileWriter::AbortFile() {
    CAutoLock lock(&fileLock_);
    // This only sets a flag: writes go on, and the file is removed at StreamCommit.
    aborted_ = true;
    return S_OK;
}

HRESULT FileWriter::StreamCommit() {
    CAutoLock lock(&fileLock_);
    if (FAILED(streamStatus_))
        return streamStatus_;
    // A second commit, or a commit with no write, does nothing.
    if (committed_ || !file_)
        return S_OK;  // nothing written: no file to make
    if (aborted_) {
        file_->Abandon();
        file_.reset();
        return S_OK;
    }
    // When held, Prepare flushes and syncs the file, and file_ stays open for CommitHeldFile;
    // committed_ refuses later writes. If Prepare fails, the reset discards the file.
    if (holdAtCommit_) {
        const HRESULT hr = file_->Prepare();
        if (FAILED(hr)) {
            file_.reset();
            return streamStatus_ = hr;
        }
        held_ = true;
        committed_ = true;
        return S_OK;
    }
    // file_ is released whether or not Commit succeeded.
    HRESULT hr = file_->Commit();
    file_.reset();
    if (FAILED(hr))
        return streamStatus_ = hr;
    committed_ = true;
    return S_OK;
}

HRESULT FileWriter::HoldFile() {
    CAutoLock lock(&fileLock_);
    // This only takes effect if it comes before StreamCommit.
    holdAtCommit_ = true;
    return S_OK;
}

HRESULT FileWriter::GetHeldFileSize(ULONGLONG* bytes) {
    if (bytes == nullptr)
        return E_POINTER;
    CAutoLock lock(&fileLock_);
    *bytes = held_ ? file_->Size() : 0;
    return held_ ? S_OK : S_FALSE;
}

HRESULT FileWriter::CommitHeldFile() {
    CAutoLock lock(&fileLock_);
    if (!held_)
        return S_OK;
    // held_ is cleared before the commit, so a failed commit is not retried; the file is released
    // either way.
    held_ = false;
    const HRESULT hr = file_->Commit();
    file_.reset();
    return FAILED(hr) ? streamStatus_ = hr : S_OK;
}
