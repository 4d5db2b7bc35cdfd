#pragma once

// The monitors page of the set-up sheet: one tab per monitor with its resolution, adapter,
// colour depth, refresh rate and primary flag, and per monitor whether the console starts
// the playback program and the alarm report on it ("/root/Display").

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class CEnvObj;
class CListCtrlEx;
class CSetupPage_Sheet;
class CXmlObj;
class QComboBox;
class QGroupBox;
class QLabel;
class QTabBar;

class CSetupPage_MultiMonitor : public QWidget
{
    Q_OBJECT
public:
    struct stDef_MonitorInfo
    {
        int index = 0;
        QRect rect;
        bool playback = false;
        bool alarmReport = false;
    };
    struct stDef_Screen
    {
        QRect rect;
        bool primary = false;
        QString sAdapter; // what the window system calls the monitor and its output
        int nBits = 0;    // colour depth
        int nHz = 0;      // refresh rate, rounded
    };

    // The monitors of the desktop in order; the default asks the window system.
    static std::function<std::vector<stDef_Screen>()> vs_fnScreens;

    CSetupPage_MultiMonitor(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_MultiMonitor() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_ReloadLanguage();
    bool m_F_b_SaveSetting();
    void m_S_ShowMonitorInfo();
    void m_S_OnListClick();

    int m_F_n_MonitorCount() const { return int(vm_listMonitors.size()); }
    const QList<stDef_MonitorInfo *> &m_F_v_Monitors() const { return vm_listMonitors; }
    QTabBar *m_F_p_Tabs() const { return vm_pTabs; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    // Playback, e-map (hidden) and alarm report.
    QComboBox *m_F_p_Combo(int vl_nIndex) const { return vm_pCb[vl_nIndex]; }
    QLabel *m_F_p_Value(int vl_nIndex) const { return vm_pVal[vl_nIndex]; } // resolution, display, primary, bits, Hz

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    stDef_MonitorInfo *m_F_p_Selected() const;

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    QList<stDef_MonitorInfo *> vm_listMonitors;
    CListCtrlEx *vm_pList = nullptr;
    QTabBar *vm_pTabs = nullptr;
    QComboBox *vm_pCb[3] = {};
    QLabel *vm_pVal[5] = {};
    QLabel *vm_pLbl[3] = {};
    QGroupBox *vm_pGrp[3] = {};
};
