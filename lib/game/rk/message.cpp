// The message text interpreter of the second world: one message's byte code
// turned into glyphs and rectangles for the engine, the queue of prioritised
// requests, and the message actors (class 31) that keep a message on screen.
//
// Every read goes through the bounded helpers below: an operand past the end
// of the text reads 0, an instruction needs its three head bytes, and text
// is cut at the end of the string. Lengths come from the level and may never
// reach 0, so a run performs at most kRkMessageSteps instructions.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/script_banks.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// The actor key spawnActor receives for a message actor.
constexpr std::uint16_t kMessageActorKey = 24;
// Set in messageNumber by startMessage, so the message number proper lives in the low 15 bits.
// updateMessageActor clears it and skips that tick's rerun, since startMessage has already run the
// message.
constexpr std::uint16_t kStartedThisTick = 0x8000;
// run needs these three bytes before it reads an instruction.
constexpr std::size_t kHeadSize = 3;         // opcode, u16 BE length
// The close-time scan also reads the u16 operand at pos + 3, so it needs two more bytes.
constexpr std::size_t kCloseScanHead = 5;    // opcode, length, u16 operand
// startMessage returns result >> 4, so this start value gives 4.
constexpr std::int32_t kResultStart = 0x40;  // also opcode 6's reset
// blinkCounter cycles 0..29, and blink is on for values 16..29, 14 of every 30 runs.
constexpr std::uint8_t kBlinkPeriod = 30;    // the counter runs 0..29
constexpr std::uint8_t kBlinkOnAbove = 15;
// Any other operand byte is read as signed, so 255 becomes -1, a colour that layout refuses to
// draw.
constexpr std::uint8_t kColourCode = 69;                // the operand that means the blinking colour
constexpr std::size_t kSaveFlagBytesEnd = kRkSaveSize;  // flag bytes run 500..767 here
constexpr std::size_t kSaveTwoPadByte = 41;             // read for the two-pad test of control names
constexpr std::uint8_t kTwoPadBit = 0x10;
// insertIcon replaces the whole pending text with this single byte, whereas insertName appends.
constexpr char kButtonIcon = '\x01';

// Name index per button: four presets of 16 buttons.
constexpr std::array<std::uint8_t, 64> kNameIndex{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 1,  //
    0, 2, 6, 3, 1, 5, 4, 7, 8, 9, 10, 11, 12, 13, 3, 1,  //
    3, 4, 2, 6, 0, 5, 1, 7, 8, 9, 10, 11, 12, 13, 3, 1,  //
    2, 0, 3, 7, 6, 4, 1, 5, 8, 9, 10, 11, 12, 13, 3, 1,
};

// Bounded reads of the message text.
struct TextReader {
    std::span<const std::uint8_t> text;

    // Tested so that at + n cannot overflow: with size 10, at 8 and n 3 it gives false.
    bool has(std::size_t at, std::size_t n) const { return at <= text.size() && text.size() - at >= n; }
    std::uint8_t u8(std::size_t at) const { return has(at, 1) ? text[at] : 0; }
    // Big-endian; 0 when either byte lies past the end.
    std::uint16_t u16be(std::size_t at) const { return has(at, 2) ? loadU16BE(text.data() + at) : 0; }
    // Bytes [from, to) cut at the end of the string; empty when reversed.
    std::span<const std::uint8_t> range(std::size_t from, std::size_t to) const {
        // A range reaching past the end is cut to it; from at or past to gives an empty span.
        to = std::min(to, text.size());
        return from < to ? text.subspan(from, to - from) : std::span<const std::uint8_t>{};
    }
};

// Where an instruction's text starts, relative to its first byte: operands
// of none, one byte, one u16 or four u16 come first.
std::size_t textOffset(std::uint8_t op) {
    // Text start offsets: 5 for opcodes with a u16 operand, 4 for a byte operand, 11 for the four
    // u16 of opcodes 21 and 22, and 3 otherwise. Opcode 5 at pos 100 with length 9 has text in
    // bytes 104..108.
    switch (op) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9:
        case 12:
        case 13:
        case 17:
        case 18:
        case 19:
        case 26:
        case 27:
            return 5;
        case 5:
        case 10:
        case 11:
        case 14:
        case 15:
        case 16:
        case 20:
        case 28:
        case 29:
            return 4;
        case 21:
        case 22:
            return 11;
        default:
            return 3;
    }
}

