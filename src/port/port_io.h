#pragma once
// One byte in or out at an I/O port address. The printer port's three registers are
// base (data), base + 1 (status) and base + 2 (control).

#include <array>
#include <cstdint>
#include <string>

namespace r5x {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual void Out(uint16_t address, uint8_t value) = 0;
  virtual uint8_t In(uint16_t address) = 0;
};

// The base addresses of LPT1, LPT2 and LPT3 (0 = not installed), with a plain
// description of what each one is (a device node, the simulated board).
struct BiosPrinterPorts {
  std::array<uint16_t, 3> base{};
  std::array<std::string, 3> description{};
};

}  // namespace r5x
