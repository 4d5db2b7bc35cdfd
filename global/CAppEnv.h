#pragma once

#ifndef QX_BROWSER_BUILD

#include "CEnvObj.h"

// Holder of the process-wide environment, made when the library loads.
class CAppEnv
{
public:
    static CEnvObj vs_objEnv;
};

#endif
