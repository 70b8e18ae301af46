#pragma once
// The one state object of a run: every shared record, the adapter, and the platform
// services. Each subsystem gets only its own view of it (DeviceWork, FileWork,
// EditorWork, SetupWork), which App converts to where a handler is called. Each test
// builds a fresh one.

#include <cstdint>

#include "adapter/adapter.h"
#include "console/text_console.h"
#include "device/device_work.h"
#include "editor/editor_work.h"
#include "files/file_work.h"
#include "host/delay.h"
#include "menus/menu_table.h"
#include "port/port_io.h"
#include "records/data_buffer.h"
#include "records/device_range.h"
#include "records/setup_choices.h"
#include "setup/setup_work.h"

namespace r5x {

class CommandInterpreter;

struct ShellState {
  int16_t barItem = 1;
  int16_t barStep = 0;
  uint8_t startAttribute = 0x07;
  CursorShape startCursorShape{};
};

struct App {
  App(TextConsole& console, PortIo& port, Delay& delay)
      : con(console), adapter(port, delay, setup) {
    buffer.fill(0xFF);  // an erased image until something is loaded
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Platform services.
  TextConsole& con;
  CommandInterpreter* interpreter = nullptr;  // the user's shell; none in most tests
  BiosPrinterPorts bios{};

  // Shared state. The adapter reads the program delay and DeviceTop from `setup`.
  DataBuffer buffer{};
  DeviceRange range{};
  SetupChoices setup{};
  Adapter adapter;
  ShellState shell{};
  Menus menus = StartMenus();
  int32_t editorStart = 0;
  CursorShape cursorShape{};
  bool loadErrorFlag = false;

  // The subsystems' views.
  operator DeviceWork() { return {con, adapter, buffer, range, setup, menus}; }
  operator FileWork() {
    return {con, buffer, setup, editorStart, loadErrorFlag, interpreter, menus};
  }
  operator EditorWork() {
    return {con, buffer, editorStart, setup.deviceTop, cursorShape, shell.startCursorShape};
  }
  operator SetupWork() { return {con, setup, range, adapter, bios, menus}; }
};

}  // namespace r5x
