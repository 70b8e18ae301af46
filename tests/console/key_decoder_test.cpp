#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace r5x;

namespace {

PcKey Ch(uint8_t c) { return {c, 0}; }
PcKey Ext(uint8_t scan) { return {0, scan}; }

std::string Show(const std::vector<PcKey>& keys) {
  std::string text;
  for (const auto& k : keys) {
    text.append("(").append(std::to_string(k.ch)).append(",");
    text.append(std::to_string(k.scan)).append(")");
  }
  return text;
}

std::string Hex(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      text.append("<").append(std::to_string(c)).append(">");
    }
  }
  return text;
}

struct Case {
  const char* terminal;
  std::string bytes;
  std::vector<PcKey> keys;
};

// What terminals send (xterm's PC-style keys, rxvt, the Linux console) and the PC
// keyboard's codes for the same keys.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Arrows, normal and application cursor mode.
      {"xterm", "\x1b[A", {Ext(72)}},
      {"xterm", "\x1b[B", {Ext(80)}},
      {"xterm", "\x1b[C", {Ext(77)}},
      {"xterm", "\x1b[D", {Ext(75)}},
      {"xterm app", "\x1bOA", {Ext(72)}},
      {"xterm app", "\x1bOB", {Ext(80)}},
      {"xterm app", "\x1bOC", {Ext(77)}},
      {"xterm app", "\x1bOD", {Ext(75)}},
      // Home and End in their variants.
      {"xterm", "\x1b[H", {Ext(71)}},
      {"xterm", "\x1b[F", {Ext(79)}},
      {"xterm app", "\x1bOH", {Ext(71)}},
      {"xterm app", "\x1bOF", {Ext(79)}},
      {"linux", "\x1b[1~", {Ext(71)}},
      {"linux", "\x1b[4~", {Ext(79)}},
      {"rxvt", "\x1b[7~", {Ext(71)}},
      {"rxvt", "\x1b[8~", {Ext(79)}},
      // The editing block.
      {"xterm", "\x1b[2~", {Ext(82)}},
      {"xterm", "\x1b[3~", {Ext(83)}},
      {"xterm", "\x1b[5~", {Ext(73)}},
      {"xterm", "\x1b[6~", {Ext(81)}},
      // Ctrl-Home and Ctrl-End (and the other Ctrl keys the PC has codes for).
      {"xterm", "\x1b[1;5H", {Ext(119)}},
      {"xterm", "\x1b[1;5F", {Ext(117)}},
      {"rxvt", "\x1b[7^", {Ext(119)}},
      {"rxvt", "\x1b[8^", {Ext(117)}},
      {"xterm", "\x1b[1;5D", {Ext(115)}},
      {"xterm", "\x1b[1;5C", {Ext(116)}},
      {"xterm", "\x1b[5;5~", {Ext(132)}},
      {"xterm", "\x1b[6;5~", {Ext(118)}},
      {"rxvt", "\x1bOd", {Ext(115)}},
      {"rxvt", "\x1bOc", {Ext(116)}},
      {"rxvt", "\x1b[5^", {Ext(132)}},
      // Older encodings of a modified key: the modifier as the only parameter.
      {"xterm (modifyCursorKeys 1)", "\x1b[5H", {Ext(119)}},
      {"xterm (modifyCursorKeys 1)", "\x1b[5F", {Ext(117)}},
      {"xterm (modifyCursorKeys 0)", "\x1bO5H", {Ext(119)}},
      {"xterm (modifyCursorKeys 0)", "\x1bO5F", {Ext(117)}},
      {"xterm (modifyCursorKeys 1)", "\x1b[3A", {Ext(152)}},
      {"vt", "\x1b[1A", {Ext(72)}},
      {"konsole", "\x1bO2P", {Ext(84)}},  // Shift-F1
      {"vte", "\x1bO1;5P", {Ext(94)}},    // Ctrl-F1
      {"vte", "\x1bO1;5H", {Ext(119)}},
      // Shift keeps the plain code; Alt has its own.
      {"xterm", "\x1b[1;2A", {Ext(72)}},
      {"rxvt", "\x1b[a", {Ext(72)}},
      {"rxvt", "\x1b[7$", {Ext(71)}},
      {"xterm", "\x1b[1;3A", {Ext(152)}},
      {"xterm", "\x1b[1;3H", {Ext(151)}},
      // Function keys.
      {"xterm", "\x1bOP", {Ext(59)}},
      {"xterm", "\x1bOQ", {Ext(60)}},
      {"xterm", "\x1bOR", {Ext(61)}},
      {"xterm", "\x1bOS", {Ext(62)}},
      {"xterm", "\x1b[15~", {Ext(63)}},
      {"xterm", "\x1b[17~", {Ext(64)}},
      {"xterm", "\x1b[18~", {Ext(65)}},
      {"xterm", "\x1b[19~", {Ext(66)}},
      {"xterm", "\x1b[20~", {Ext(67)}},
      {"xterm", "\x1b[21~", {Ext(68)}},
      {"xterm", "\x1b[23~", {Ext(133)}},
      {"xterm", "\x1b[24~", {Ext(134)}},
      {"rxvt", "\x1b[11~", {Ext(59)}},
      {"rxvt", "\x1b[12~", {Ext(60)}},
      {"rxvt", "\x1b[13~", {Ext(61)}},
      {"rxvt", "\x1b[14~", {Ext(62)}},
      {"linux", "\x1b[[A", {Ext(59)}},
      {"linux", "\x1b[[B", {Ext(60)}},
      {"linux", "\x1b[[E", {Ext(63)}},
      {"xterm", "\x1b[1;2P", {Ext(84)}},    // Shift-F1
      {"xterm", "\x1b[21;2~", {Ext(93)}},   // Shift-F10
      {"xterm", "\x1b[15;5~", {Ext(98)}},   // Ctrl-F5
      {"xterm", "\x1b[1;3P", {Ext(104)}},   // Alt-F1
      {"xterm", "\x1b[24;5~", {Ext(138)}},  // Ctrl-F12
      // Alt with a letter as an Esc prefix, either case; the letter keys' scan codes.
      {"meta",
       "\x1b"
       "a",
       {Ext(30)}},
      {"meta",
       "\x1b"
       "A",
       {Ext(30)}},
      {"meta", "\x1bq", {Ext(16)}},
      {"meta", "\x1bw", {Ext(17)}},
      {"meta",
       "\x1b"
       "e",
       {Ext(18)}},
      {"meta", "\x1bp", {Ext(25)}},
      {"meta", "\x1bs", {Ext(31)}},
      {"meta", "\x1bl", {Ext(38)}},
      {"meta", "\x1bz", {Ext(44)}},
      {"meta", "\x1bx", {Ext(45)}},
      {"meta", "\x1bm", {Ext(50)}},
      {"meta",
       "\x1b"
       "1",
       {Ext(120)}},
      {"meta",
       "\x1b"
       "0",
       {Ext(129)}},
      {"meta", "\x1b-", {Ext(130)}},
      {"meta", "\x1b=", {Ext(131)}},
      {"meta", "\x1b\x7f", {Ext(14)}},  // Alt-Backspace
      // Ordinary keys: Enter, Backspace, Tab, Ctrl letters, printable characters.
      {"any", "\r", {Ch(13)}},
      {"any", "\n", {Ch(13)}},
      {"any", "\x7f", {Ch(8)}},
      {"any", "\b", {Ch(8)}},
      {"any", "\t", {Ch(9)}},
      {"any", "\x01", {Ch(1)}},
      {"any", std::string(1, '\0'), {Ext(3)}},  // Ctrl-@
      {"any", "aZ 9~", {Ch('a'), Ch('Z'), Ch(' '), Ch('9'), Ch('~')}},
      {"xterm", "\x1b[Z", {Ext(15)}},  // Shift-Tab
      // The keypad in application mode.
      {"xterm app", "\x1bOM", {Ch(13)}},
      {"xterm app", "\x1bOq", {Ch('1')}},
      {"xterm app", "\x1bOk", {Ch('+')}},
      // Typed UTF-8 characters become their code page 437 codes.
      {"utf-8", "\xc3\xa4", {Ch(0x84)}},            // ä
      {"xterm 8-bit meta", "\xc3\xa1", {Ext(30)}},  // á: Alt-a without metaSendsEscape
      {"xterm 8-bit meta", "\xc3\x81", {Ext(30)}},  // Á: Alt-A
      {"utf-8", "\xc3\x9f", {Ch(0xE1)}},            // ß
      {"utf-8", "\xe2\x94\x8c", {Ch(0xDA)}},        // ┌
      {"utf-8", "\xe2\x82\xac", {}},                // € has no code
      {"utf-8", "\xc3", {}},                        // cut short
      {"utf-8",
       "\xc3"
       "a",
       {Ch('a')}},  // broken: the next byte still counts
      {"utf-8",
       "\xff"
       "b",
       {Ch('b')}},
      // Several keys at once, as a fast typist or a paste gives them.
      {"xterm", "\x1b[A\x1b[B\r", {Ext(72), Ext(80), Ch(13)}},
      {"xterm", "x\x1b[1;5Hy", {Ch('x'), Ext(119), Ch('y')}},
      {"xterm", "\x1b\x1b[A", {Ch(27), Ext(72)}},  // Esc, then Up
      {"xterm", "\x1b\x1b", {Ch(27), Ch(27)}},
      {"xterm", "\x1b\r", {Ext(28)}},  // Alt-Enter
      {"xterm", "\x1b\x01", {Ch(27), Ch(1)}},
      // Sequences with no PC key are dropped; what follows still counts.
      {"xterm", "\x1b[Ia", {Ch('a')}},  // focus in
      {"xterm", "\x1b[99~b", {Ch('b')}},
      {"xterm", "\x1b[E", {}},           // keypad 5
      {"xterm", "\x1b[1\x01", {Ch(1)}},  // broken off by a control character
      // A lone Esc, and Esc prefixes whose sequence never came.
      {"any", "\x1b", {Ch(27)}},
      {"meta", "\x1b[", {Ext(26)}},  // Alt-[
      {"meta", "\x1bO", {Ext(24)}},  // Alt-O
      {"xterm", "\x1b[1;", {}},
  };
  return cases;
}

