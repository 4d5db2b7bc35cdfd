/*
 * Searches the network through the camera drivers and lets the user tick the cameras to add. The
 * constructor builds the list and then starts one search per driver. Results arrive through
 * s_S_SearchCallback, which checks them under the lock of the shared state and queues m_S_AddRow
 * to the dialog's thread. m_S_OnOK turns the ticked rows into device entries of the document and
 * marks their numbers in vm_bAdded. The destructor first takes the dialog out of the shared state
 * and then releases the drivers.
 */
#include "console/setup/CDlg_CamSearch.h"

#include "console/setup/CSetupPage_Camera.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

// The type number comes from the constructor's loop, 0 to 3. A null driver leaves that type out of
// the search, and an emptied function starts no search at all.
std::function<CDevice *(int)> CDlg_CamSearch::vs_fnCreateDriver = [](int vl_nType) {
    return CDevice::s_F_p_CreateNew(vl_nType);
};

namespace CamSearchText
{
    // Text key and width of each column. Column 0 holds the check box and is inserted on its own,
    // so its pair stays blank and the loop starts at 1.
    const char *const kColumns[7][2] = {{"", ""},           {"Vendor", "90"},     {"ModelName", "120"},
                                        {"CameraName", "120"}, {"IPAddress", "100"}, {"MACAddress", "120"},
                                        {"HTTPPort", "60"}};
}

using namespace CamSearchText;

CDlg_CamSearch::CDlg_CamSearch(CSetupPage_Camera *pl_pPage, CXmlObj *pl_pDoc, CEnvObj *pl_pEnv, QWidget *pl_pParent,
                               int vl_nButtonDelayMs)
    : QDialog(pl_pParent), vm_pPage(pl_pPage), vm_pDoc(pl_pDoc), vm_pEnv(pl_pEnv),
      vm_pShared(std::make_shared<stDef_Shared>())
{
    vm_pShared->pDlg = this;
    setWindowTitle(m_F_s_Text("Search"));
    vm_pList = new CListCtrlEx(this);
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    vm_pList->InsertColumn(0, QString(), 0, 30);
    for (int c = 1; c < 7; ++c)
        vm_pList->InsertColumn(c, m_F_s_Text(kColumns[c][0]), 0, QByteArray(kColumns[c][1]).toInt());

    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    vm_pBtnOK = new CPngBtn(this);
    vm_pBtnOK->setProperty("ctrlId", vs_nIdOK);
    vm_pBtnOK->m_S_SetPng(skin + QStringLiteral("OK_16.png"), QString(), QString(), QString());
    vm_pBtnOK->setText(m_F_s_Text("OK"));
    vm_pBtnCancel = new CPngBtn(this);
    vm_pBtnCancel->setProperty("ctrlId", vs_nIdCancel);
    vm_pBtnCancel->m_S_SetPng(skin + QStringLiteral("Cancel_16.png"), QString(), QString(), QString());
    vm_pBtnCancel->setText(m_F_s_Text("Cancel"));
    for (CPngBtn *b : {vm_pBtnOK, vm_pBtnCancel})
    {
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_CamSearch::m_S_OnOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(vm_pBtnOK);
    buttons->addWidget(vm_pBtnCancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(vm_pList, 1);
    top->addLayout(buttons);
    resize(700, 400);

    // Drivers get the shared block as user data, not the dialog, so a late result finds a null
    // pDlg under the lock. The block outlives the destructor's body, where the drivers are
    // released.
    vm_stInfo.pUser = vm_pShared.get();
    vm_stInfo.nSearchTime = vs_nSearchSeconds;
    vm_stInfo.pCallback = &CDlg_CamSearch::s_S_SearchCallback;
    for (int t = 0; t < 4; ++t)
    {
        CDevice *dev = vs_fnCreateDriver ? vs_fnCreateDriver(t) : nullptr;
        if (!dev)
            continue;
        vm_vDrivers.push_back(dev);
        dev->m_F_b_StartSearchDev(&vm_stInfo);
    }
    // The buttons wait until the searches had their time.
    QTimer::singleShot(vl_nButtonDelayMs, this, [this] {
        // The dialog is the timer's context, so nothing fires once it is gone. The default delay
        // of 10 s leaves 2 s beyond the 8 s search.
        vm_pBtnOK->setEnabled(true);
        vm_pBtnCancel->setEnabled(true);
    });
}

CDlg_CamSearch::~CDlg_CamSearch()
{
    {
        // Taking the lock waits for a callback that is using the dialog right now. It is let go
        // before the drivers are released, because a driver that waits for its thread there would
        // hang on a callback wanting the same lock.
        std::lock_guard lock(vm_pShared->cs);
        vm_pShared->pDlg = nullptr;
    }
    // Releasing a driver ends its search.
    for (CDevice *&dev : vm_vDrivers)
        CDevice::s_S_DeleteSelf(&dev);
}

QString CDlg_CamSearch::m_F_s_Text(const char *pl_szKey) const
{
    QString s;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString());
    return s;
}

// Handles one report from a driver. A report without an address means the end of a search and sets
// bEnded, so the first driver to finish is enough. A type outside 0 to 3 is dropped because
// m_S_AddRow uses it as an index into the vendor names.
int CDlg_CamSearch::s_S_SearchCallback(int vl_nDevType, void *pl_pUser, stDef_SearchCamInfo *pl_pInfo)
{
    auto *shared = static_cast<stDef_Shared *>(pl_pUser);
    if (!shared || !pl_pInfo)
        return 0;
    std::lock_guard lock(shared->cs);
    CDlg_CamSearch *dlg = shared->pDlg;
    if (!dlg)
        return 0;
    if (pl_pInfo->sIP.isEmpty())
    {
        shared->bEnded = true;
        return 0;
    }
    if (vl_nDevType < 0 || vl_nDevType > 3)
        return 0;
    QString ip = pl_pInfo->sIP, name = pl_pInfo->sCamName, model = pl_pInfo->sModelName, mac = pl_pInfo->sMac;
    // Only an address literal reaches the list, a node or an address bar.
    if (!CSetupDevice::s_F_b_CleanFound(ip, name, model, mac))
        return 0;
    const int port = pl_pInfo->nHttpPort;
    // Widgets may be touched only on the dialog's thread, so the row is added by a queued call
    // that carries copies of the values. Qt drops calls still queued for a destroyed object.
    QMetaObject::invokeMethod(
        dlg, [dlg, vl_nDevType, ip, name, model, mac, port] { dlg->m_S_AddRow(vl_nDevType, ip, name, model, mac, port); },
        Qt::QueuedConnection);
    return 0;
}

// A second answer with the same address and vendor is dropped, and the first row stays. The
// comparison uses upper case, the form the list stores. New rows go in at the top.
void CDlg_CamSearch::m_S_AddRow(int vl_nType, const QString &vl_sIP, const QString &vl_sName, const QString &vl_sModel,
                                const QString &vl_sMac, int vl_nHttpPort)
{
    const QString vendor = QString::fromLatin1(CSetupPage_Camera::vs_szVendor[vl_nType]);
    const QString ip = vl_sIP.toUpper();
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetItemText(i, 4) == ip && vm_pList->GetItemText(i, 1) == vendor)
            return;
    vm_pList->InsertItem(0, QString());
    vm_pList->SetItemData(0, uint64_t(vl_nType));
    vm_pList->SetItemText(0, 1, vendor);
    vm_pList->SetItemText(0, 2, vl_sModel);
    vm_pList->SetItemText(0, 3, vl_sName);
    vm_pList->SetItemText(0, 4, ip);
    vm_pList->SetItemText(0, 5, vl_sMac);
    vm_pList->SetItemText(0, 6, QString::number(vl_nHttpPort));
}

