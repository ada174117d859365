// Second-world message text: `runMessage` of a long boxed message (a paged
// box of 4 lines with 1,723 characters of words, the shown page in the
// middle, closed with its arrows and rectangle) and of the same text laid out
// directly in lines (a line break every 40 characters, centred). Each run
// starts from empty glyph and rectangle lists, as the tick leaves them.
// Reports runs per second and the glyphs one run leaves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "game/rk/world.h"
#include "support/rk_message_writer.h"

namespace {

using namespace tn::game;

constexpr int kWords = 330;

std::string benchWord(int i) {
    static const char* const kWordList[] = {"the",  "quick", "brown", "fox", "jumps",
                                            "over", "lazy",  "dog's", "back"};
    return kWordList[i % 9];
}

std::unique_ptr<RkWorld> benchWorld(bool boxed) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    tn::test::RkMessageAsm m;
    m.colour(3);
    if (boxed)
        m.openBox(4);
    else
        m.op16(8, 0);
    std::string line;
    for (int i = 0; i < kWords; ++i) {
        line += benchWord(i) + ' ';
        if (!boxed && line.size() >= 40) {
            m.lineBreak(line);
            line.clear();
        }
    }
    if (!line.empty())
        m.text(line);
    m.close(100);
    w->messageText = tn::test::writeMessageText({m.bytes()});
    w->varBank.set(kRkVarShownPage, 5);
    return w;
}

void benchRun(benchmark::State& state, bool boxed) {
    auto w = benchWorld(boxed);
    std::size_t glyphs = 0;
    for (auto _ : state) {
        w->glyphs.clear();
        w->textBoxes.clear();
        benchmark::DoNotOptimize(w->runMessage(nullptr, 0, 0));
        glyphs = w->glyphs.size();
    }
    state.counters["runs"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["glyphs"] = static_cast<double>(glyphs);
}

void BM_RkMessageBoxed(benchmark::State& state) {
    benchRun(state, true);
}
BENCHMARK(BM_RkMessageBoxed)->Unit(benchmark::kMicrosecond);

void BM_RkMessageLines(benchmark::State& state) {
    benchRun(state, false);
}
BENCHMARK(BM_RkMessageLines)->Unit(benchmark::kMicrosecond);

}  // namespace
