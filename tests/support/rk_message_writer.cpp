/*
 * Assembles test message bytes: RkMessageAsm collects instructions through chained calls, and
 * bytes() writes each one as opcode, big-endian length, operands and text, then adds the
 * terminator. writeMessageText puts a u16 offset table in front of the messages, and
 * addMessageText stores that result as a block.
 */
#include "support/rk_message_writer.h"

#include <stdexcept>

#include "support/byte_writer.h"
#include "support/rk_level_writer.h"

namespace tn::test {

RkMessageAsm& RkMessageAsm::op(std::uint8_t opcode, std::vector<std::uint8_t> operands,
                               std::string_view text) {
    instrs.push_back({opcode, std::move(operands), std::string(text), std::nullopt});
    return *this;
}

RkMessageAsm& RkMessageAsm::op8(std::uint8_t opcode, std::uint8_t b, std::string_view text) {
    return op(opcode, {b}, text);
}

RkMessageAsm& RkMessageAsm::op16(std::uint8_t opcode, std::uint16_t n, std::string_view text) {
    // ByteWriter writes n high byte first, so op16(17, 300) gives the operands {1, 44}.
    return op(opcode, ByteWriter().u16be(n).bytes, text);
}

RkMessageAsm& RkMessageAsm::op64(std::uint8_t opcode, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                 std::uint16_t d, std::string_view text) {
    return op(opcode, ByteWriter().u16be(a).u16be(b).u16be(c).u16be(d).bytes, text);
}

RkMessageAsm& RkMessageAsm::length(std::uint16_t n) {
    if (instrs.empty())
        throw std::logic_error("message writer: no instruction to set the length of");
    // Changes only the instruction appended last, so call it straight after that op.
    instrs.back().length = n;
    return *this;
}

std::vector<std::uint8_t> RkMessageAsm::bytes() const {
    ByteWriter w;
    for (const RkMessageInstr& in : instrs) {
        // One opcode byte and two length bytes, then operands and text: colour(5, "Hello") gives 3
        // + 1 + 5 = 9. The bound is checked even when the length is overridden.
        const std::size_t size = 3 + in.operands.size() + in.text.size();
        if (size > 0xffff)
            throw std::logic_error("message writer: instruction longer than a u16 length");
        w.u8(in.opcode)
            .u16be(in.length.value_or(static_cast<std::uint16_t>(size)))
            .raw(in.operands)
            .text(in.text);
    }
    if (terminate)
        w.u8(0).u16be(0);
    return w.bytes;
}

std::vector<std::uint8_t> writeMessageText(const std::vector<std::vector<std::uint8_t>>& messages,
                                           std::size_t extraEntries) {
    ByteWriter w;
    // Two bytes per table entry: 2 messages and 1 extra entry give 6, so the first message starts
    // at offset 6.
    const std::size_t tableSize = 2 * (messages.size() + extraEntries);
    std::size_t at = tableSize;
    for (const auto& m : messages) {
        if (at > 0xffff)
            throw std::logic_error("message writer: message offset past a u16");
        w.u16(static_cast<std::uint32_t>(at));
        at += m.size();
    }
    for (std::size_t i = 0; i < extraEntries; ++i)
        w.u16(0xffff);
    for (const auto& m : messages)
        w.raw(m);
    return w.bytes;
}

RkBlockRef RkLevelWriter::addMessageText(const std::vector<std::uint8_t>& text) {
    const RkBlockRef ref = add(3, text);
    // Each of the seven entries refers to the same block.
    stream.chunk(72, {rkLanguageRefs(73, std::vector<RkBlockRef>(7, ref))});
    return ref;
}

}  // namespace tn::test
