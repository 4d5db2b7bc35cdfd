#include "console/setup/CSetupPage_MultiMonitor.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/list/CListCtrlEx.h"
#include "setupcore/CSetupHost.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

namespace SetupPageMonitorText
{
    const QString kDisplay = QStringLiteral("/root/Display");
    const char *const kRunKeys[3] = {"RunPlayback", "RunEMap", "RunAlarmReport"};
    QString Node(int vl_nIndex) { return QStringLiteral("/root/Display/Display%1").arg(vl_nIndex); }
}

using namespace SetupPageMonitorText;

std::function<std::vector<CSetupPage_MultiMonitor::stDef_Screen>()> CSetupPage_MultiMonitor::vs_fnScreens = [] {
    std::vector<stDef_Screen> out;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *s : QGuiApplication::screens())
    {
        stDef_Screen rec{s->geometry(), s == primary};
        const QString model = (s->manufacturer() + QLatin1Char(' ') + s->model()).trimmed();
        rec.sAdapter = model.isEmpty() ? s->name() : model + QStringLiteral(" (") + s->name() + QLatin1Char(')');
        rec.nBits = s->depth();
        rec.nHz = int(std::lround(s->refreshRate()));
        out.push_back(rec);
    }
    return out;
};

CSetupPage_MultiMonitor::CSetupPage_MultiMonitor(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
}

CSetupPage_MultiMonitor::~CSetupPage_MultiMonitor()
{
    if (vm_pList)
        disconnect(vm_pList, nullptr, this, nullptr);
    if (vm_pTabs)
        disconnect(vm_pTabs, nullptr, this, nullptr);
    qDeleteAll(vm_listMonitors);
}

QString CSetupPage_MultiMonitor::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CSetupPage_MultiMonitor::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
}

void CSetupPage_MultiMonitor::OnInitDialog()
{
    if (vm_bCreated)
        return;
    vm_bCreated = true;

    // The monitors, with their hardware refreshed in the document at every opening.
    const std::vector<stDef_Screen> screens = vs_fnScreens ? vs_fnScreens() : std::vector<stDef_Screen>();
    const std::vector<CSetupHost::stDef_Display> displays = CSetupHost::s_F_v_Displays();
    for (const stDef_Screen &s : screens)
    {
        auto *info = new stDef_MonitorInfo;
        info->index = int(vm_listMonitors.size());
        info->rect = s.rect;
        const QString node = Node(info->index);
        info->playback = vm_pDoc->m_F_n_GetValueInt(node, QStringLiteral("Playback"), 0) != 0;
        info->alarmReport = vm_pDoc->m_F_n_GetValueInt(node, QStringLiteral("AlarmEventReport"), 0) != 0;
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("left"), long(s.rect.left()));
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("top"), long(s.rect.top()));
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("right"), long(s.rect.left() + s.rect.width()));
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("bottom"), long(s.rect.top() + s.rect.height()));
        // What the window system reports of the screen; the adapter list where it says nothing.
        const bool known = size_t(info->index) < displays.size();
        const CSetupHost::stDef_Display *adapter = known ? &displays[size_t(info->index)] : nullptr;
        const QString desc = !s.sAdapter.isEmpty() ? s.sAdapter : adapter ? adapter->sDesc : QString();
        const long bits = s.nBits > 0 ? s.nBits : adapter ? long(adapter->nBits) : 0;
        const long hz = s.nHz > 0 ? s.nHz : adapter ? long(adapter->nHz) : 0;
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("DeviceDisplayInfo"), desc);
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("BitsPerPel"), bits);
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("DisplayFrequency"), hz);
        vm_pDoc->m_F_b_SetValue(node, QStringLiteral("PRIMARY"), long(s.primary ? 1 : 0));
        vm_listMonitors.append(info);
    }

    vm_pTabs = new QTabBar(this);
    connect(vm_pTabs, &QTabBar::currentChanged, this, &CSetupPage_MultiMonitor::m_S_ShowMonitorInfo);
    for (QLabel *&l : vm_pVal)
        l = new QLabel(this);
    for (QLabel *&l : vm_pLbl)
        l = new QLabel(this);
    for (QGroupBox *&g : vm_pGrp)
        g = new QGroupBox(this);
    auto *status = new QVBoxLayout(vm_pGrp[0]);
    for (QLabel *l : vm_pVal)
        status->addWidget(l);

    vm_pList = new CListCtrlEx(this);
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    vm_pList->InsertColumn(0, QStringLiteral("execute"), 0, 100, -1, true);
    vm_pList->InsertColumn(1, QStringLiteral("AP"), 0, 250);
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, &CSetupPage_MultiMonitor::m_S_OnListClick);
    connect(vm_pList, &CListCtrlEx::sig_CellCheck, this, &CSetupPage_MultiMonitor::m_S_OnListClick);
    connect(vm_pList, &CListCtrlEx::sig_CheckAll, this,
            [this](CListCtrlEx *pl_pList, const CListCtrlEx::stDef_AllCheckBoxStatus *pl_pStatus) {
                if (pl_pList != vm_pList || !pl_pStatus)
                    return;
                if (stDef_MonitorInfo *info = m_F_p_Selected())
                    info->playback = info->alarmReport = pl_pStatus->vm_nState > 0;
            });
    auto *run = new QVBoxLayout(vm_pGrp[1]);
    run->addWidget(vm_pList);

    auto *apps = new QGridLayout(vm_pGrp[2]);
    for (int i = 0; i < 3; ++i)
    {
        vm_pCb[i] = new QComboBox(this);
        for (int n = 1; n <= m_F_n_MonitorCount(); ++n)
            vm_pCb[i]->addItem(QString::number(n), n);
        const long stored = vm_pDoc->m_F_n_GetValueInt(kDisplay, QLatin1String(kRunKeys[i]), 1);
        vm_pCb[i]->setCurrentIndex(vm_pCb[i]->findData(int(stored)));
        apps->addWidget(vm_pLbl[i], i, 0);
        apps->addWidget(vm_pCb[i], i, 1);
    }
    vm_pLbl[1]->hide();
    vm_pCb[1]->hide();

    auto *top = new QVBoxLayout(this);
    top->addWidget(vm_pTabs);
    top->addWidget(vm_pGrp[0]);
    top->addWidget(vm_pGrp[1], 1);
    top->addWidget(vm_pGrp[2]);
    m_S_ReloadLanguage();
}

