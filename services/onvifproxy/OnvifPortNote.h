#pragma once

// The note a proxy that cannot use its port leaves in the runtime folder (its port and the
// error number), removed when it listens again. The watchdog does not start the proxy again
// while it stands and the configuration is unchanged.
inline constexpr const char *g_szOnvifPortNote = "Kiv_OnvifService.portfail";
