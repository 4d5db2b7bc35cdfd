#pragma once

#include "outside/Kvl_Database/CDatabaseServer_Base.h"

// The system-log pipe server: stores every record of CDatabaseClient_System in "SystemLog.db"
// of the log folder. Started with CPipeServer::m_F_n_Start.
class CDatabaseServer_System : public CDatabaseServer_Base
{
public:
    CDatabaseServer_System(const QString &vl_sPipeName, const QString &vl_sFolder);
    ~CDatabaseServer_System() override;

protected:
    bool m_F_b_Prepare(CSqliteDb &vl_db) override;
    void m_S_Unprepare() override;
    int m_F_n_Store(const QxLogWire::Record &vl_rec) override;

private:
    CSqliteStmt vm_stmtInsert;
};
