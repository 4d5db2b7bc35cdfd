#pragma once

#include "outside/Kvl_Database/CDatabaseClient_Base.h"
#include "outside/Kvl_Database/stDef_DatabaseIdx_System.h"

#include <QString>

// Writes system-log records to the log service through the system-log pipe.
class CDatabaseClient_System : public CDatabaseClient_Base
{
public:
    explicit CDatabaseClient_System(const QString &vl_sPipeName);

    // One record; not 0 when the service took it on its way (see CDatabaseClient_Base).
    // Safe from any thread; never blocks for long.
    int m_F_n_AddRecord(const stDef_DatabaseIdx_System &vl_stIdx, const QString &vl_sText);
};
