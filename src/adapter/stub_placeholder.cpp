// Placeholder until the adapter driver lands; remove it then.
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"

void SetAdapterBase(App& app, uint16_t base) {
  app.adapter.ports = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
}
void ResetAdapter(App&) {}
void ShutdownAdapter(App&) {}
void SafeStopAdapter(App&) {}
