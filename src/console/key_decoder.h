#pragma once
// Turns the bytes a terminal sends for keys into the keys of a PC keyboard: an ordinary
// character, or 0 with a PC scan code for the extended keys (arrows, Home, End, PgUp,
// PgDn, Ins, Del, F1 to F12, Alt with a letter, digit or sign, Ctrl with Home, End and
// the arrows). Knows the sequences of xterm and its kin, rxvt and the Linux console; Alt
// comes as an Esc prefix. Typed UTF-8 characters become their code page 437 codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace r5x {

struct PcKey {
  uint8_t ch = 0;    // the character; 0 for an extended key
  uint8_t scan = 0;  // the PC scan code of an extended key
  bool operator==(const PcKey&) const = default;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  void Push(uint8_t byte) { bytes_.push_back(static_cast<char>(byte)); }
  void Push(std::string_view bytes) { bytes_.append(bytes); }

  // The next whole key in the bytes pushed so far; unknown sequences are dropped. Bytes
  // that may begin a longer sequence wait for more, unless `timedOut` says none came
  // within the escape delay: then a lone Esc is Esc, Esc and a character is Alt with it.
  std::optional<PcKey> Next(bool timedOut);
  // True while bytes wait for the rest of their sequence.
  bool Pending() const { return !bytes_.empty(); }

 private:
  std::string bytes_;
  bool utf8_;
};

// Every key in the bytes, taken as if no more would come.
std::vector<PcKey> DecodeKeys(std::string_view bytes, bool utf8 = true);

}  // namespace r5x