std::int16_t colourOperand(std::uint8_t b) {
    return b == kColourCode ? kRkBlinkColour : std::int16_t{static_cast<std::int8_t>(b)};
}

// One run of one message.
class Interpreter {
  public:
    // Each run gets a fresh MessageRun, so colours, alignment, pending text and result never carry
    // over between runs.
    Interpreter(RkWorld& w, RkActor* actor) : w_(w), actor_(actor), text_{w.messageText} {}

    std::int32_t run(std::size_t start, std::uint8_t blink) {
        run_.blink = blink;
        // Glyphs appended before this run are left out of line alignment and box handling.
        run_.lineStart = run_.messageStart = w_.glyphs.size();
        std::size_t pos = start;
        for (int step = 0; step < kRkMessageSteps && text_.has(pos, kHeadSize); ++step) {
            const std::uint8_t op = text_.u8(pos);
            const std::uint16_t length = text_.u16be(pos + 1);
            // n and b read the same position; each opcode uses whichever width it needs.
            const std::uint16_t n = text_.u16be(pos + 3);
            const std::uint8_t b = text_.u8(pos + 3);
            // Opcode 24 finishes the line and is the only way result reaches the caller; the other
            // exits return 0.
            if (op == 24) {
                w_.finishTextLine(run_, run_.align, false);
                return run_.result;
            }
            // A nonzero opcode 17 ends the message: it arms the actor's close time, resets its
            // tick count, finishes the line, closes any open box, and lays out no text.
            if (op == 17 && n != 0) {
                if (actor_ != nullptr) {
                    actor_->messageCloseTime = static_cast<std::int16_t>(n);
                    actor_->routineTicks = 0;
                }
                w_.finishTextLine(run_, run_.align, true);
                if (run_.box.state != 0)
                    w_.closeTextBox(run_);
                return 0;
            }
            // perform comes first, so an opcode's colour, position or inserted value applies to
            // its own text.
            perform(op, pos, n, b);
            // An instruction's text runs up to the next instruction; the
            // last one (length 0) has none.
            layout(text_.range(pos + textOffset(op), pos + length));
            // Without this break a length of 0 would repeat the same instruction until the step
            // limit.
            if (length == 0)
                break;
            pos += length;
        }
        return 0;
    }

