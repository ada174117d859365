// Our IMA ADPCM decoder against libavcodec's decoders on the same stream,
// decoder against decoder in one program (bench/adpcm_vs_ffmpeg.sh makes the
// input files and runs it):
//   BM_Ours           decodeImaAdpcm of the raw stream (the games' layout:
//                     stereo, one frame per byte, low nibble first) in one
//                     call, into a buffer touched before the timing
//   BM_LibavcodecQt   adpcm_ima_qt on the AIFF-C 'ima4' packets of the same
//                     nibbles, one packet of 64 samples per channel per call,
//                     as the container hands them to a player
//   BM_LibavcodecSsi  adpcm_ima_ssi on the raw bytes with their nibbles
//                     swapped (it takes the high nibble first), in 64 KiB
//                     packets: libavcodec's plain loop over headerless bytes
// All three decode the same number of samples per iteration (items_per_second
// is samples per second). The peer's frames come from libavcodec's buffer
// pool, which hands the same memory back once a frame is released.
// Environment: TN_ADPCM_STREAM (raw stereo stream), TN_ADPCM_AIFC (the same
// stream as AIFF-C 'ima4', from tests/support/ima4_aifc.py).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "codec_bench_support.h"
#include "data/adpcm.h"
#include "data/file_io.h"

namespace {

constexpr int kChannels = 2;
constexpr int kRate = 44100;
constexpr std::size_t kIma4PacketBytes = 34;  // per channel: 2-byte header, 32 bytes of nibbles
constexpr std::size_t kSsiPacketBytes = 64 << 10;

std::vector<std::uint8_t> fileFrom(const char* variable) {
    const char* path = std::getenv(variable);
    if (!path || !*path)
        throw std::runtime_error(std::string(variable) + " not set");
    return tn::readFile(path);
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The sound data of an AIFF-C file: the SSND chunk after its offset and
// block-size words.
std::vector<std::uint8_t> ssndData(const std::vector<std::uint8_t>& file) {
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = be32(&file[at + 4]);
        if (size > file.size() - at - 8)
            break;
        if (std::memcmp(&file[at], "SSND", 4) == 0 && size >= 8)
            return {file.begin() + static_cast<std::ptrdiff_t>(at + 16),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)};
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no SSND chunk in TN_ADPCM_AIFC");
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::unique_ptr<AVCodecContext, CodecDeleter> openDecoder(AVCodecID id, int blockAlign) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        throw std::runtime_error(std::string("libavcodec has no decoder ") + avcodec_get_name(id));
    std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
    av_channel_layout_default(&c->ch_layout, kChannels);
    c->sample_rate = kRate;
    c->block_align = blockAlign;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        throw std::runtime_error(std::string("cannot open ") + codec->name);
    return c;
}

// Feeds `data` in packets of `packetBytes` and takes every frame back;
// returns the samples decoded (all channels).
std::size_t decodeAll(AVCodecContext* c, AVPacket* packet, AVFrame* frame,
                      const std::vector<std::uint8_t>& data, std::size_t packetBytes) {
    std::size_t samples = 0;
    for (std::size_t at = 0; at < data.size(); at += packetBytes) {
        packet->data = const_cast<std::uint8_t*>(data.data() + at);
        packet->size = static_cast<int>(std::min(packetBytes, data.size() - at));
        if (avcodec_send_packet(c, packet) < 0)
            throw std::runtime_error("avcodec_send_packet failed");
        while (avcodec_receive_frame(c, frame) == 0) {
            samples += static_cast<std::size_t>(frame->nb_samples) * kChannels;
            benchmark::DoNotOptimize(frame->data[0]);
            av_frame_unref(frame);
        }
    }
    return samples;
}

// `expected`: the samples our side decodes from the same stream.
void peer(benchmark::State& state, AVCodecID id, const std::vector<std::uint8_t>& data,
          std::size_t packetBytes, int blockAlign, std::size_t expected) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::size_t samples = 0;
    for (auto _ : state) {
        // A fresh decoder state per run, as ours starts from a fresh state.
        state.PauseTiming();
        auto c = openDecoder(id, blockAlign);
        state.ResumeTiming();
        samples = decodeAll(c.get(), packet.get(), frame.get(), data, packetBytes);
        if (samples != expected) {
            state.SkipWithError("the peer decoded another number of samples than ours");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(samples) * state.iterations());
}

void BM_Ours(benchmark::State& state) {
    tn::bench::adpcmDecodeLoop(state, fileFrom("TN_ADPCM_STREAM"), false);
}

void BM_LibavcodecQt(benchmark::State& state) {
    const std::vector<std::uint8_t> packets = ssndData(fileFrom("TN_ADPCM_AIFC"));
    constexpr std::size_t packetBytes = kIma4PacketBytes * kChannels;
    const std::size_t expected = 2 * fileFrom("TN_ADPCM_STREAM").size();
    peer(state, AV_CODEC_ID_ADPCM_IMA_QT, packets, packetBytes, static_cast<int>(packetBytes), expected);
}

void BM_LibavcodecSsi(benchmark::State& state) {
    std::vector<std::uint8_t> swapped = fileFrom("TN_ADPCM_STREAM");
    for (auto& b : swapped)
        b = static_cast<std::uint8_t>(b << 4 | b >> 4);
    peer(state, AV_CODEC_ID_ADPCM_IMA_SSI, swapped, kSsiPacketBytes, 0, 2 * swapped.size());
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecSsi)->Unit(benchmark::kMillisecond);

}  // namespace
