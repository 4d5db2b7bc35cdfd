/*
 * Carries one live page's control from the first address to a running main window, and passes
 * traffic both ways after that. m_S_Init stores the recorder's host and port and asks the page for
 * the system document; the answers come back through m_F_n_ExecWebScoketCmd, which asks for the
 * second document and then builds the window. Both documents sit in the shared environment object,
 * so they must be loaded before the window starts. From then on page commands go down to the
 * window and its signals go up under the same names. Commands that need the window are dropped
 * while there is none.
 */
#include "browser/live/CQXKiv_LiveCtrl.h"

#include "base/xml/CXmlObj.h"
#include "browser/host/CPlayerCtrlFunc.h"
#include "browser/live/CLiveRelay.h"
#include "browser/live/CMainWnd.h"
#include "browser/live/CWndDivManager_Live.h"
#include "global/env/CEnvObj.h"

#include <QEvent>
#include <QMessageBox>
#include <QPalette>
#include <QWidget>

namespace nsLiveOcx
{
    namespace
    {
        // The control's area: white until the main window covers it, which follows its size.
        class CCtrlArea : public QWidget
        {
        public:
            std::function<void()> fnResized;

        protected:
            void resizeEvent(QResizeEvent *pl_pEvent) override
            {
                QWidget::resizeEvent(pl_pEvent);
                if (fnResized)
                    fnResized();
            }
        };
    }

    // The environment is created and initialised before any window, because each main window is
    // handed a pointer to it.
    CQXKiv_LiveCtrl::CQXKiv_LiveCtrl(IHostServices *pl_pHost) : CHostedControl(pl_pHost), vm_pEnv(std::make_unique<CEnvObj>())
    {
        vm_pEnv->m_F_n_Init();
        auto *area = new CCtrlArea;
        area->setObjectName(QStringLiteral("QXKiv_LiveCtrl"));
        area->setAutoFillBackground(true);
        QPalette pal = area->palette();
        pal.setColor(QPalette::Window, Qt::white);
        area->setPalette(pal);
        // The main window is not in a layout, so this callback is what keeps it as large as the
        // area. Both pointers are tested because the area can be resized before a main window
        // exists.
        area->fnResized = [this] {
            if (vm_pMain && vm_pWidget)
                vm_pMain->setGeometry(0, 0, vm_pWidget->width(), vm_pWidget->height());
        };
        vm_pWidget = area;
    }

    // The order matters: the main window goes first while the area and the environment it uses
    // still exist, then the area with its remaining children. The environment's memory is released
    // here once more because m_S_DestroyMainWnd returns early when there is no window.
    CQXKiv_LiveCtrl::~CQXKiv_LiveCtrl()
    {
        m_S_DestroyMainWnd();
        delete vm_pWidget.data();
        vm_pEnv->m_S_ReleaseMem();
    }

    QWidget *CQXKiv_LiveCtrl::m_F_p_Widget()
    {
        return vm_pWidget;
    }

    // A move is passed on only while the area is visible.
    void CQXKiv_LiveCtrl::m_S_OnMove()
    {
        if (vm_pMain && vm_pMain->m_F_p_Manager() && vm_pWidget && vm_pWidget->isVisible())
            vm_pMain->m_F_p_Manager()->m_S_OnMove();
    }

    void CQXKiv_LiveCtrl::AboutBox()
    {
        QMessageBox::about(vm_pWidget, QString::fromLatin1(vs_szName), QStringLiteral("%1\n1.0").arg(QString::fromLatin1(vs_szName)));
    }

    // Only stores the address and sends the first request; no window is made here. The port is
    // read later by m_S_CreateMainWnd, so a new address takes effect on a window built after this
    // call.
    void CQXKiv_LiveCtrl::m_S_Init(const QString &sURL, int nPort)
    {
        const QString host = CPlayerCtrlFunc::s_F_s_HostFromURL(sURL);
        vm_pEnv->m_S_SetHostName(QString::fromUtf8(CPlayerCtrlFunc::s_F_ba_HostField(host)));
        vm_nPort = CPlayerCtrlFunc::s_F_n_HttpPort(nPort);
        emit Event_WebSocketCmd(QString(), CLiveRelay::emVal_SystemXml);
    }

