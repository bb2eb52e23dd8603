// SPDX-License-Identifier: Apache-2.0
// Writes the captures of bench/salvage.sh into a folder: a healthy 90-frame capture as
// vorlin-sample --clean makes it, the same capture with one size, index, sound block or chunk
// header damaged the way recorders and broken copies leave them, captures at rates that are not
// whole numbers, captures where every size is wrong, in two lengths, and captures where every
// other header is damaged, in two lengths. Prints one line per file: its name, the frames and
// sound bytes planted, and what was done to it; beside each capture NAME.avi, NAME.planted holds
// each planted frame as a file of its own, for the script to count the frames a repair keeps
// byte for byte. A second argument picks the content's seed.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "capture/HeaderDamage.h"
#include "capture/SizeDamage.h"

namespace {

using capture::CaptureBuilder;
using capture::CaptureOptions;

struct SalvageCase {
    const char* name;
    const char* damage;
    std::function<void(CaptureOptions&)> shape;
    std::function<void(CaptureBuilder&)> plant;
};

// What vorlin-sample --clean writes by default: 90 frames of about 24 KB, 1280x720, a key
// frame every 15, sound, idx1.
CaptureOptions Clean() {
    CaptureOptions o;
    o.frameCount = 90;
    o.keyInterval = 15;
    o.minFrameBytes = 24000 - 24000 / 8;
    o.maxFrameBytes = 24000 + 24000 / 8;
    return o;
}

// About 72 seconds at the rate, with small frames so that fast rates stay small files.
std::function<void(CaptureOptions&)> Rate(std::uint32_t numerator, std::uint32_t denominator) {
    return [=](CaptureOptions& o) {
        o.fpsNum = numerator;
        o.fpsDen = denominator;
        o.frameCount = static_cast<int>(72.0 * numerator / denominator);
        o.minFrameBytes = 1800;
        o.maxFrameBytes = 2200;
    };
}

// Many small chunks and no index: where every size is wrong, each must be looked into, and
// the looks together must still read the file about once.
std::function<void(CaptureOptions&)> SmallFrames(int frames) {
    return [=](CaptureOptions& o) {
        o.frameCount = frames;
        o.minFrameBytes = 1800;
        o.maxFrameBytes = 2200;
        o.idx1 = false;
    };
}

// Every sound block and every frame sized to the end of the file.
void SizeEveryChunkToTheEnd(CaptureBuilder& b) {
    for (int block = 0; block < b.AudioBlockCount(); ++block)
        b.CorruptAudioSize(block, b.SizeToTheEnd(b.AudioBlock(block)));
    for (int frame = 0; frame < b.FrameCount(); ++frame)
        capture::FrameSizedToTheEnd(b, frame);
}

// Small frames without sound, the id of every other one damaged in one byte ("00dk"): each
// sits between two intact frames, so each is witnessed, by idx1 when the capture keeps it.
std::function<void(CaptureOptions&)> EveryOtherIdDamaged(int frames, bool index) {
    return [=](CaptureOptions& o) {
        o.frameCount = frames;
        o.audio = false;
        o.minFrameBytes = 120;
        o.maxFrameBytes = 136;
        o.keyInterval = 250;
        o.idx1 = index;
    };
}

// Damage patched into the written file: a million patches in the builder's plan would each
// be applied to every piece.
void DamageEveryOtherId(CaptureBuilder& b, const std::filesystem::path& file) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    for (int frame = 1; frame < b.FrameCount(); frame += 2) {
        out.seekp(static_cast<std::streamoff>(b.Frame(frame).offset + 3));
        out.put('k');
    }
}

