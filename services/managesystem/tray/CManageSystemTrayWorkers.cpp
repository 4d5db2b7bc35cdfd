#include "services/managesystem/tray/CManageSystemTrayWorkers.h"

#include "services/managesystem/CManageSystemServiceDlg.h"
#include "services/managesystem/tray/CTrayMenuUi.h"

#include <QCoreApplication>
#include <QThread>

CManageSystemTrayWorkers::CManageSystemTrayWorkers() = default;

CManageSystemTrayWorkers::~CManageSystemTrayWorkers() = default;

void CManageSystemTrayWorkers::m_S_SetTrayOwner(CManageSystemServiceDlg *pl_pDlg)
{
    vm_pDlg = pl_pDlg;
    vm_pUi = std::make_unique<CTrayMenuUi>([this] { return vm_pDlg->m_F_v_TrayMenu(); },
                                           [this](int id) { vm_pDlg->m_S_OnTrayCommand(id); });
}

void CManageSystemTrayWorkers::m_S_AddTrayIcon()
{
    if (!vm_pUi)
        return;
    // The icon's picture is among the tray's pictures, which the dialog loads after the
    // first icon is added.
    if (vm_pUi->m_F_n_Pictures() == 0 && vm_pDlg)
        vm_pUi->m_S_LoadPictures(vm_pDlg->m_F_s_SkinFolder());
    vm_pUi->m_S_Add();
}

void CManageSystemTrayWorkers::m_S_RemoveTrayIcon()
{
    if (!vm_pUi)
        return;
    // The shutdown monitor calls from its own thread: widgets change on theirs (without
    // waiting, since that thread may be waiting for the monitor).
    if (QThread::currentThread() == vm_pUi->thread())
        vm_pUi->m_S_Remove();
    else
        QMetaObject::invokeMethod(vm_pUi.get(), [ui = vm_pUi.get()] { ui->m_S_Remove(); }, Qt::QueuedConnection);
}

void CManageSystemTrayWorkers::m_S_LoadTrayPictures()
{
    if (vm_pUi && vm_pDlg)
        vm_pUi->m_S_LoadPictures(vm_pDlg->m_F_s_SkinFolder());
}

void CManageSystemTrayWorkers::m_S_StopDiscover()
{
    m_S_RemoveTrayIcon();
    CManageSystemWorkerSet::m_S_StopDiscover();
}

void CManageSystemTrayWorkers::m_S_StopAll()
{
    if (vm_pUi)
        vm_pUi->m_S_Remove();
    CManageSystemWorkerSet::m_S_StopAll();
}
