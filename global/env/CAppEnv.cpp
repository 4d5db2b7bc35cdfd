/*
 * Defines the one static environment object, constructed during static initialisation.
 */
#include "global/env/CAppEnv.h"

CEnvObj CAppEnv::vs_objEnv;
