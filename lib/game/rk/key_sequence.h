#pragma once
// The codes of the hidden mode: the key sequence the host's keyboard state
// is matched against, and the pad button sequences that count while the
// hidden mode is on. The game keeps these in its program; which values they
// hold is this library's choice, fixed here once.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tn::game {

// Key sequence: scan codes are USB HID keyboard usage ids (usage page 7:
// a = 4 ... z = 29, 1 = 30 ... 0 = 39), the numbering the engine uses for the
// 256-byte key-state table it hands to RkWorld::matchKeySequence. The twelve
// letters spell "rakhavelvork" (the second game and its second hero):
// no letter repeats back to back, so every step needs a new key, and the
// last code, k, is the only key that may stay down once it is typed.
// The matcher visits the table in increasing code order, so a key still held
// from the previous step is forgiven only when its code is below the next
// key's (a, then k); rolling from a higher code to a lower one restarts.
inline constexpr std::size_t kRkKeySequenceLength = 12;
inline constexpr std::array<std::uint8_t, kRkKeySequenceLength> kRkKeySequence{
    21,  // r
    4,   // a
    14,  // k
    11,  // h
    4,   // a
    25,  // v
    8,   // e
    15,  // l
    25,  // v
    18,  // o
    21,  // r
    14,  // k
};

// Button sequences, in the first pad's raw button word (RkPadState::raw):
// 0x1000 up, 0x2000 right, 0x4000 down, 0x8000 left, 0x0800 Start, 0x0100
// Select, and in the low byte the eight buttons the button map remaps
// (0x10 triangle, 0x20 circle, 0x40 cross, 0x80 square, 0x04 L1, 0x08 R1,
// 0x01 L2, 0x02 R2 on the default preset).
inline constexpr std::uint16_t kRkButtonUp = 0x1000;
inline constexpr std::uint16_t kRkButtonRight = 0x2000;
inline constexpr std::uint16_t kRkButtonDown = 0x4000;
inline constexpr std::uint16_t kRkButtonLeft = 0x8000;
inline constexpr std::uint16_t kRkButtonSelect = 0x0100;
inline constexpr std::uint16_t kRkButtonTriangle = 0x0010;
inline constexpr std::uint16_t kRkButtonCircle = 0x0020;
inline constexpr std::uint16_t kRkButtonCross = 0x0040;
inline constexpr std::uint16_t kRkButtonSquare = 0x0080;
inline constexpr std::uint16_t kRkButtonL1 = 0x0004;
inline constexpr std::uint16_t kRkButtonR1 = 0x0008;

// The first four codes of every sequence: Select, pressed four times. The
// button map never remaps it and no routine reads it, so ordinary play
// never walks into a sequence by chance.
inline constexpr std::uint16_t kRkSequenceFirstButton = kRkButtonSelect;
inline constexpr std::size_t kRkButtonSequenceCount = 11;
inline constexpr std::size_t kRkButtonSequenceLength = 7;
inline constexpr std::size_t kRkSequenceCommonCodes = 4;
// Codes 5 to 7 of each sequence. The five with an effect use the d-pad only
// (easy to type, no two alike); the six without one use the face and
// shoulder buttons. No code here is Select, so every sequence needs exactly
// its four Selects first.
inline constexpr std::array<std::array<std::uint16_t, 3>, kRkButtonSequenceCount> kRkButtonSequenceTails{{
    {kRkButtonUp, kRkButtonRight, kRkButtonDown},    // 0: byte 171 = 255
    {kRkButtonLeft, kRkButtonDown, kRkButtonRight},  // 1: 999 in the counter the HUD shows
    {kRkButtonUp, kRkButtonDown, kRkButtonUp},       // 2: bytes 162, 173, 174
    {kRkButtonLeft, kRkButtonRight, kRkButtonLeft},  // 3: lives and health restored
    {kRkButtonDown, kRkButtonDown, kRkButtonDown},   // 4: bytes 210..221 = 1
    {kRkButtonTriangle, kRkButtonCircle, kRkButtonCross},
    {kRkButtonSquare, kRkButtonCross, kRkButtonCircle},
    {kRkButtonCross, kRkButtonCross, kRkButtonTriangle},
    {kRkButtonCircle, kRkButtonSquare, kRkButtonCircle},
    {kRkButtonL1, kRkButtonR1, kRkButtonL1},
    {kRkButtonR1, kRkButtonL1, kRkButtonR1},
}};

}  // namespace tn::game
