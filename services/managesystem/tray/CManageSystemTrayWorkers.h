#pragma once

#include "services/managesystem/CManageSystemWorkerSet.h"

#include <memory>

class CTrayMenuUi;

// The running program's workers with a display: the worker set plus the tray icon (or its
// stand-in window) that shows the dialog's tray menu and hands its commands to the dialog.
class CManageSystemTrayWorkers : public CManageSystemWorkerSet
{
public:
    CManageSystemTrayWorkers();
    ~CManageSystemTrayWorkers() override;

    void m_S_SetTrayOwner(CManageSystemServiceDlg *pl_pDlg) override;
    void m_S_AddTrayIcon() override;
    void m_S_RemoveTrayIcon() override;
    void m_S_LoadTrayPictures() override;
    void m_S_StopDiscover() override;
    void m_S_StopAll() override;

private:
    CManageSystemServiceDlg *vm_pDlg = nullptr;
    std::unique_ptr<CTrayMenuUi> vm_pUi;
};