  private:
    void perform(std::uint8_t op, std::size_t pos, std::uint16_t n, std::uint8_t b) {
        const auto sn = static_cast<std::int16_t>(n);
        switch (op) {
            case 1:
                // Opcode 1 moves down one line height; the finished line is aligned with the
                // current align.
                run_.lineY = wrapAdd(run_.lineY, kRkLineHeight);
                endLine();
                break;
            case 2:
                if (actor_ != nullptr)
                    actor_->entityId = sn;
                break;
            case 3:
                // An explicit position stops box wrapping, so later text is laid out directly.
                run_.lineX = sn;
                stopWrapping();
                endLine();
                break;
            case 4:
                run_.lineY = sn;
                stopWrapping();
                endLine();
                break;
            case 5:
                run_.mainColour = colourOperand(b);
                break;
            case 6:
                run_.result = kResultStart;
                break;
            case 7:
            case 8:
            case 9:
                run_.lineX = sn;
                endLine();
                // Opcodes 7, 8 and 9 select align 0, 1 and 2; endLine runs first, so the new
                // alignment applies only to the following line.
                run_.align = static_cast<TextAlign>(op - 7);
                break;
            case 10:
                run_.testValue = b;
                break;
            case 11:
                run_.altColour = colourOperand(b);
                break;
            case 12:
            case 13:
                // Opcode 12 gives colour mode 1, testing a var-bank byte, and 13 gives mode 2,
                // testing a save byte; textColour reads both.
                run_.colourMode = static_cast<std::uint8_t>(op - 11);
                run_.modeIndex = n;
                break;
            case 14: {
                const HudMotion& frame = w_.messageFrames[b % w_.messageFrames.size()];
                run_.anchorX = frame.x;
                run_.baseY = frame.y;
                break;
            }
            case 15: {
                // Ring slots lie 800 apart on the ring's turn position, a
                // whole turn (4000) back past 2400.
                std::int32_t x = w_.ring.x + 800 * std::int32_t{b};
                if (x > 2400)
                    x -= 4000;
                run_.anchorX = x;
                run_.baseY = w_.ring.y;
                break;
            }
            case 16:
                // Bits 1, 2, 4 and 8 of b become 0x10, 0x20, 0x40 and 0x80, so startMessage's
                // result >> 4 returns them in the same places.
                if (b & 0x8)
                    run_.result |= 0x80;
                if (b & 0x2)
                    run_.result |= 0x20;
                if (b & 0x1)
                    run_.result |= 0x10;
                if (b & 0x4)
                    run_.result |= 0x40;
                break;
            case 17:  // with 0: the close time is 2 and the run goes on
                if (actor_ != nullptr)
                    actor_->messageCloseTime = 2;
                break;
            case 18:
                // Even n below 49 prints a u16 from the save bank (n = 10 reads bank bytes 10 and
                // 11); any other n prints one byte, its index wrapped by the save size.
                print(n % 2 == 0 && n < 49 ? w_.save.u16At(kRkSaveBankStart + n)
                                           : w_.save[(std::size_t{n} + kRkSaveBankStart) % kRkSaveSize]);
                break;
            case 19:
                // Even n from 84 to 94 combines two var bytes little-endian (n = 84 gives var84 |
                // var85 << 8); other n read one byte at n & 0x3ff.
                if (n % 2 == 0 && n >= 84 && n <= 94)
                    print(static_cast<std::uint32_t>(w_.varBank.get(n) | w_.varBank.get(n + 1u) << 8));
                else
                    print(w_.varBank.get(n & 0x3ffu));
                break;
            case 20:
                controlName(b);
                break;
            case 21:
            case 22:
                run_.hasBackground = true;
                run_.backgroundAbsolute = op == 22;
                for (std::size_t k = 0; k < 4; ++k)
                    run_.background[k] = static_cast<std::int16_t>(text_.u16be(pos + 3 + 2 * k));
                break;
            case 26:
            case 27:
                run_.condition = op;
                run_.conditionFlag = n;
                break;
            case 28:
                openBox(b);
                break;
            case 29:
                // Read as signed; print clamps it to a width of 1..4.
                run_.digits = static_cast<std::int8_t>(b);
                break;
            default:
                break;  // text only
        }
    }

    // The end of a line of opcodes 1, 3, 4, 7, 8 and 9; only a line that
    // holds a glyph is finished (spaces alone keep their advance).
    void endLine() {
        // Moves the line's glyphs left by the alignment shift, grows the run's bounds by the line,
        // and starts a new line at the current glyph count.
        if (run_.lineGlyphs < 1)
            return;
        std::vector<Glyph>& glyphs = w_.glyphs;
        const std::int32_t shift = alignShift(run_, run_.align);
        // The clamp keeps the loop and the index below inside the glyph list when lineStart lies
        // past its end.
        const std::size_t lineStart = std::min(run_.lineStart, glyphs.size());
        for (std::size_t g = lineStart; g < glyphs.size(); ++g)
            glyphs[g].x = trunc16(std::int32_t{glyphs[g].x} - shift);
        if (lineStart < glyphs.size())
            run_.left = std::min(run_.left, std::int32_t{glyphs[lineStart].x});
        run_.right = std::max(run_.right, wrapSub(run_.penX, shift));
        run_.top = std::min(run_.top, run_.penY);
        // bottom grows by one line height per finished line, whatever penY was.
        run_.bottom = wrapAdd(run_.bottom, kRkLineHeight);
        run_.penOffset = 0;
        run_.lineGlyphs = 0;
        run_.lineStart = glyphs.size();
        run_.box.x = kRkBoxNewLine;
    }

