#pragma once

#include "outside/Kvl_Database/CDatabaseServer_Base.h"

// The event-log pipe server: stores the adds of CDatabaseClient_Event in "EventLog.db" of the
// log folder, and closes with each update the open row of the same start time, type, source,
// input and set number (an update without such a row is stored as a closed row of its own).
// Started with CPipeServer::m_F_n_Start.
class CDatabaseServer_Event : public CDatabaseServer_Base
{
public:
    CDatabaseServer_Event(const QString &vl_sPipeName, const QString &vl_sFolder);
    ~CDatabaseServer_Event() override;

protected:
    bool m_F_b_Prepare(CSqliteDb &vl_db) override;
    void m_S_Unprepare() override;
    int m_F_n_Store(const QxLogWire::Record &vl_rec) override;

private:
    int m_F_n_Insert(const QxLogWire::stDef_EventRec &vl_rec);

    CSqliteDb *vm_pDb = nullptr;
    CSqliteStmt vm_stmtInsert;
    CSqliteStmt vm_stmtClose;
};
