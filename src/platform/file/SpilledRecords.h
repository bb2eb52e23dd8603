// SPDX-License-Identifier: Apache-2.0
// Records appended in order and visited in order, of which a bounded number is held in memory:
// the rest wait in a scratch file beside the file being written. A writer's index and sample
// tables grow with the input; this keeps what they cost in memory flat.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/file/SpillFile.h"
#include "platform/win/HResult.h"

template <typename Record>
class SpilledRecords {
    static_assert(std::is_trivially_copyable_v<Record>, "records go to the file as bytes");

  public:
    // Held in memory at most, by default: 1 MiB of records.
    static constexpr std::size_t kDefaultHeld = (std::size_t{1} << 20) / sizeof(Record);

    // besidePath: a file whose folder takes the scratch file; with none, every record is held.
    explicit SpilledRecords(std::string besidePath = {}, std::size_t held = kDefaultHeld)
        : besidePath_(std::move(besidePath)), heldAtMost_(std::max<std::size_t>(held, 1)) {}

    // Fails only when records had to go to the scratch file and could not.
    HRESULT Append(const Record& record) {
        if (held_.size() >= heldAtMost_ && !besidePath_.empty()) {
            if (!spill_)
                spill_.reset(new (std::nothrow) SpillFile(besidePath_));
            const HRESULT put = spill_ ? spill_->Append(held_.data(), held_.size() * sizeof(Record))
                                       : E_OUTOFMEMORY;
            if (FAILED(put))
                return put;
            spilled_ += held_.size();
            held_.clear();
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

    // Forgets every record and gives back the memory they held.
    void Clear() {
        held_.clear();
        held_.shrink_to_fit();
        spilled_ = 0;
        if (spill_)
            spill_->Clear();
    }

  private:
    std::string besidePath_;
    std::size_t heldAtMost_;
    std::vector<Record> held_;
    std::uint64_t spilled_ = 0;
    std::unique_ptr<SpillFile> spill_;
};
