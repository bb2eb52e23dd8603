// SPDX-License-Identifier: Apache-2.0
// Writes small seed inputs for fuzz_scan_pass and fuzz_whole_run from test-support captures:
// healthy and damaged, each a few KB. Usage: make_run_seeds SCAN_DIR RUN_DIR
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/CaptureBuilder.h"
#include "capture/HeaderDamage.h"
#include "capture/SizeDamage.h"

namespace {

using capture::CaptureBuilder;
using capture::CaptureOptions;

// Writes one file per named seed into each of the two directories given on the command line, using
// the same name in both. Every seed starts from the Tiny options: a Seed's options function
// adjusts them and its shape function damages the built capture. Either function may be null, and
// ShapedCapture combines them before WriteTo. Any argument count other than two directories prints
// usage and returns 2.
CaptureOptions Tiny() {
    CaptureOptions o;
    o.frameCount = 6;
    o.keyInterval = 3;
    o.width = 64;
    o.height = 32;
    o.minFrameBytes = 120;
    o.maxFrameBytes = 400;
    o.moviAlignment = 0;
    // A high rate keeps the audio per frame, and so the seeds, small.
    o.fpsNum = 250;
    o.fpsDen = 1;
    return o;
}

// A seed's name is also its file name in both directories, so the names must be distinct and valid
// file names.
struct Seed {
    const char* name;
    std::function<void(CaptureOptions&)> options;
    std::function<void(CaptureBuilder&)> shape;
};

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program name, so exactly two directory arguments are required.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_run_seeds SCAN_DIR RUN_DIR\n");
        return 2;
    }
    // Seeds with a null options function keep Tiny unchanged; seeds with a null shape keep the
    // capture undamaged.
    const std::vector<Seed> seeds = {
        {"clean", nullptr, nullptr},
        {"no-index", nullptr, [](CaptureBuilder& b) { b.DropIndex(); }},
        {"riff-sizes-zero", nullptr, [](CaptureBuilder& b) { b.UnfinalisedSizes(); }},
        {"headers-zeroed", nullptr, [](CaptureBuilder& b) { b.ZeroHeaders(); }},
        {"truncated-mid-frame", nullptr, [](CaptureBuilder& b) { b.TruncateInFrame(4, 50); }},
        {"first-chunk-not-key", [](CaptureOptions& o) { o.keyOffset = 1; }, nullptr},
        {"no-audio", [](CaptureOptions& o) { o.audio = false; }, nullptr},
        {"tag69-blocks", [](CaptureOptions& o) { o.keyMetadata = capture::KeyMetadata::Tag69; },
         nullptr},
        {"rec-lists-junk-db",
         [](CaptureOptions& o) {
             o.keyMetadata = capture::KeyMetadata::GuidAndCounter;
             o.recLists = true;
             o.dbEvery = 2;
             o.junkEvery = 2;
             o.junkHidesFrame = true;
             o.standardIndexes = true;
         },
         nullptr},
        {"units-size-tags",
         [](CaptureOptions& o) {
             o.sizeTags = capture::SizeTags::Units27And28;
             o.keyValue = 9;
             o.sampleKind = 2;
         },
         nullptr},
        {"decoys", nullptr,
         [](CaptureBuilder& b) {
             b.GarbageBeforeFrame(1, capture::DecoyZeroSizeVideo())
                 .GarbageBeforeFrame(2, capture::DecoyBadSignature())
                 .GarbageBeforeFrame(3, capture::DecoyZeroSizeAudio())
                 .GarbageBeforeFrame(4, capture::DecoyListHeaders());
         }},
        {"negative-audio-size", nullptr,
         [](CaptureBuilder& b) { b.CorruptAudioSize(2, 0xFFFFFFF0u); }},
        {"negative-frame-size", nullptr,
         [](CaptureBuilder& b) { b.CorruptFrameSize(2, 0x80000000u); }},
        {"frame-size-past-end", nullptr,
         [](CaptureBuilder& b) { b.CorruptFrameSize(5, b.Frame(5).size + 5000); }},
        {"header-at-window-edge", nullptr,
         [](CaptureBuilder& b) {
             // 4085 bytes of random garbage (seed 9) in front of the first frame move its header
             // near the 4096-byte window mark, and the headers are then zeroed.
             b.GarbageBeforeFrame(0, capture::RandomGarbage(4085, 9)).ZeroHeaders();
         }},
        // Sizes that end where a blind scan would believe them, and indexes without headers.
        {"junk-sized-to-the-end", [](CaptureOptions& o) { o.junkEvery = 2; },
         capture::FirstJunkSizedToTheEnd},
        {"frame-sized-to-the-end", nullptr,
         [](CaptureBuilder& b) { capture::FrameSizedToTheEnd(b, 1); }},
        {"frame-size-two-into-header", nullptr,
         [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 2, 2); }},
        {"sound-over-last-frame", nullptr, capture::SoundBlockGrownOverTheLastFrame},
        {"idx1-id-destroyed", nullptr, [](CaptureBuilder& b) { capture::IdDestroyed(b, "idx1"); }},
        {"ix-ids-destroyed", [](CaptureOptions& o) { o.standardIndexes = true; },
         [](CaptureBuilder& b) {
             capture::IdDestroyed(b, "ix00");
             capture::IdDestroyed(b, "ix01");
         }},
        // Damaged headers that an index or the neighbours witness, and indexes not to believe.
        {"id-bits-flipped", nullptr,
         [](CaptureBuilder& b) {
             capture::FlipIdBit(b, b.Frame(2), 3, 3);
             capture::FlipIdBit(b, b.AudioBlock(3), 1, 1);
         }},
        {"id-bits-flipped-no-index", [](CaptureOptions& o) { o.idx1 = false; },
         [](CaptureBuilder& b) {
             capture::FlipIdBit(b, b.Frame(2), 2, 1);
             capture::FlipIdBit(b, b.AudioBlock(3), 2, 6);
         }},
        {"size-bit-cleared", nullptr,
         [](CaptureBuilder& b) { capture::FrameSizeTopBitCleared(b, 2); }},
        {"headers-zeroed-standard-indexes",
         [](CaptureOptions& o) {
             o.idx1 = false;
             o.standardIndexes = true;
         },
         [](CaptureBuilder& b) {
             capture::ZeroHeader(b, b.Frame(2));
             capture::ZeroHeader(b, b.AudioBlock(3));
         }},
        {"index-shifted", nullptr,
         [](CaptureBuilder& b) {
             // Shifts every index offset by 4096 and damages frame 2's id, so the index points at
             // the wrong places while a header also needs recovering.
             capture::ShiftIndexOffsets(b, 4096);
             capture::FlipIdBit(b, b.Frame(2), 3, 3);
         }},
    };
    for (const Seed& seed : seeds) {
        CaptureBuilder b = capture::ShapedCapture(Tiny(), seed.options, seed.shape);
        // The same built capture goes to argv[1] and argv[2], the scan and run seed directories.
        for (int i = 1; i <= 2; ++i)
            b.WriteTo(std::filesystem::path(argv[i]) / seed.name);
    }
    return 0;
}