// Counts before it writes: with more ticks than free numbers nothing is stored and the dialog
// stays open. With numbers 0 and 2 taken, two ticked rows get 1 and 3, from the top of the list
// down.
void CDlg_CamSearch::m_S_OnOK()
{
    bool used[CSetupDevice::vs_nDevices];
    std::copy(std::begin(vm_pPage->m_F_p_SlotUsed()), std::end(vm_pPage->m_F_p_SlotUsed()), used);
    int free = 0, ticked = 0;
    for (bool u : used)
        free += u ? 0 : 1;
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        ticked += vm_pList->GetCheck(i, 0) ? 1 : 0;
    if (ticked > free)
    {
        QMessageBox box(QMessageBox::NoIcon, m_F_s_Text("Error"), m_F_s_Text("CameraLimit_Error"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
    {
        if (!vm_pList->GetCheck(i, 0))
            continue;
        const int l = CSetupDevice::s_F_n_LowestFree(used);
        if (l < 0)
            break;
        const QString e = CSetupDevice::s_F_s_Entry(l);
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("DevType"), long(vm_pList->GetItemData(i)));
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Model"), vm_pList->GetItemText(i, 2));
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("Name"), vm_pList->GetItemText(i, 3));
        vm_pDoc->m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), vm_pList->GetItemText(i, 3));
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("IP"), vm_pList->GetItemText(i, 4));
        vm_pDoc->m_F_b_SetValue(e, QStringLiteral("HttpPort"), vm_pList->GetItemText(i, 6));
        // Marking the local copy makes the next round skip this number.
        used[l] = true;
        vm_bAdded[l] = true;
    }
    accept();
}

void CDlg_CamSearch::keyPressEvent(QKeyEvent *pl_pEvent)
{
    // Neither Esc nor Enter ends the dialog.
    const int k = pl_pEvent->key();
    // QDialog would reject on Esc, which would go round both the button delay and the check in
    // closeEvent.
    if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter)
    {
        pl_pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pl_pEvent);
}

void CDlg_CamSearch::closeEvent(QCloseEvent *pl_pEvent)
{
    // The close box works once a search has reported its end.
    if (!vm_pShared->bEnded.load())
    {
        pl_pEvent->ignore();
        return;
    }
    pl_pEvent->accept();
    reject();
}
