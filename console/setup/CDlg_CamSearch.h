#pragma once

// The camera search: the LAN searches of all camera drivers for 8 s, the cameras that
// answer in a list with check boxes, and on OK a device node for every ticked camera in the
// lowest free numbers of the sheet's document (the page then adds them).

#include "setupcore/CSetupDevice.h"
#include "global/device/CDevice_Base.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDevice;
class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CSetupPage_Camera;
class CXmlObj;
struct stDef_SearchCamInfo;

class CDlg_CamSearch : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nSearchSeconds = 8;
    static constexpr int vs_nButtonDelayMs = 10000;
    static constexpr int vs_nIdOK = 1073;
    static constexpr int vs_nIdCancel = 1074;

    // Makes the driver of a device type for the search; tests replace it.
    static std::function<CDevice *(int)> vs_fnCreateDriver;

    CDlg_CamSearch(CSetupPage_Camera *pl_pPage, CXmlObj *pl_pDoc, CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr,
                   int vl_nButtonDelayMs = vs_nButtonDelayMs);
    ~CDlg_CamSearch() override;

    // A driver's result, on the driver's thread: queued to the dialog under its lock.
    static int s_S_SearchCallback(int vl_nDevType, void *pl_pUser, stDef_SearchCamInfo *pl_pInfo);

    void m_S_OnOK();
    bool m_F_b_SearchEnded() const { return vm_pShared->bEnded.load(); }
    const bool (&m_F_p_Added() const)[CSetupDevice::vs_nDevices] { return vm_bAdded; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    CPngBtn *m_F_p_OK() const { return vm_pBtnOK; }
    CPngBtn *m_F_p_Cancel() const { return vm_pBtnCancel; }
    // The search request drivers are given (its user data for the callback).
    nsBase::stDef_SearchInfo *m_F_p_SearchInfo() { return &vm_stInfo; }

protected:
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    void closeEvent(QCloseEvent *pl_pEvent) override;

private:
    // What the driver threads reach: the dialog while it lives, under the lock.
    struct stDef_Shared
    {
        std::mutex cs;
        CDlg_CamSearch *pDlg = nullptr;
        std::atomic<bool> bEnded{false};
    };
    void m_S_AddRow(int vl_nType, const QString &vl_sIP, const QString &vl_sName, const QString &vl_sModel,
                    const QString &vl_sMac, int vl_nHttpPort);
    QString m_F_s_Text(const char *pl_szKey) const;

    CSetupPage_Camera *vm_pPage = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    std::shared_ptr<stDef_Shared> vm_pShared;
    nsBase::stDef_SearchInfo vm_stInfo;
    std::vector<CDevice *> vm_vDrivers;
    CListCtrlEx *vm_pList = nullptr;
    CPngBtn *vm_pBtnOK = nullptr;
    CPngBtn *vm_pBtnCancel = nullptr;
    bool vm_bAdded[CSetupDevice::vs_nDevices] = {};
};
