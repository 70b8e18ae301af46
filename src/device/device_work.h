#pragma once
// What the Program menu's commands work on: the screen, the adapter, the buffer and the
// range, the settings they read and their menu records. The shell hands it out.

#include "adapter/adapter.h"
#include "console/text_console.h"
#include "menus/menu_table.h"
#include "records/data_buffer.h"
#include "records/device_range.h"
#include "records/setup_choices.h"

namespace r5x {

struct DeviceWork {
  TextConsole& con;
  Adapter& adapter;
  DataBuffer& buffer;
  DeviceRange& range;
  const SetupChoices& setup;
  Menus& menus;
};

}  // namespace r5x
