#include "MovieTools.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <sstream>

extern char** environ;

namespace movietools {

CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned == 0) {
        std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
        std::array<std::string*, 2> sinks{&result.out, &result.err};
        int open = 2;
        char buffer[65536];
        while (open > 0) {
            if (::poll(fds.data(), fds.size(), -1) < 0)
                break;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
}

namespace {

// RFC 1321.
class Md5 {
  public:
    void Update(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            block_[blockUsed_++] = data[i];
            if (blockUsed_ == 64) {
                Transform();
                blockUsed_ = 0;
            }
        }
        length_ += size;
    }
    std::string HexDigest() {
        const std::uint64_t bits = length_ * 8;
        const std::uint8_t pad = 0x80;
        Update(&pad, 1);
        const std::uint8_t zero = 0;
        while (blockUsed_ != 56)
            Update(&zero, 1);
        for (int i = 0; i < 8; ++i) {
            std::uint8_t byte = static_cast<std::uint8_t>(bits >> (8 * i));
            Update(&byte, 1);
        }
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (std::uint32_t word : state_) {
            for (int i = 0; i < 4; ++i) {
                std::uint8_t byte = static_cast<std::uint8_t>(word >> (8 * i));
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            }
        }
        return out;
    }

  private:
    static std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
    void Transform() {
        static const std::uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<std::uint32_t>(block_[4 * i]) | (block_[4 * i + 1] << 8) |
                   (block_[4 * i + 2] << 16) |
                   (static_cast<std::uint32_t>(block_[4 * i + 3]) << 24);
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            std::uint32_t next = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + k[i] + m[g], r[i]);
            a = next;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
    }

    std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint8_t block_[64] = {};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;
};

std::string ValueOf(const std::string& line, const std::string& key) {
    return line.compare(0, key.size() + 1, key + "=") == 0 ? line.substr(key.size() + 1)
                                                           : std::string();
}

}  // namespace

std::string Md5Hex(const void* data, std::size_t size) {
    Md5 md5;
    md5.Update(static_cast<const std::uint8_t*>(data), size);
    return md5.HexDigest();
}

Probe ProbeMovie(const std::string& path) {
    Probe probe;
    CommandResult run = Run({"ffprobe", "-v", "warning", "-show_streams", "-show_packets",
                             "-show_data_hash", "MD5", "-of", "default", path});
    if (run.exitCode != 0) {
        probe.warnings = run.err;
        return probe;
    }
    // ffmpeg has no decoder for the codec, and says so once per video stream.
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        if (line.find("Could not find codec parameters") != std::string::npos &&
            line.find("unknown codec") != std::string::npos)
            continue;
        if (line.rfind("Unsupported codec with id 0 for input stream", 0) == 0)
            continue;
        if (line.find("Consider increasing the value for the 'analyzeduration'") !=
            std::string::npos)
            continue;
        probe.warnings += line + "\n";
    }

    std::istringstream out(run.out);
    enum class Section { None, Stream, Packet } section = Section::None;
    ProbedStream stream;
    Packet packet;
    int packetStream = -1;
    std::vector<std::pair<int, Packet>> packets;
    for (std::string line; std::getline(out, line);) {
        if (line == "[STREAM]") {
            section = Section::Stream;
            stream = {};
        } else if (line == "[/STREAM]") {
            probe.streams.push_back(stream);
            section = Section::None;
        } else if (line == "[PACKET]") {
            section = Section::Packet;
            packet = {};
            packetStream = -1;
        } else if (line == "[/PACKET]") {
            packets.push_back({packetStream, packet});
            section = Section::None;
        } else if (section == Section::Stream) {
            if (auto v = ValueOf(line, "codec_type"); !v.empty())
                stream.codecType = v;
            else if (auto t = ValueOf(line, "codec_tag_string"); !t.empty())
                stream.codecTag = t;
            else if (auto r = ValueOf(line, "r_frame_rate"); !r.empty())
                stream.rFrameRate = r;
            else if (auto w = ValueOf(line, "width"); !w.empty())
                stream.width = std::stoi(w);
            else if (auto h = ValueOf(line, "height"); !h.empty())
                stream.height = std::stoi(h);
            else if (auto c = ValueOf(line, "channels"); !c.empty())
                stream.channels = std::stoi(c);
            else if (auto s = ValueOf(line, "sample_rate"); !s.empty())
                stream.sampleRate = std::stoi(s);
            else if (auto l = ValueOf(line, "channel_layout"); !l.empty())
                stream.channelLayout = l;
        } else if (section == Section::Packet) {
            if (auto v = ValueOf(line, "stream_index"); !v.empty())
                packetStream = std::stoi(v);
            else if (auto s = ValueOf(line, "size"); !s.empty())
                packet.size = std::stoll(s);
            else if (auto f = ValueOf(line, "flags"); !f.empty())
                packet.key = f.find('K') != std::string::npos;
            else if (auto d = ValueOf(line, "data_hash"); !d.empty())
                packet.md5 = d.rfind("MD5:", 0) == 0 ? d.substr(4) : d;
        }
    }
    for (auto& [index, p] : packets) {
        if (index >= 0 && static_cast<std::size_t>(index) < probe.streams.size())
            probe.streams[static_cast<std::size_t>(index)].packets.push_back(p);
    }
    probe.ok = true;
    return probe;
}

std::string StreamHashMd5(const std::string& path, int streamIndex) {
    CommandResult run = Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map",
                             "0:" + std::to_string(streamIndex), "-c", "copy", "-f", "streamhash",
                             "-hash", "md5", "-"});
    if (run.exitCode != 0)
        return "ffmpeg failed: " + run.err;
    // "0,a,MD5=<hex>"
    auto at = run.out.find("MD5=");
    if (at == std::string::npos)
        return "no hash: " + run.out;
    return run.out.substr(at + 4, 32);
}

std::vector<std::string> MediaInfoFindings(const std::string& path) {
    std::vector<std::string> findings;
    CommandResult run = Run({"mediainfo", "-f", path});
    if (run.exitCode != 0) {
        findings.push_back("mediainfo failed: " + run.err);
        return findings;
    }
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find("IsTruncated") != std::string::npos ||
            line.find("mdhd_Duration") != std::string::npos ||
            line.find("tkhd_Duration") != std::string::npos)
            findings.push_back(line);
    }
    return findings;
}

}  // namespace movietools
