#pragma once

#include "global/env/CEnvObj.h"

// Holder of the process-wide environment, made when the library loads.
class CAppEnv
{
public:
    static CEnvObj vs_objEnv;
};
