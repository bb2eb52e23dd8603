// SPDX-License-Identifier: Apache-2.0
// Records appended in order and visited in order, of which a bounded number is held in memory:
// the rest wait in a scratch file beside the file being written. A writer's index and sample
// tables grow with the input; this keeps what they cost in memory flat. On a disk running
// short of room they come back into memory instead: the output comes first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/file/SpillFile.h"
#include "platform/win/HResult.h"
#include "platform/win/WinError.h"

template <typename Record>
class SpilledRecords {
    static_assert(std::is_trivially_copyable_v<Record>, "records go to the file as bytes");

  public:
    // Held in memory at most, by default: 1 MiB of records.
    static constexpr std::size_t kDefaultHeld = (std::size_t{1} << 20) / sizeof(Record);
    // Free room a spill leaves on the disk at least, besides as much again as the scratch file
    // holds.
    static constexpr std::uint64_t kDefaultRoomLeft = std::uint64_t{256} << 20;

    // besidePath: a file whose folder takes the scratch file; with none, every record is held.
    explicit SpilledRecords(std::string besidePath = {}, std::size_t held = kDefaultHeld,
                            std::uint64_t roomLeft = kDefaultRoomLeft)
        : besidePath_(std::move(besidePath)),
          heldAtMost_(std::max<std::size_t>(held, 1)),
          roomLeft_(roomLeft),
          spilling_(!besidePath_.empty()) {}

    // Fails only when the scratch file fails otherwise than for room, or memory runs out.
    HRESULT Append(const Record& record) {
        if (held_.size() >= heldAtMost_ && spilling_) {
            if (const HRESULT spilled = Spill(); FAILED(spilled))
                return spilled;
        }
        try {
            if (held_.capacity() == 0 && !besidePath_.empty())
                held_.reserve(heldAtMost_);  // one block, never regrown past the bound
            held_.push_back(record);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::uint64_t Size() const { return spilled_ + held_.size(); }
    bool Empty() const { return Size() == 0; }

    // Calls visit(const Record&) for every record in the order appended. Fails when the
    // scratch file cannot be read back; visit has then seen only the records before.
    template <typename Visit>
    HRESULT ForEach(Visit&& visit) const {
        if (spilled_ > 0) {
            std::vector<Record> block;
            try {
                block.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(spilled_, heldAtMost_)));
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            for (std::uint64_t done = 0; done < spilled_;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(block.size(), spilled_ - done));
                const HRESULT read =
                    spill_->ReadAt(done * sizeof(Record), block.data(), count * sizeof(Record));
                if (FAILED(read))
                    return read;
                for (std::size_t i = 0; i < count; ++i)
                    visit(block[i]);
                done += count;
            }
        }
        for (const Record& record : held_)
            visit(record);
        return S_OK;
    }

    // Whether records still go to the scratch file past what memory holds.
    bool Spilling() const { return spilling_; }

    // Forgets every record and gives back the memory they held.
    void Clear() {
        held_.clear();
        held_.shrink_to_fit();
        spilled_ = 0;
        if (spill_)
            spill_->Clear();
    }

  private:
    // Sends the held records to the scratch file. Where the disk is short of room the output
    // may still need, or has run out, every record comes back into memory instead and the
    // scratch file goes, giving its room back.
    HRESULT Spill() {
        if (!spill_)
            spill_.reset(new (std::nothrow) SpillFile(besidePath_));
        if (!spill_)
            return E_OUTOFMEMORY;
        const std::size_t bytes = held_.size() * sizeof(Record);
        if (spill_->LeavesRoom(bytes, roomLeft_)) {
            const HRESULT put = spill_->Append(held_.data(), bytes);
            if (SUCCEEDED(put)) {
                spilled_ += held_.size();
                held_.clear();
                return S_OK;
            }
            if (put != HRESULT_FROM_WIN32(ERROR_DISK_FULL))
                return put;
        }
        return TakeBack();
    }

    HRESULT TakeBack() {
        std::vector<Record> all;
        try {
            all.reserve(static_cast<std::size_t>(spilled_) + held_.size());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::length_error&) {
            return E_OUTOFMEMORY;
        }
        if (const HRESULT read = ForEach([&](const Record& record) { all.push_back(record); });
            FAILED(read))
            return read;
        held_ = std::move(all);
        spilled_ = 0;
        spill_.reset();  // closed, the file and its room are gone
        spilling_ = false;
        return S_OK;
    }

    std::string besidePath_;
    std::size_t heldAtMost_;
    std::uint64_t roomLeft_;
    bool spilling_;
    std::vector<Record> held_;
    std::uint64_t spilled_ = 0;
    std::unique_ptr<SpillFile> spill_;
};