    void stopWrapping() {
        // layout uses the box layout only in state 1, so moving from 1 to 2 switches to direct
        // layout for the rest of the run.
        if (run_.box.state == 1)
            run_.box.state = 2;
    }

    void openBox(std::uint8_t n) {
        TextBoxState& box = run_.box;
        // n = 0 gives 1 line per page, n up to 50 gives n lines, and n above 50 gives 69 lines
        // with a fixed height of n - 50 (n = 60 gives 10).
        box.fixedHeight = n >= 50 ? static_cast<std::uint8_t>(n - 50) : 0;
        box.linesPerPage = n == 0 ? 1 : n <= 50 ? n : 69;
        if (box.state != 0)
            return;  // a second opening only changes the sizes
        box.state = 1;
        box.x = kRkBoxLeft;
        box.shownPage = w_.shownPage();
        box.firstGlyph = w_.glyphs.size();
    }

    void print(std::uint32_t value) {
        // The value is taken modulo 10000 and zero-padded to at least width digits: 7 with digits
        // 3 gives "007", and 12345 with digits 3 gives "2345".
        const int width = std::clamp(run_.digits, 1, 4);
        run_.pending += fmt::format("{:0{}}", value % 10000, width);
    }

    void insertName(const std::string& name) { run_.pending += fmt::format("'{}'", name); }
    void insertIcon() { run_.pending.assign(1, kButtonIcon); }

    // Index 15 inserts the icon, 0..14 a first-player name, 50..57 a second-player name, and any
    // other index nothing.
    void dispatchName(unsigned i) {
        if (i == 15)
            insertIcon();
        else if (i <= 14)
            insertName(w_.keyNamesP1[i]);
        else if (i >= 50 && i <= 57)
            insertName(w_.keyNamesP2[i - 50]);
    }

    // Opcode 20: the name of the key bound to control b. The two-pad test
    // reads save byte 41 bit 0x10, as the game's message code does (the
    // second-pad option itself is save byte 164 bit 0x10).
    void controlName(std::uint8_t b) {
        const std::uint8_t level = w_.save[kRkSaveLevel];
        // On levels 9, 20 and 36 with two pads, an active player with entity id 3 gets
        // second-player names for indices up to 9.
        const bool special = level == 9 || level == 20 || level == 36;
        const bool twoPad = (w_.save[kSaveTwoPadByte] & kTwoPadBit) != 0;
        const RkActor& active = w_.players[w_.activePlayer == 1 ? 1 : 0];
        const auto resolve = [&](unsigned i) {
            if (special && twoPad && active.entityId == 3 && i <= 9)
                insertName(w_.keyNamesP2[i]);
            else
                dispatchName(i);
        };
        if (b <= 19) {
            // b up to 19 reads the row of the first player's preset: preset 2 with b = 1 reads
            // kNameIndex[33], which is 4; the & 63 keeps b = 19 on preset 3 inside the table.
            resolve(kNameIndex[(b + 16u * (w_.save[kRkSavePresetP1] & 3u)) & 63u]);
        } else if (b == 34) {
            insertName(w_.keyNamesP1[14]);
        } else if (b == 35) {
            insertIcon();
        } else if (b <= 49) {
            // b from 20 to 49, except 34 and 35, reads kNameIndex[0..29] regardless of preset: b =
            // 36 reads entry 16, which is 0.
            resolve(kNameIndex[b - 20u]);
        } else if (!twoPad) {
            dispatchName(b - 50u);
        } else if (b - 50u <= 7) {
            insertName(w_.keyNamesP2[b - 50u]);
        }
    }

