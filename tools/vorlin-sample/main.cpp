// SPDX-License-Identifier: Apache-2.0
// vorlin-sample: writes a demo VQRZ capture, damaged the way broken recordings are.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "capture/CaptureBuilder.h"
#include "platform/win/ProgramStart.h"

namespace {

using capture::CaptureBuilder;
using capture::CaptureOptions;

constexpr const char* kUsage =
    "usage: vorlin-sample OUT.avi [options]\n"
    "  --frames N         number of video frames (default 90)\n"
    "  --size-mib M       choose the frame count for about M MiB instead\n"
    "  --width W          frame width (default 1280)\n"
    "  --height H         frame height (default 720)\n"
    "  --frame-bytes B    average compressed frame size (default 24000)\n"
    "  --fps NUM/DEN      frame rate (default 30000/1001)\n"
    "  --key-interval K   a key frame every K frames (default 15)\n"
    "  --units            size tags in units of 8 (tags 27/28) instead of tags 20/21\n"
    "  --metadata KIND    key frame metadata: guid (default), tag69 or none\n"
    "  --no-audio         no audio stream\n"
    "  --clean            a healthy capture: headers, index, no damage\n"
    "  --seed S           content seed (default 1)\n";

// Exit code 2 marks a usage problem, apart from the 1 returned when building or writing fails.
int Usage(const char* problem) {
    if (problem != nullptr) {
        std::fprintf(stderr, "vorlin-sample: %s\n", problem);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

// This succeeds only when the whole text is one number that fits T: "12x" fails because ptr stops
// at the x, and an empty text fails with an error.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Without a slash the text is the numerator over 1, so "25" gives 25/1. With a slash both sides
// must parse and be positive, so "30000/1001" passes while "0/1" and "30/" fail.
bool ParseFps(std::string_view text, std::uint32_t& num, std::uint32_t& den) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        den = 1;
        return ParseNumber(text, num) && num > 0;
    }
    return ParseNumber(text.substr(0, slash), num) && ParseNumber(text.substr(slash + 1), den) &&
           num > 0 && den > 0;
}

}  // namespace

