// SPDX-License-Identifier: Apache-2.0
// A damaged header its neighbours vouch for, where no index does: an id one damaged byte away
// from a stream's, and a size that shrank where the chain of chunks shows where it really ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "driver/ChainSearch.h"
#include "driver/ChunkMatch.h"
#include "driver/DeclaredSizeJudge.h"
#include "platform/win/FileApi.h"

// The stream a damaged id at header stands for: the one scanned stream id it differs from in a
// single byte, when the payload agrees (a frame's opening words pass the frame signature; a
// sound block holds whole 4-byte sample frames). Sets kind and id. Whether the chunk sits
// between chained neighbours is the caller's to check.
bool StreamOneByteAway(const std::uint8_t* header, ChunkKind& kind,
                       std::array<std::uint8_t, 4>& id);

// The size a media chunk had before damage cleared one bit of its size field. Asked where its
// data, at the declared size, ends on no header: when the bytes there are no chunk id and the
// first chain after them starts where the size, with that one bit set again, ends (behind a
// pad byte for an odd size), nothing real lies between, and the chunk ends there.
std::optional<std::uint32_t> SizeBeforeDamage(HANDLE input, const MatchedChunk& chunk,
                                              DeclaredSizeJudge& judge, std::uint64_t fileSize);
