/*
 * Offers a choice of camera, one of its numbered outputs and the state that output should take,
 * and stores the choice in the event's action node. m_S_Fill loads the stored values and connects
 * the camera list, so that a new camera rebuilds the output list. The output count comes from the
 * device's shared memory block, reached through the environment, and an absent link in that chain
 * means no outputs. m_S_OnOK reads the three lists back and writes them as a Type 2 action.
 */
#include "console/eventrules/ui/CDlg_EventActionDO.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

namespace DODlgImpl
{
    constexpr int kMaxOutputs = 64;
}

using namespace DODlgImpl;

CDlg_EventActionDO::CDlg_EventActionDO(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionDO"), 200, 110)
{
    const QFont f = font();
    vm_pGroup = new QGroupBox(this);
    vm_pGroup->setObjectName(QStringLiteral("1395"));
    vm_pGroup->setGeometry(RuleDlgKit::ToPixels(f, {7, 7, 186, 75}));
    vm_pCamera = new QComboBox(this);
    vm_pCamera->setObjectName(QString::number(vs_nIdCamera));
    vm_pCamera->setGeometry(RuleDlgKit::ToPixels(f, {15, 20, 170, 14}));
    vm_pOutput = new QComboBox(this);
    vm_pOutput->setObjectName(QString::number(vs_nIdOutput));
    vm_pOutput->setGeometry(RuleDlgKit::ToPixels(f, {15, 40, 80, 14}));
    vm_pState = new QComboBox(this);
    vm_pState->setObjectName(QString::number(vs_nIdState));
    vm_pState->setGeometry(RuleDlgKit::ToPixels(f, {105, 40, 80, 14}));
}

int CDlg_EventActionDO::s_F_n_OutputCount(CEnvObj *pl_pEnv, int vl_nDev, int vl_nCh)
{
    CShmDev_QX *shm = pl_pEnv ? pl_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false) : nullptr;
    nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    const auto *rec = info ? info->m_F_p_GetChRecord(vl_nCh) : nullptr;
    // The count is forced into 0 to 64, so a block holding 200 yields 64 entries and a negative
    // value yields none.
    return rec ? std::clamp(int(rec->nDONum.Load()), 0, kMaxOutputs) : 0;
}

int CDlg_EventActionDO::s_F_n_BlockChannel(CEnvObj *pl_pEnv, int vl_nDev)
{
    CShmDev_QX *shm = pl_pEnv ? pl_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false) : nullptr;
    nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    return info ? int(info->nEnabledCh.Load()) : -1;
}

void CDlg_EventActionDO::m_S_Fill()
{
    setWindowTitle(m_F_s_Text("DO", "DO"));
    vm_pGroup->setTitle(m_F_s_Text("Configuration", "Configuration"));
    // Without a camera to choose, the state list stays empty and no signal is connected. OK is
    // disabled because there would be nothing to store.
    if (!m_F_b_FillCamCombo(vm_pCamera, m_F_n_ActionInt("Dev", -1), m_F_n_ActionInt("DevCh", -1)))
    {
        vm_pOk->setEnabled(false);
        return;
    }
    const stDef_ActionCamRecord *rec = s_F_p_Record(vm_pCamera);
    m_S_FillOutputs(rec->nCh, m_F_n_ActionInt("DO", -1));
    vm_pState->addItem(m_F_s_Text("DIO_True", "True"), 1);
    vm_pState->addItem(m_F_s_Text("DIO_False", "False"), 0);
    // Index 0 is True and index 1 is False, the reverse of their item data. A stored Output of 1
    // therefore selects index 0, and a missing one selects False.
    vm_pState->setCurrentIndex(m_F_n_ActionInt("Output", 0) != 0 ? 0 : 1);
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex calls in
    // this dialog don't trigger a refill. A new camera drops the previous output and returns the
    // state to False.
    connect(vm_pCamera, &QComboBox::activated, this, [this] {
        const stDef_ActionCamRecord *r = s_F_p_Record(vm_pCamera);
        m_S_FillOutputs(r ? s_F_n_BlockChannel(vm_pEnv, r->nDev) : -1, -1);
        vm_pState->setCurrentIndex(1);
    });
}

void CDlg_EventActionDO::m_S_FillOutputs(int vl_nCh, int vl_nSelect)
{
    vm_pOutput->clear();
    const stDef_ActionCamRecord *rec = s_F_p_Record(vm_pCamera);
    const int n = rec ? s_F_n_OutputCount(vm_pEnv, rec->nDev, vl_nCh) : 0;
    for (int j = 0; j < n; ++j)
        vm_pOutput->addItem(QString::asprintf("DO %d", j), j);
    // The item data equals the output number, so -1 matches no entry and falls back to the first
    // output. With an empty list the index stays -1, which m_S_OnOK stores as DO = -1.
    const int idx = vm_pOutput->findData(vl_nSelect);
    vm_pOutput->setCurrentIndex(idx >= 0 ? idx : (n > 0 ? 0 : -1));
}

void CDlg_EventActionDO::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    const stDef_ActionCamRecord *rec = s_F_p_Record(vm_pCamera);
    if (!x || !rec)
        return;
    const QString path = m_F_s_ActionPath();
    m_S_CountRule({2});
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(2));
    x->m_F_b_SetValue(path, QStringLiteral("Dev"), LONG(rec->nDev));
    x->m_F_b_SetValue(path, QStringLiteral("DevCh"), LONG(rec->nCh));
    x->m_F_b_SetValue(path, QStringLiteral("DO"), LONG(vm_pOutput->currentIndex() < 0 ? -1 : vm_pOutput->currentData().toInt()));
    x->m_F_b_SetValue(path, QStringLiteral("Output"), LONG(vm_pState->currentData().toInt()));
    accept();
}
