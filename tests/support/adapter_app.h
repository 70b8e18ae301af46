#pragma once
// An App on fakes for driver tests: a console front end (the headless one unless a test
// brings its own), a recording FakePort at base 0 and a FakeDelay that logs its waits
// into the port's log and fake time.

#include "adapter/signals.h"
#include "platform/headless_console.h"
#include "platform/text_console.h"
#include "shell/app.h"
#include "support/fake_port.h"

template <class Device = HeadlessConsole>
struct BasicAdapterApp {
  Device device;
  TextConsole con{device};
  FakePort port;
  FakeDelay delay{&port};
  App app{con, port, delay};

  BasicAdapterApp() { con.Start(); }

  // The adapter in its idle state after a reset, with the logs emptied.
  void Idle() {
    ResetAdapter(app);
    port.ClearLog();
    delay.Clear();
  }
};

using AdapterApp = BasicAdapterApp<>;
