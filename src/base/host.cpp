/*
 * Keeps the installed operation and dialog hosts in two globals; OperationHost and DialogHost
 * return the installed one or, while none is set, a single TSyncHost made on first use.
 */
#include "base/host.h"

#include "base/synchost.h"

namespace {
TOperationHost* g_operationHost = nullptr;
TDialogHost* g_dialogHost = nullptr;

TSyncHost& FallbackHost() {
  static TSyncHost host;
  return host;
}
}  // namespace

TOperationHost& OperationHost() { return g_operationHost ? *g_operationHost : FallbackHost(); }
void SetOperationHost(TOperationHost* host) { g_operationHost = host; }
TDialogHost& DialogHost() { return g_dialogHost ? *g_dialogHost : FallbackHost(); }
void SetDialogHost(TDialogHost* host) { g_dialogHost = host; }

TOperationHost* InstalledOperationHost() { return g_operationHost; }
TDialogHost* InstalledDialogHost() { return g_dialogHost; }
