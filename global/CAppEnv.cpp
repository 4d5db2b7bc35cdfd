/*
 * Defines the one shared environment object, outside browser builds only.
 */
#ifndef QX_BROWSER_BUILD

#include "CAppEnv.h"

CEnvObj CAppEnv::vs_objEnv;

#endif