TEST(KeyDecoder, TerminalSequencesGiveThePcKeys) {
  for (const auto& c : Cases()) {
    EXPECT_EQ(Show(DecodeKeys(c.bytes)), Show(c.keys)) << c.terminal << " " << Hex(c.bytes);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirRest) {
  for (const auto& c : Cases()) {
    if (c.keys.empty() || c.bytes.size() < 2) continue;
    KeyDecoder decoder;
    std::vector<PcKey> keys;
    for (char byte : c.bytes) {  // one byte per read, never timing out
      decoder.Push(static_cast<uint8_t>(byte));
      while (auto key = decoder.Next(false)) keys.push_back(*key);
    }
    while (auto key = decoder.Next(true)) keys.push_back(*key);
    EXPECT_EQ(Show(keys), Show(c.keys)) << c.terminal << " " << Hex(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsOnlyUntilTheEscapeDelay) {
  KeyDecoder decoder;
  decoder.Push(0x1B);
  EXPECT_FALSE(decoder.Next(false).has_value());  // may be the start of an arrow
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Next(true), Ch(27));  // nothing more came
  EXPECT_FALSE(decoder.Pending());
  EXPECT_FALSE(decoder.Next(true).has_value());
}

TEST(KeyDecoder, EscFollowedInTimeByABracketIsAnArrowNotEsc) {
  KeyDecoder decoder;
  decoder.Push(0x1B);
  EXPECT_FALSE(decoder.Next(false).has_value());
  decoder.Push('[');
  EXPECT_FALSE(decoder.Next(false).has_value());
  decoder.Push('A');
  EXPECT_EQ(decoder.Next(false), Ext(72));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, OrdinaryKeysNeedNoWait) {
  KeyDecoder decoder;
  decoder.Push("ab");
  EXPECT_EQ(decoder.Next(false), Ch('a'));
  EXPECT_EQ(decoder.Next(false), Ch('b'));
  EXPECT_FALSE(decoder.Next(false).has_value());
}

TEST(KeyDecoder, EndlessSequencesAreCutOffNotAwaitedForever) {
  KeyDecoder decoder;
  decoder.Push("\x1b[" + std::string(100, '1') + "x");
  std::vector<PcKey> keys;
  while (auto key = decoder.Next(false)) keys.push_back(*key);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), Ch('x'));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreCodesThemselves) {
  EXPECT_EQ(Show(DecodeKeys("\x84\xe1", false)), Show({Ch(0x84), Ch(0xE1)}));
}

}  // namespace