const SalvageCase kCases[] = {
    {"clean", "none", nullptr, nullptr},
    {"first-junk-to-end", "the JUNK before movi sized to end with the file", nullptr,
     capture::FirstJunkSizedToTheEnd},
    {"movi-junk-to-end", "a JUNK inside movi (after frame 29) sized to the end",
     [](CaptureOptions& o) { o.junkEvery = 30; }, capture::JunkInMoviSizedToTheEnd},
    {"frame10-to-end", "frame 10 sized to end with the file", nullptr,
     [](CaptureBuilder& b) { capture::FrameSizedToTheEnd(b, 10); }},
    {"frame10-onto-frame20", "frame 10 sized to end on frame 20's header", nullptr,
     [](CaptureBuilder& b) {
         b.CorruptFrameSize(
             10, static_cast<std::uint32_t>(b.Frame(20).offset - b.Frame(10).DataOffset()));
     }},
    {"sound-over-last-frame", "cut before idx1; last sound block grown 50,000 bytes past the end",
     nullptr, capture::SoundBlockGrownOverTheLastFrame},
    {"frame-over-last-frame", "no sound; cut before idx1; frame 88 grown 50,000 past the end",
     [](CaptureOptions& o) { o.audio = false; }, capture::FrameGrownOverTheLastFrame},
    {"frame10-one-into-header", "no sound, frames of 0x4142 bytes; frame 10's size +1",
     [](CaptureOptions& o) {
         o.audio = false;
         o.minFrameBytes = o.maxFrameBytes = capture::kFrameBytesWithLetterSize;
     },
     [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 1); }},
    {"frame10-two-into-header", "no sound, frames of 0x4142 bytes; frame 10's size +2",
     [](CaptureOptions& o) {
         o.audio = false;
         o.minFrameBytes = o.maxFrameBytes = capture::kFrameBytesWithLetterSize;
     },
     [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 2); }},
    {"only-key-frame-two-too-large", "30 frames, one key frame, its size +2",
     [](CaptureOptions& o) {
         o.frameCount = 30;
         o.keyInterval = 1000;
     },
     [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 0, 2); }},
    {"idx1-id-destroyed", "300 frames; the idx1 id overwritten with xxxx",
     [](CaptureOptions& o) { o.frameCount = 300; },
     [](CaptureBuilder& b) { capture::IdDestroyed(b, "idx1"); }},
    {"ix-ids-destroyed", "ix00 and ix01 at the end of movi, their ids overwritten",
     [](CaptureOptions& o) { o.standardIndexes = true; },
     [](CaptureBuilder& b) {
         capture::IdDestroyed(b, "ix00");
         capture::IdDestroyed(b, "ix01");
     }},
    {"sound-under-one-sample-frame", "every sound block cut to 2 bytes", nullptr,
     capture::SoundBlocksUnderOneSampleFrame},
    {"rate-6.25", "72 s at 25/4", Rate(25, 4), nullptr},
    {"rate-7.5", "72 s at 15/2", Rate(15, 2), nullptr},
    {"rate-12.5", "72 s at 25/2", Rate(25, 2), nullptr},
    {"rate-14.985", "72 s at 15000/1001", Rate(15000, 1001), nullptr},
    {"rate-47.952", "72 s at 48000/1001", Rate(48000, 1001), nullptr},
    {"rate-119.88", "72 s at 120000/1001", Rate(120000, 1001), nullptr},
    // One damaged chunk header (frame 10, or sound block 10), and indexes not to believe.
    {"hdr-id-bit", "frame 10's id 00dc flipped to 00dk", nullptr,
     [](CaptureBuilder& b) { capture::FlipIdBit(b, b.Frame(10), 3, 3); }},
    {"hdr-id-bit-no-index", "no idx1; frame 10's id flipped to 00dk",
     [](CaptureOptions& o) { o.idx1 = false; },
     [](CaptureBuilder& b) { capture::FlipIdBit(b, b.Frame(10), 3, 3); }},
    {"hdr-id-two-bytes", "frame 10's id overwritten with 00xx", nullptr,
     [](CaptureBuilder& b) {
         b.Patch(b.Frame(10).offset + 2, {'x', 'x'});
     }},
    {"hdr-sound-id-bit", "sound block 10's id 01wb flipped to 03wb", nullptr,
     [](CaptureBuilder& b) { capture::FlipIdBit(b, b.AudioBlock(10), 1, 1); }},
    {"hdr-zeroed", "frame 10's header zeroed", nullptr,
     [](CaptureBuilder& b) { capture::ZeroHeader(b, b.Frame(10)); }},
    {"hdr-size-bit-down", "frame 10's size, its top bit cleared", nullptr,
     [](CaptureBuilder& b) { capture::FrameSizeTopBitCleared(b, 10); }},
    {"hdr-size-bit-down-no-index", "no idx1; frame 10's size, its top bit cleared",
     [](CaptureOptions& o) { o.idx1 = false; },
     [](CaptureBuilder& b) { capture::FrameSizeTopBitCleared(b, 10); }},
    {"hdr-size-bit-up", "frame 10's size, bit 14 flipped", nullptr,
     [](CaptureBuilder& b) { capture::FlipSizeBit(b, b.Frame(10), 14); }},
    {"hdr-index-shifted", "every idx1 offset 4 KiB on; frame 10's id flipped to 00dk", nullptr,
     [](CaptureBuilder& b) {
         capture::ShiftIndexOffsets(b, 4096);
         capture::FlipIdBit(b, b.Frame(10), 3, 3);
     }},
    {"hdr-index-other-take", "another take's idx1; frame 10's id flipped to 00dk", nullptr,
     [](CaptureBuilder& b) {
         CaptureBuilder other(capture::AnotherTake(b.Options()));
         capture::IndexFromAnotherCapture(b, other);
         capture::FlipIdBit(b, b.Frame(10), 3, 3);
     }},
    {"every-size-right-2000", "the same 2000 frames and blocks, undamaged", SmallFrames(2000),
     nullptr},
    {"every-size-wrong-2000", "2000 frames and blocks, every size to the end of the file",
     SmallFrames(2000), SizeEveryChunkToTheEnd},
    {"every-size-wrong-4000", "4000 frames and blocks, every size to the end of the file",
     SmallFrames(4000), SizeEveryChunkToTheEnd},
};