int main(int systemArgc, char** systemArgv) {
    // The arguments as UTF-8 bytes on every system, so that any name a user has works.
    ProgramStart start(systemArgc, systemArgv);
    const int argc = start.ArgumentCount();
    char** argv = start.Arguments();
    std::string out;
    CaptureOptions o;
    o.frameCount = 90;
    o.keyInterval = 15;
    std::int32_t frameBytes = 24000;
    std::uint32_t sizeMiB = 0;
    bool clean = false;
    // An option that takes a value reads argv[i + 1] and advances i only when it accepts that
    // value. A rejected or missing value reaches the usage message at the end of the loop body.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : "";
        // The text is parsed as long long and range-checked before it is narrowed to the target's
        // type. On success the value is consumed by advancing i; on failure both i and the target
        // stay as they were.
        auto number = [&](auto& target, long long min, long long max) {
            long long v = 0;
            if (!hasValue || !ParseNumber(value, v) || v < min || v > max) {
                return false;
            }
            target = static_cast<std::remove_reference_t<decltype(target)>>(v);
            ++i;
            return true;
        };
        bool ok = true;
        if (arg == "--frames") {
            ok = number(o.frameCount, 1, 1000000);
        } else if (arg == "--size-mib") {
            ok = number(sizeMiB, 1, 65536);
        } else if (arg == "--width") {
            ok = number(o.width, 1, 65535);
        } else if (arg == "--height") {
            ok = number(o.height, 1, 65535);
        } else if (arg == "--frame-bytes") {
            ok = number(frameBytes, 256, 64 << 20);
        } else if (arg == "--key-interval") {
            ok = number(o.keyInterval, 1, 1000000);
        } else if (arg == "--seed") {
            ok = number(o.seed, 0, 0x7FFFFFFFFFFFFFFFll);
        } else if (arg == "--fps") {
            ok = hasValue && ParseFps(value, o.fpsNum, o.fpsDen);
            i += ok ? 1 : 0;
        } else if (arg == "--metadata") {
            ok = hasValue;
            // An empty value, when no argument is left, matches none of the kinds, so ok ends
            // false either way.
            if (value == "guid") {
                o.keyMetadata = capture::KeyMetadata::Guid;
            } else if (value == "tag69") {
                o.keyMetadata = capture::KeyMetadata::Tag69;
            } else if (value == "none") {
                o.keyMetadata = capture::KeyMetadata::None;
            } else {
                ok = false;
            }
            i += ok ? 1 : 0;
        } else if (arg == "--units") {
            o.sizeTags = capture::SizeTags::Units27And28;
        } else if (arg == "--no-audio") {
            o.audio = false;
        } else if (arg == "--clean") {
            clean = true;
        } else if (arg == "-h" || arg == "--help") {
            return Usage(nullptr);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + std::string(arg)).c_str());
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage("more than one output path");
        }
        if (!ok) {
            return Usage(("bad or missing value for " + std::string(arg)).c_str());
        }
    }
    if (out.empty()) {
        return Usage("no output path");
    }

    // Frame sizes span an eighth either side of the average: 24000 gives 21000 to 27000.
    o.minFrameBytes = frameBytes - frameBytes / 8;
    o.maxFrameBytes = frameBytes + frameBytes / 8;
    if (sizeMiB > 0) {
        // Each frame costs its payload, its header and its share of audio.
        const double audioPerFrame =
            o.audio ? 48000.0 * 4 * o.fpsDen / o.fpsNum + 8.0 / o.framesPerAudioBlock : 0.0;
        // The audio share is 48000 × 4 bytes per second over a frame's duration fpsDen/fpsNum,
        // about 6406 bytes at 30000/1001, plus an 8-byte block header spread over
        // framesPerAudioBlock frames.
        const double perFrame = frameBytes + 8 + audioPerFrame;
        const double frames = static_cast<double>(sizeMiB) * 1048576.0 / perFrame;
        // For example, 100 MiB without audio at 24000 bytes per frame gives 104857600 / 24008 ≈
        // 4367.6, truncated to 4367 frames. Any result under 2 is raised to 2.
        o.frameCount = frames < 2 ? 2 : static_cast<int>(frames);
    }
    // Only a clean capture gets an idx1 index; a damaged one has none, as its damage summary says.
    if (clean) {
        o.idx1 = true;
    } else {
        o.idx1 = false;
    }

    try {
        CaptureBuilder builder(o);
        std::string damage = "clean";
        if (!clean) {
            builder.UnfinalisedSizes();
            // Garbage with ids a scanner must reject, between a few chunks.
            const int step = o.frameCount / 4;
            int garbageSpots = 0;
            // With 90 frames step is 22, so garbage goes before frames 22, 44 and 66: 36, 43 and
            // 50 random bytes, each run followed by the four decoys. Under 4 frames step is 0 and
            // no garbage is placed.
            for (int k = 1; k <= 3 && step > 0; ++k) {
                auto bytes = capture::RandomGarbage(29 + 7 * k, o.seed + k);
                for (const auto& decoy :
                     {capture::DecoyZeroSizeVideo(), capture::DecoyBadSignature(),
                      capture::DecoyZeroSizeAudio(), capture::DecoyListHeaders()}) {
                    bytes.insert(bytes.end(), decoy.begin(), decoy.end());
                }
                builder.GarbageBeforeFrame(k * step, bytes);
                ++garbageSpots;
            }
            const int last = o.frameCount - 1;
            // All headers are zeroed, and the file is cut halfway into the last frame's payload,
            // frame 89 of 90 with the defaults.
            builder.ZeroHeaders().TruncateInFrame(last, builder.Frame(last).size / 2);
            damage = "headers zeroed, sizes unfinalised, no index, garbage at " +
                     std::to_string(garbageSpots) + " places, cut in frame " + std::to_string(last);
        }
        // The bytes are handed over as a u8string, so the path is read as UTF-8 and not in the
        // system's narrow encoding.
        builder.WriteTo(std::filesystem::path(std::u8string(out.begin(), out.end())));
        int keys = 0;
        // Key frames are counted by asking the builder, so the summary reports what was planted
        // rather than a figure reckoned from keyInterval.
        for (int f = 0; f < o.frameCount; ++f) {
            keys += builder.IsKeyFrame(f) ? 1 : 0;
        }
        std::printf("%s: %d frames (%d key) %ux%u at %u/%u, %d audio blocks, %llu bytes; %s\n",
                    out.c_str(), o.frameCount, keys, static_cast<unsigned>(o.width),
                    static_cast<unsigned>(o.height), o.fpsNum, o.fpsDen, builder.AudioBlockCount(),
                    static_cast<unsigned long long>(builder.FileSize()), damage.c_str());
    } catch (const std::exception& e) {
        // Any exception from building or writing is reported here with exit code 1, and no summary
        // is printed.
        std::fprintf(stderr, "vorlin-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
