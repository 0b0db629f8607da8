#pragma once
// Hooks for the kit's own tests; never installed, so a host cannot reach them.

struct KZRequestTesting {
  // Back to the state of a fresh process: no handshake made, no application, client
  // credentials or login, no orchestrators, no downloads.
  static void resetForTesting();
};
