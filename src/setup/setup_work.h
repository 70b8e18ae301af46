#pragma once
// What the Setup menu works on. The shell hands it out.

#include "adapter/adapter.h"
#include "console/text_console.h"
#include "menus/menu_table.h"
#include "port/port_io.h"
#include "records/device_range.h"
#include "records/setup_choices.h"

namespace r5x {

struct SetupWork {
  TextConsole& con;
  SetupChoices& setup;
  DeviceRange& range;  // a device change resets it to the whole chip
  Adapter& adapter;    // a port change resets it; a chip or delay change is handed to it
  const BiosPrinterPorts& bios;
  Menus& menus;
};

}  // namespace r5x
