#pragma once
// The one state object of a run: every shared record, and the platform services the
// subsystems reach through it. Each test builds a fresh one.

#include <array>
#include <cstdint>
#include <string>

#include "adapter/adapter_state.h"
#include "device/device_range.h"
#include "platform/delay.h"
#include "platform/port_io.h"
#include "platform/text_console.h"
#include "setup/setup_choices.h"
#include "shell/menu_table.h"

using DataBuffer = std::array<uint8_t, 8192>;
constexpr int kBufferTop = 0x1FFF;

class CommandInterpreter;

struct ShellState {
  int16_t barItem = 1;
  int16_t barStep = 0;
  uint8_t startAttribute = 0x07;
  CursorShape startCursorShape{};
};

struct App {
  App(TextConsole& console, PortIo& port, Delay& delay) : con(console), port(port), delay(delay) {
    buffer.fill(0xFF);  // an erased image until something is loaded
  }

  // Platform services.
  TextConsole& con;
  PortIo& port;
  Delay& delay;
  CommandInterpreter* interpreter = nullptr;  // the user's shell; none in most tests
  BiosPrinterPorts bios{};

  // Shared state.
  DataBuffer buffer{};
  DeviceRange range{};
  SetupChoices setup{};
  AdapterState adapter{};
  ShellState shell{};
  Menus menus = StartMenus();
  int32_t editorStart = 0;
  CursorShape cursorShape{};
  bool loadErrorFlag = false;
};
