// SPDX-License-Identifier: Apache-2.0
#include "driver/ScanFindings.h"

#include <algorithm>

// The gap before a chunk is clipped at fileSize, and claimedUntil_ only grows, so a chunk inside
// an earlier one's span adds no gap. For example, with claimedUntil_ at 100, a chunk [140, 200)
// adds [100, 140) and moves it to 200.
void ScanFindings::Claim(std::uint64_t start, std::uint64_t end, std::uint64_t fileSize) {
    if (start > claimedUntil_)
        AddUnclaimed(claimedUntil_, std::min(start, fileSize));
    claimedUntil_ = std::max(claimedUntil_, std::min(end, fileSize));
}

void ScanFindings::Finish(std::uint64_t fileSize) {
    if (fileSize > claimedUntil_)
        AddUnclaimed(claimedUntil_, fileSize);
    claimedUntil_ = std::max(claimedUntil_, fileSize);
}

void ScanFindings::AddUnclaimed(std::uint64_t start, std::uint64_t end) {
    if (end <= start)
        return;
    unclaimedBytes += end - start;
    // Ranges arrive in file order; one that touches the last listed one extends it.
    if (!unclaimed.items.empty() &&
        unclaimed.items.size() == static_cast<std::size_t>(unclaimed.count) &&
        unclaimed.items.back().end == start) {
        // Merging stops once the list has overflowed, since its last listed range is then no
        // longer the latest one added; unclaimedBytes still counts every range.
        unclaimed.items.back().end = end;
        return;
    }
    unclaimed.Add({start, end});
}
