#pragma once
// One printer port's three registers, as a back end (ppdev, the simulated board) sees
// them. Values are the raw register values: the connector inverts control bits 0, 1, 3
// and status bit 7 in hardware.

#include <cstdint>

namespace r5x {

class ParallelPort {
 public:
  virtual ~ParallelPort() = default;
  virtual void WriteData(uint8_t value) = 0;
  virtual void WriteControl(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
};

}  // namespace r5x
