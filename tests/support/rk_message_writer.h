#pragma once
// Writes the second game's message text: one byte string holding a table of
// u16 little-endian offsets (one per message number) and each message's
// instructions {u8 opcode, u16 big-endian length, operands, text}.
//
//   RkMessageAsm m;
//   m.colour(5, 1).text("Hello").close(40);
//   auto text = writeMessageText({m.bytes()});
//   level.messageText(text);  // RkLevelWriter: block in section 3, chunk 72
//
// Each instruction's length is its own size, so the next one follows it; the
// message ends with a terminator, a 3-byte instruction {0, length 0} (an
// instruction of length 0 is the last and has no text). Lengths can be
// overridden to write broken messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::test {

struct RkMessageInstr {
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> operands;  // written as given (big-endian words already split)
    std::string text;
    std::optional<std::uint16_t> length;  // overrides the computed length
};

class RkMessageAsm {
  public:
    std::vector<RkMessageInstr> instrs;
    // Append the terminator; without it the last instruction keeps its own
    // length and a run reads on past it.
    bool terminate = true;

    // Any opcode with raw operand bytes.
    RkMessageAsm& op(std::uint8_t opcode, std::vector<std::uint8_t> operands = {},
                     std::string_view text = {});
    // Opcodes by operand form: none, one byte, one big-endian u16, four.
    RkMessageAsm& op8(std::uint8_t opcode, std::uint8_t b, std::string_view text = {});
    RkMessageAsm& op16(std::uint8_t opcode, std::uint16_t n, std::string_view text = {});
    RkMessageAsm& op64(std::uint8_t opcode, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                       std::uint16_t d, std::string_view text = {});

    // Named instructions.
    RkMessageAsm& text(std::string_view s) { return op(0, {}, s); }
    RkMessageAsm& lineBreak(std::string_view s = {}) { return op(1, {}, s); }
    RkMessageAsm& colour(std::uint8_t c, std::string_view s = {}) { return op8(5, c, s); }
    RkMessageAsm& openBox(std::uint8_t n, std::string_view s = {}) { return op8(28, n, s); }
    RkMessageAsm& digits(std::uint8_t n, std::string_view s = {}) { return op8(29, n, s); }
    RkMessageAsm& close(std::uint16_t ticks) { return op16(17, ticks); }
    RkMessageAsm& finish() { return op(24); }

    // Sets the length of the last instruction written.
    RkMessageAsm& length(std::uint16_t n);

    std::vector<std::uint8_t> bytes() const;
};

// The offset table followed by the messages in order; `extraEntries` more
// table entries point past the end of the text.
std::vector<std::uint8_t> writeMessageText(const std::vector<std::vector<std::uint8_t>>& messages,
                                           std::size_t extraEntries = 0);

}  // namespace tn::test
