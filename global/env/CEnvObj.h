#pragma once

// The environment object: the recorder's, over the shared blocks, or the browser controls'
// in process memory; the library being built decides.
#ifdef QX_BROWSER_BUILD
#include "global/browser/CEnvObj_Browser.h"
#else
#include "global/env/CEnvObj_QX.h"
#endif