    // Opcode 26 shows text when flag conditionFlag is set and 27 when it is clear. Flag 19 is bit
    // 3 of the third flag byte, and a flag past the save counts as clear.
    bool conditionShows() const {
        if (run_.condition == 0)
            return true;
        const std::size_t byte = kRkSaveFlagBits + (run_.conditionFlag >> 3);
        const bool flag = byte < kSaveFlagBytesEnd && ((w_.save[byte] >> (run_.conditionFlag & 7)) & 1) != 0;
        return (run_.condition == 26) == flag;
    }

    std::int16_t textColour() const {
        // An active condition turns off the colour test.
        if (run_.condition != 0 || run_.colourMode == 0)
            return run_.mainColour;
        const std::uint8_t tested =
            run_.colourMode == 1 ? w_.varBank.get(run_.modeIndex & 0x3ffu)
                                 : w_.save[(std::size_t{run_.modeIndex} + kRkSaveBankStart) % kRkSaveSize];
        return tested == run_.testValue ? run_.altColour : run_.mainColour;
    }

    // Lays out the pending text, then the instruction's text.
    void layout(std::span<const std::uint8_t> text) {
        if (run_.pending.empty() && text.empty())
            return;
        if (!conditionShows()) {
            run_.pending.clear();
            return;
        }
        const std::int16_t colour = textColour();
        const std::int32_t penY = wrapAdd(run_.baseY, run_.lineY);
        // penOffset carries the pen across instructions, so consecutive texts continue one line.
        const std::int32_t penX = wrapAdd(wrapAdd(run_.lineX, run_.penOffset), run_.anchorX);
        // Text is dropped for an anchor outside -511..511 or a pen line outside -131..119.
        if (run_.anchorX < -511 || run_.anchorX > 511 || penY < -131 || penY > 119 || colour == -1) {
            run_.pending.clear();
            return;
        }
        run_.penX = penX;
        run_.penY = penY;
        // Taking pending out empties it, so a later instruction cannot lay it out again.
        const std::string pending = std::exchange(run_.pending, {});
        const std::span<const std::uint8_t> inserted(reinterpret_cast<const std::uint8_t*>(pending.data()),
                                                     pending.size());
        if (run_.box.state == 1) {
            w_.layoutBoxText(run_, inserted, colour);
            w_.layoutBoxText(run_, text, colour);
            return;
        }
        direct(inserted, colour);
        direct(text, colour);
    }

    // Bytes with a glyph are drawn and counted for endLine. A space advances 6 and a tab 24; other
    // bytes draw nothing and do not advance.
    void direct(std::span<const std::uint8_t> text, std::int16_t colour) {
        std::int32_t x = run_.penX;
        for (const std::uint8_t c : text) {
            std::int32_t advance = 0;
            if (const std::uint8_t g = rkGlyphNumber(c); g != 0) {
                w_.appendGlyph(
                    {c, g, trunc16(x), trunc16(run_.penY), rkGlyphColour(g, colour, run_.blink), 0});
                run_.lineGlyphs = wrapAdd(run_.lineGlyphs, 1);
                advance = rkGlyphWidth(c);
            } else if (c == ' ') {
                advance = 6;
            } else if (c == '\t') {
                advance = 24;
            }
            x = wrapAdd(x, advance);
            run_.penOffset = wrapAdd(run_.penOffset, advance);
        }
        run_.penX = x;
    }

    RkWorld& w_;
    RkActor* actor_;
    TextReader text_;
    MessageRun run_;
};

}  // namespace

// A positive priority only queues the message and returns 0. A lower value than the queue's
// replaces the queue, an equal one appends while there is room, and a higher one is dropped.
// Priority 0 or below runs now: the message number indexes a table of u16 little-endian start
// offsets, so message 3 reads bytes 6 and 7.
std::int32_t RkWorld::runMessage(RkActor* actor, std::uint16_t message, std::int16_t priority) {
    if (priority > 0) {
        const QueuedMessage entry{actor != nullptr ? actor->id : -1, message};
        if (queuePriority > priority) {
            messageQueue.clear();
            queuePriority = priority;
            messageQueue.push_back(entry);
        } else if (queuePriority == priority && messageQueue.size() < kRkMessageQueueSize) {
            messageQueue.push_back(entry);
        }
        if (actor != nullptr)
            actor->routineTicks = 0;
        return 0;
    }
    const TextReader text{messageText};
    const std::size_t entry = std::size_t{message} * 2;
    if (!text.has(entry, 2))
        return 0;
    // Every immediate run advances the blink counter, including reruns and flushed messages.
    blinkCounter = blinkCounter + 1 >= kBlinkPeriod ? 0 : static_cast<std::uint8_t>(blinkCounter + 1);
    const std::uint8_t blink = blinkCounter > kBlinkOnAbove ? 1 : 0;
    const std::size_t start = loadU16LE(text.text.data() + entry);
    return Interpreter(*this, actor).run(start, blink);
}

