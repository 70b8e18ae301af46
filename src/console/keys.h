#pragma once
// The key codes ReadKeyCode gives: ordinary keys by their character, extended keys by
// their PC scan code (after a 0).

#include <cstdint>

namespace r5x {

namespace Key {
constexpr uint16_t AltA = 30, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                   Down = 80, PgDn = 81, CtrlEnd = 117, CtrlHome = 119;
constexpr uint8_t Backspace = 8, Enter = 13, Esc = 27;
}  // namespace Key

// Control characters of the text output.
namespace Control {
constexpr uint8_t Beep = 7, Back = 8, LineFeed = 10, Return = 13;
}  // namespace Control

}  // namespace r5x