    // The rectangle is only recorded; the size of the windows follows the area's resize event
    // instead.
    int CQXKiv_LiveCtrl::m_F_n_ChangeSize(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom)
    {
        vm_nPageRect[0] = vl_nLeft;
        vm_nPageRect[1] = vl_nTop;
        vm_nPageRect[2] = vl_nRight;
        vm_nPageRect[3] = vl_nBottom;
        return 1;
    }

    void CQXKiv_LiveCtrl::m_S_ExecuteCmd(const QString &sCmd, int nParam)
    {
        // A null string is dropped, but an empty one that is not null still reaches the window.
        if (vm_pMain && !sCmd.isNull())
            vm_pMain->m_S_ExecuteCmd(sCmd, nParam);
    }

    // Answers 1 whether or not a window was there to take the group.
    int CQXKiv_LiveCtrl::m_F_n_SetGroupDivision(int vl_nGroupID)
    {
        if (vm_pMain && vm_pMain->m_F_p_Manager())
            vm_pMain->m_F_p_Manager()->m_S_SetDisplayModeAndID(-1, 1, vl_nGroupID);
        return 1;
    }

    // Dispatches one answer of the page by its code. The first two codes form a chain, where the
    // answer to the system document triggers the request for the external I/O document, and that
    // answer creates the window. Unknown codes are ignored and the result is 1 in each case.
    int CQXKiv_LiveCtrl::m_F_n_ExecWebScoketCmd(int vl_nCmdType, const QString &vl_sCmdString)
    {
        switch (vl_nCmdType)
        {
        case CLiveRelay::emVal_SystemXml:
            // Text that is not a document leaves it empty: the window runs on defaults.
            if (!vm_pEnv->m_F_p_GetSystemXML()->m_F_b_LoadXML(vl_sCmdString))
                vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
            // Sent even when the text could not be loaded, otherwise the chain would stop here and
            // no window would be made.
            emit Event_WebSocketCmd(QString(), CLiveRelay::emVal_ExternalIOXml);
            break;
        case CLiveRelay::emVal_ExternalIOXml:
            if (!vm_pEnv->m_F_p_GetExternalIOXML()->m_F_b_LoadXML(vl_sCmdString))
                vm_pEnv->m_F_p_GetExternalIOXML()->m_F_b_Close();
            m_S_CreateMainWnd();
            break;
        case CLiveRelay::emVal_AddGroup:
            if (vm_pMain)
                vm_pMain->m_S_AddGroup();
            break;
        case CLiveRelay::emVal_RemoveGroup:
            if (vm_pMain)
                vm_pMain->m_S_RemoveGroup(vl_sCmdString);
            break;
        case CLiveRelay::emVal_ToolList:
            if (vm_pMain)
                vm_pMain->m_S_SaveToolList(vl_sCmdString);
            break;
        case CLiveRelay::emVal_TourList:
        case CLiveRelay::emVal_PresetList:
            // Both lists take the same path and differ only in the combo box they fill; entry 0
            // becomes the selected one.
            if (vm_pMain)
                emit Event_FillCombo(vl_nCmdType == CLiveRelay::emVal_TourList ? QStringLiteral("cmbTour") : QStringLiteral("cmbPresetPoint"),
                                     CLiveRelay::s_F_s_ComboList(vl_sCmdString), 0);
            break;
        case CLiveRelay::emVal_Message:
            QMessageBox::information(vm_pWidget, QString(), vl_sCmdString, QMessageBox::Ok);
            break;
        default: break;
        }
        return 1;
    }