// Captures of a quarter of a million and a million damaged headers, written only when asked.
const SalvageCase kManyDamagedHeaders[] = {
    {"many-ids-250k", "500,000 small frames, every other id 00dk, idx1",
     EveryOtherIdDamaged(500000, true), nullptr},
    {"many-ids-1m", "2,000,000 small frames, every other id 00dk, idx1",
     EveryOtherIdDamaged(2000000, true), nullptr},
    {"many-ids-250k-no-index", "500,000 small frames, every other id 00dk, no index",
     EveryOtherIdDamaged(500000, false), nullptr},
    {"many-ids-1m-no-index", "2,000,000 small frames, every other id 00dk, no index",
     EveryOtherIdDamaged(2000000, false), nullptr},
};

void WritePlantedFrames(const CaptureBuilder& builder, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (int frame = 0; frame < builder.FrameCount(); ++frame) {
        const std::vector<std::uint8_t> payload = builder.VideoPayload(frame);
        std::ofstream out(dir / std::to_string(frame), std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()),
                  static_cast<std::streamsize>(payload.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: salvage_cases DIR [SEED | many]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::string mode = argc == 3 ? argv[2] : "1";
    try {
        std::filesystem::create_directories(dir);
        const bool many = mode == "many";
        const auto cases = many ? std::span<const SalvageCase>(kManyDamagedHeaders)
                                : std::span<const SalvageCase>(kCases);
        CaptureOptions base = Clean();
        if (!many)
            base.seed = std::stoull(mode);
        for (const SalvageCase& c : cases) {
            CaptureBuilder builder = capture::ShapedCapture(base, c.shape, c.plant);
            builder.WriteTo(dir / (std::string(c.name) + ".avi"));
            if (many)
                DamageEveryOtherId(builder, dir / (std::string(c.name) + ".avi"));
            else
                WritePlantedFrames(builder, dir / (std::string(c.name) + ".planted"));
            std::uint64_t soundBytes = 0;
            for (int block = 0; block < builder.AudioBlockCount(); ++block)
                soundBytes += builder.AudioSampleFramesInBlock(block) * 4u;
            std::printf("%s %d %llu %s\n", c.name, builder.FrameCount(),
                        static_cast<unsigned long long>(soundBytes), c.damage);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "salvage_cases: %s\n", e.what());
        return 1;
    }
    return 0;
}
