#include "screen/file_errors.h"

#include <array>

namespace r5x {

namespace {
constexpr std::array<FileErrorText, 30> FileErrorTexts{{
    {1, " Invalid Function Number"},
    {2, " File Not Found"},
    {3, " Path Not Found"},
    {4, " Too Many Open Files"},
    {5, " File Access Denied"},
    {6, " Invalid File Handle"},
    {12, " Invalid Acces Code"},
    {15, " Invalid Drive Number"},
    {16, " Cannot Remove Current Directory"},
    {17, " Cannot Rename Across Drive"},
    {100, " Disk Read Error"},
    {101, " Disk Write Error"},
    {102, " File Not Assigned"},
    {103, " File Not Open"},
    {104, " File Not Open For Input"},
    {105, " File Not Open For Output"},
    {106, " Invalid Numeric Format"},
    {150, " Disk Is Write Protected"},
    {151, " Unknow Unit"},
    {152, " Drive Not Read"},
    {153, " Unknow Command"},
    {154, " CRC Error"},
    {155, " Bad Drive Request Structure Length"},
    {156, " Disk Seek Error"},
    {157, " Unknow Media Type"},
    {158, " Sector Not Found"},
    {159, " Printer Out Of Paper"},
    {160, " Device Write Fault"},
    {161, " Device Read Fault"},
    {162, " Hardware Failure"},
}};
}  // namespace

std::string_view FileErrorMessage(uint16_t code) {
  for (const auto& entry : FileErrorTexts)
    if (entry.code == code) return entry.text;
  return {};
}

void ShowFileError(TextConsole& con, uint16_t code) {
  const std::string_view text = FileErrorMessage(code);
  if (text.empty()) return;
  con.Write(text);
  con.LineBreak();
}

}  // namespace r5x