    // Builds, wires and starts a window. It is held by a unique_ptr until the start succeeds, so
    // vm_pMain stays null during m_F_b_InitWnd and page commands arriving meanwhile are dropped.
    void CQXKiv_LiveCtrl::m_S_CreateMainWnd()
    {
        // A second answer replaces the first window.
        m_S_DestroyMainWnd();
        auto main = std::make_unique<CMainWnd>(vm_pEnv.get(), vm_pWidget);
        // Port and login source must be set before m_F_b_InitWnd, which performs the login.
        main->vm_nHttpPort = vm_nPort;
        if (IHostServices *host = m_F_p_Host())
            main->m_S_SetLogin([host](QString &user, QString &password) { return host->m_F_b_GetLogin(user, password); });
        // The signals are connected before the start so that what the window emits while filling
        // its panels already reaches the page.
        connect(main.get(), &CMainWnd::Event_ChangeText, this, &CQXKiv_LiveCtrl::Event_ChangeText);
        connect(main.get(), &CMainWnd::Event_WebSocketCmd, this, &CQXKiv_LiveCtrl::Event_WebSocketCmd);
        connect(main.get(), &CMainWnd::Event_Refresh, this, &CQXKiv_LiveCtrl::Event_Refresh);
        connect(main.get(), &CMainWnd::Event_InitTree, this, &CQXKiv_LiveCtrl::Event_InitTree);
        connect(main.get(), &CMainWnd::Event_DeleteAllChileNode, this, &CQXKiv_LiveCtrl::Event_DeleteAllChileNode);
        connect(main.get(), &CMainWnd::Event_SetPtzButton, this, &CQXKiv_LiveCtrl::Event_SetPtzButton);
        connect(main.get(), &CMainWnd::Event_FillCombo, this, &CQXKiv_LiveCtrl::Event_FillCombo);
        connect(main.get(), &CMainWnd::Event_IsFishEye, this, &CQXKiv_LiveCtrl::Event_IsFishEye);
        connect(main.get(), &CMainWnd::Event_CreateRootNode, this, &CQXKiv_LiveCtrl::Event_CreateRootNode);
        connect(main.get(), &CMainWnd::Event_ChangeNodeText, this, &CQXKiv_LiveCtrl::Event_ChangeNodeText);
        connect(main.get(), &CMainWnd::Event_SetToolPage, this, &CQXKiv_LiveCtrl::Event_SetToolPage);
        connect(main.get(), &CMainWnd::Event_SelectCmbIndex, this, &CQXKiv_LiveCtrl::Event_SelectCmbIndex);
        connect(main.get(), &CMainWnd::Event_CallSettingPage, this, &CQXKiv_LiveCtrl::Event_CallSettingPage);
        if (vm_fnPrepare)
            vm_fnPrepare(main.get());
        if (!main->m_F_b_InitWnd())
            return; // the failed window goes at once
        // Ownership passes from the unique_ptr to the parent area and m_S_DestroyMainWnd; vm_pMain
        // itself only watches the window and turns null when it is deleted.
        vm_pMain = main.release();
        vm_pMain->m_S_ConnectDevices();
    }

    CMainWnd *CQXKiv_LiveCtrl::m_F_p_MainWnd() const { return vm_pMain.data(); }

    void CQXKiv_LiveCtrl::m_S_DestroyMainWnd()
    {
        if (!vm_pMain)
            return;
        delete vm_pMain.data();
        // The next window connects its own devices.
        vm_pEnv->m_S_ReleaseMem();
    }

    // The setting view's stream belongs to the camera setting pages' view.
    void CQXKiv_LiveCtrl::m_S_Init_Setting(int nWidth, int nHeight)
    {
        // The setting view becomes a child of the same area as the main window, and does not need
        // a main window to exist.
        vm_settingView.m_S_Init_Setting(nWidth, nHeight, m_F_p_Widget());
    }

    void CQXKiv_LiveCtrl::m_S_StreamStart_Setting(const QString &sIP, int nHttpPort, int nRtspPort, const QString &sUID,
                                                  const QString &sPWD, int nStreamType, const QString &sProfile, int nVendor)
    {
        vm_settingView.m_S_StreamStart_Setting(sIP, nHttpPort, nRtspPort, sUID, sPWD, nStreamType, sProfile, nVendor);
    }

    void CQXKiv_LiveCtrl::m_S_StreamStop_Setting() { vm_settingView.m_S_StreamStop_Setting(); }
}