void CSetupPage_MultiMonitor::m_S_ReloadLanguage()
{
    if (!vm_bCreated)
        return;
    vm_pGrp[0]->setTitle(m_F_s_Text("MonitorStatus"));
    vm_pGrp[1]->setTitle(m_F_s_Text("RunAtStart"));
    vm_pGrp[2]->setTitle(m_F_s_Text("ApplicaitonDisplay"));
    vm_pLbl[0]->setText(m_F_s_Text("RunPlaybackOnDisplay"));
    vm_pLbl[1]->setText(m_F_s_Text("RunEMapOnDisplay"));
    vm_pLbl[2]->setText(m_F_s_Text("RunAlarmOnDisplay"));
    vm_pList->m_S_SetColumnText(0, m_F_s_Text("RunAtStart"));
    vm_pList->m_S_SetColumnText(1, m_F_s_Text("Application"));
    {
        const QSignalBlocker block(vm_pTabs);
        while (vm_pTabs->count() > 0)
            vm_pTabs->removeTab(0);
        for (const stDef_MonitorInfo *info : vm_listMonitors)
            vm_pTabs->insertTab(info->index, QStringLiteral("%1 %2").arg(m_F_s_Text("Monitor")).arg(info->index + 1));
    }
    {
        const QSignalBlocker block(vm_pList);
        vm_pList->DeleteAllItems();
        vm_pList->InsertItem(0, QString());
        vm_pList->InsertItem(1, QString());
    }
    m_S_ShowMonitorInfo();
}

CSetupPage_MultiMonitor::stDef_MonitorInfo *CSetupPage_MultiMonitor::m_F_p_Selected() const
{
    const int tab = vm_pTabs ? vm_pTabs->currentIndex() : -1;
    for (stDef_MonitorInfo *info : vm_listMonitors)
        if (info->index == tab)
            return info;
    return nullptr;
}

void CSetupPage_MultiMonitor::m_S_ShowMonitorInfo()
{
    const stDef_MonitorInfo *info = m_F_p_Selected();
    const QSignalBlocker block(vm_pList);
    if (!info)
    {
        // No monitor: nothing to show or choose.
        for (QLabel *l : vm_pVal)
            l->clear();
        vm_pList->setEnabled(false);
        return;
    }
    vm_pList->setEnabled(true);
    const QString node = Node(info->index);
    vm_pVal[0]->setText(QStringLiteral("%1=%2 X %3").arg(m_F_s_Text("Resolution")).arg(info->rect.width()).arg(info->rect.height()));
    vm_pVal[1]->setText(vm_pDoc->m_F_s_GetValue(node, QStringLiteral("DeviceDisplayInfo")));
    vm_pVal[2]->setText(vm_pDoc->m_F_n_GetValueInt(node, QStringLiteral("PRIMARY"), 0) == 1 ? m_F_s_Text("PrimaryMonitor")
                                                                                             : m_F_s_Text("SlaveMonitor"));
    vm_pVal[3]->setText(QStringLiteral("%1 Bit").arg(vm_pDoc->m_F_s_GetValue(node, QStringLiteral("BitsPerPel"))));
    vm_pVal[4]->setText(QStringLiteral("%1 Hz").arg(vm_pDoc->m_F_s_GetValue(node, QStringLiteral("DisplayFrequency"))));
    vm_pList->SetItemText(0, 1, m_F_s_Text("Playback"));
    vm_pList->SetItemText(1, 1, m_F_s_Text("AlarmEventReport"));
    vm_pList->SetCheck(0, 0, info->playback);
    vm_pList->SetCheck(1, 0, info->alarmReport);
}

void CSetupPage_MultiMonitor::m_S_OnListClick()
{
    stDef_MonitorInfo *info = m_F_p_Selected();
    if (!info)
        return;
    // Both rows are read: a check box click need not move the selection.
    info->playback = vm_pList->GetCheck(0, 0);
    info->alarmReport = vm_pList->GetCheck(1, 0);
}

bool CSetupPage_MultiMonitor::m_F_b_SaveSetting()
{
    vm_pDoc->m_F_b_SetValue(kDisplay, QStringLiteral("MonitorCount"), long(m_F_n_MonitorCount()));
    for (const stDef_MonitorInfo *info : vm_listMonitors)
    {
        vm_pDoc->m_F_b_SetValue(Node(info->index), QStringLiteral("Playback"), long(info->playback ? 1 : 0));
        vm_pDoc->m_F_b_SetValue(Node(info->index), QStringLiteral("AlarmEventReport"), long(info->alarmReport ? 1 : 0));
    }
    // A combo without selection keeps the stored number.
    for (int i = 0; i < 3; ++i)
        if (vm_pCb[i]->currentIndex() >= 0)
            vm_pDoc->m_F_b_SetValue(kDisplay, QLatin1String(kRunKeys[i]), long(vm_pCb[i]->currentData().toInt()));
    return true;
}
