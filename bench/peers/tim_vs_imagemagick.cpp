// Our TIM decoder against ImageMagick's TIM reader, in one program (run by
// bench/tim_vs_imagemagick.sh): the same 256 x 256 image of each pixel mode
// (the size of the games' largest textures) decoded from its bytes in memory
// into 8-bit RGBA pixels.
//   BM_Ours/mode:M         decodeTim (the texture's RGBA vector included)
//   BM_ImageMagick/mode:M  BlobToImage of the same bytes as "TIM", then
//                          ExportImagePixels as "RGBA" 8-bit into a buffer
//                          touched before the timing, then DestroyImage
// Mpixel/s is the figure of both. Modes: 0 4-bit, 1 8-bit, 2 16-bit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <magick/MagickCore.h>

#include "codec_bench_support.h"
#include "data/tim.h"

namespace {

constexpr int kSide = 256;

std::vector<std::uint8_t> timOfMode(int mode) {
    return tn::bench::randomTim(mode, kSide);
}

void setPixelRate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
    const auto tim = timOfMode(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        tn::Texture t = tn::decodeTim(tim.data(), tim.size(), 0, std::string("bench"));
        benchmark::DoNotOptimize(t.rgba.data());
    }
    setPixelRate(state);
}

struct Magick {
    Magick() { MagickCoreGenesis("bench_tim_vs_imagemagick", MagickFalse); }
    ~Magick() { MagickCoreTerminus(); }
};

void BM_ImageMagick(benchmark::State& state) {
    static Magick magick;
    const auto tim = timOfMode(static_cast<int>(state.range(0)));
    ImageInfo* info = AcquireImageInfo();
    std::strcpy(info->magick, "TIM");
    std::strcpy(info->filename, "tim:bench");
    ExceptionInfo* failure = AcquireExceptionInfo();
    std::vector<std::uint8_t> rgba(std::size_t{4} * kSide * kSide, 1);
    for (auto _ : state) {
        Image* image = BlobToImage(info, tim.data(), tim.size(), failure);
        if (!image || image->columns != kSide || image->rows != kSide ||
            !ExportImagePixels(image, 0, 0, kSide, kSide, "RGBA", CharPixel, rgba.data(), failure)) {
            state.SkipWithError("ImageMagick could not read the TIM");
            if (image)
                DestroyImage(image);
            break;
        }
        DestroyImage(image);
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    DestroyExceptionInfo(failure);
    DestroyImageInfo(info);
    setPixelRate(state);
    // Pixels whose colour is not ours, so that a run shows that both sides
    // decoded the same image. Alpha is left aside (the two follow different
    // transparency rules), and so is the widening of 5-bit channels: ours
    // shifts (31 -> 248), ImageMagick scales (31 -> 255).
    const tn::Texture t = tn::decodeTim(tim.data(), tim.size(), 0, std::string("check"));
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 3 < rgba.size() && i + 3 < t.rgba.size(); i += 4) {
        bool same = true;
        for (std::size_t c = 0; c < 3; ++c)
            same = same && std::abs(int{rgba[i + c]} - int{t.rgba[i + c]}) <= 7;
        differ += same ? 0 : 1;
    }
    state.counters["rgb_differ"] = static_cast<double>(differ);
}

BENCHMARK(BM_Ours)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageMagick)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