// Spawns a message actor and runs or queues the message through it, returning 0 when no actor is
// available. A spawn during a pause is flagged so the actor runs while paused.
std::int32_t RkWorld::startMessage(std::uint16_t message, std::int16_t priority) {
    RkActor* actor = spawnActor(kMessageActorKey, V3{}, 0);
    if (actor == nullptr)
        return 0;
    actor->messagePriority = priority;
    actor->messageNumber = static_cast<std::uint16_t>(message | kStartedThisTick);
    actor->messageCloseTime = 0;
    if (pauseState() != 0)
        actor->moveFlags |= kRkMoveRunsWhilePaused;
    const std::int32_t result = runMessage(actor, message, priority);
    // A queued message has not run yet, so the first opcode 17 in its text supplies the close time
    // now.
    if (priority > 0) {
        // A queued message runs at the flush; its close time is found now
        // from its first opcode 17.
        actor->routineTicks = 0;
        const TextReader text{messageText};
        const std::size_t entry = std::size_t{message} * 2;
        if (text.has(entry, 2)) {
            std::size_t pos = loadU16LE(text.text.data() + entry);
            // Five bytes are required so the operand of opcode 17 can be read.
            for (int step = 0; step < kRkMessageSteps && text.has(pos, kCloseScanHead); ++step) {
                if (text.u8(pos) == 17) {
                    actor->messageCloseTime = static_cast<std::int16_t>(text.u16be(pos + 3));
                    break;
                }
                const std::uint16_t length = text.u16be(pos + 1);
                if (length == 0)
                    break;
                pos += length;
            }
        }
    }
    return result >> 4;
}

// Finishes the actor once its positive close time equals its tick count. Otherwise it reruns the
// message each call with the stored priority; a positive priority requeues it.
void RkWorld::updateMessageActor(RkActor& actor) {
    if (actor.messageCloseTime > 0 && actor.messageCloseTime == actor.routineTicks) {
        actor.flagsA |= kRkFlagsAFinished;
        return;
    }
    if (actor.messageNumber & kStartedThisTick) {
        actor.messageNumber = static_cast<std::uint16_t>(actor.messageNumber & ~kStartedThisTick);
        return;
    }
    // runMessage zeroes routineTicks when queuing and on opcode 17; restoring it keeps the count
    // toward the close time.
    const std::uint16_t ticks = actor.routineTicks;
    runMessage(&actor, actor.messageNumber, actor.messagePriority);
    actor.routineTicks = ticks;
}

void RkWorld::flushMessageQueue() {
    // The queue is taken whole and the priority reset, so a request made during the flush starts a
    // new queue whenever its priority lies below kRkQueueIdle.
    const std::vector<QueuedMessage> queue = std::exchange(messageQueue, {});
    queuePriority = kRkQueueIdle;
    for (const QueuedMessage& q : queue) {
        RkActor* actor = q.actorId == -1 ? nullptr : findActor(q.actorId);
        if (actor == nullptr) {
            // An actor that is gone is run without an actor, so opcodes that write to an actor are
            // skipped.
            runMessage(nullptr, q.message, 0);
            continue;
        }
        const std::uint16_t ticks = actor->routineTicks;
        // Priority 0 makes the flushed message run now instead of queuing again.
        runMessage(actor, q.message, 0);
        actor->routineTicks = ticks;
    }
}

}  // namespace tn::game
