#include "console/setup/CSetupPage_Motion.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPreview.h"

#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/motion/CMotionSettingBase.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

namespace
{
    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }
}

CSetupPage_Motion::CSetupPage_Motion(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc), vm_pStart(std::make_unique<CStdThread>())
{
    setObjectName(QStringLiteral("150"));
}

CSetupPage_Motion::~CSetupPage_Motion()
{
    m_S_StopPreview();
    m_S_DestroyEditor();
    delete vm_pPreview;
    vm_pPreview = nullptr;
}

QString CSetupPage_Motion::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CSetupPage_Motion::OnInitDialog()
{
    if (vm_bCreated)
        return;
    vm_bCreated = true;
    vm_pLabel = new QLabel(this);
    vm_pLabel->setObjectName(QString::number(vs_nIdLabel));
    vm_pLabel->setGeometry(8, 6, 150, 16);
    vm_pList = new QListWidget(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(8, 24, 150, 400);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    vm_pList->setIconSize(QSize(16, 16));
    // The editor's place; hidden, as in the dialog template.
    vm_pPlace = new QWidget(this);
    vm_pPlace->setObjectName(QString::number(vs_nIdPlace));
    vm_pPlace->setGeometry(166, 6, 390, 420);
    vm_pPlace->hide();
    // The selection, not the current row: a click makes its row current before it selects it,
    // and a list that got the focus has a current row that nothing selected.
    connect(vm_pList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> rows = vm_pList->selectedItems();
        if (!rows.isEmpty())
            m_S_OnCameraChanged(vm_pList->row(rows.first()));
    });
    // Made on the first show: shown by hand.
    vm_pLabel->show();
    vm_pList->show();
    m_S_LoadCameras();
    m_S_ReloadLanguage();
}

void CSetupPage_Motion::m_S_ReloadLanguage()
{
    if (vm_pLabel)
        vm_pLabel->setText(m_F_s_Text("Camera") + QStringLiteral(":"));
}

void CSetupPage_Motion::m_S_LoadCameras()
{
    if (!vm_pList)
        return;
    const QIcon icon(QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/camera_16.png"));
    QSignalBlocker block(vm_pList);
    vm_pList->clear();
    for (int d = 0; d < vs_nMaxDevice; ++d)
    {
        if (!vm_pDoc || vm_pDoc->m_F_s_GetValue(DeviceNode(d), QStringLiteral("IP")).isEmpty())
            continue;
        const QString name = vm_pDoc->m_F_s_GetValue(DeviceNode(d) + QStringLiteral("/C000"), QStringLiteral("Name"));
        auto *row = new QListWidgetItem(icon, QString::asprintf("Cam%03d ", d + 1) + name, vm_pList);
        row->setData(Qt::UserRole, d);
    }
}

void CSetupPage_Motion::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
    if (!vm_bCreated)
        return;
    m_S_LoadCameras();
    vm_timerSelect.start(vs_nSelectMs, this);
    vm_nCurRow = -1;
}

void CSetupPage_Motion::hideEvent(QHideEvent *pl_pEvent)
{
    QWidget::hideEvent(pl_pEvent);
    vm_timerSelect.stop();
    if (vm_pEditor)
    {
        // The ticks go to the sheet's copy of the document: kept until OK, dropped by Cancel.
        m_S_SaveCheckState();
        m_S_StopPreview();
        m_S_DestroyEditor();
    }
}

void CSetupPage_Motion::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() != vm_timerSelect.timerId())
        return QWidget::timerEvent(pl_pEvent);
    vm_timerSelect.stop();
    if (vm_pList && vm_pList->count() > 0)
    {
        QPointer<QListWidget> list(vm_pList);
        // Selecting the first row runs the camera change; a row that stayed selected from the
        // last show changes no selection, so the change is run here (a second run is ignored).
        vm_pList->setCurrentRow(0);
        if (list && list->item(0) && list->item(0)->isSelected())
            m_S_OnCameraChanged(0);
        if (list)
            list->setFocus();
    }
}

void CSetupPage_Motion::m_S_DestroyEditor()
{
    if (vm_pPreview)
    {
        // The picture window goes with the editor; the preview is kept out of it.
        vm_pPreview->hide();
        vm_pPreview->setParent(this);
    }
    if (vm_pEditor)
        vm_pEditor->m_S_DeleteThis();
    vm_pEditor = nullptr;
    vm_pPictureWnd = nullptr;
}

void CSetupPage_Motion::m_S_OnCameraChanged(int vl_nRow)
{
    // 1-2.
    vm_timerSelect.stop();
    if (vl_nRow < 0 || !vm_pList || vm_pList->selectedItems().isEmpty() || vl_nRow == vm_nCurRow)
        return;
    // 3.
    vm_nCurRow = vl_nRow;
    m_S_SaveCheckState();
    m_S_StopPreview();
    m_S_DestroyEditor();
    // 4-5. The editor of the row's camera, from its driver.
    const QRect place = vm_pPlace->geometry();
    const int dev = vm_pList->item(vl_nRow)->data(Qt::UserRole).toInt();
    const int type = int(vm_pDoc->m_F_n_GetValueInt(DeviceNode(dev), QStringLiteral("DevType"), 0));
    if (!vm_pPreview)
        vm_pPreview = new CSetupPreview(vm_pEnv, this);
    vm_pPreview->hide();
    if (type < 0 || !vm_pPreview->m_F_b_NewDriver(type, vm_pDoc, dev))
        return;
    vm_pEditor = static_cast<CMotionSettingBase *>(vm_pPreview->m_F_p_Driver()->m_F_p_GetMotionSettingBase(this));
    if (!vm_pEditor)
        return;
    // 6.
    QPointer<CSetupPage_Motion> self(this);
    QPointer<CMotionSettingBase> editor(vm_pEditor);
    vm_pEditor->m_S_SetArea(place);
    vm_pEditor->m_S_Start();
    // 7.
    if (!self || !editor || editor != vm_pEditor)
        return;
    vm_pPictureWnd = vm_pEditor->m_F_p_GetVideoWnd();
    m_S_StartPreview(vl_nRow);
}

void CSetupPage_Motion::m_S_StartPreview(int vl_nRow)
{
    if (!vm_pPreview || !vm_pPictureWnd || !vm_pList || vl_nRow < 0 || vl_nRow >= vm_pList->count())
        return;
    QThread::msleep(100);
    vm_nCurDevice = vm_pList->item(vl_nRow)->data(Qt::UserRole).toInt();
    // The picture goes under the frames of the video area.
    vm_pPreview->setParent(vm_pPictureWnd);
    vm_pPreview->setGeometry(vm_pPictureWnd->rect());
    vm_pPreview->lower();
    vm_pPreview->show();
    CSetupPreview *preview = vm_pPreview;
    QPointer<CSetupPage_Motion> self(this);
    gDlg_F_b_RunWithWait(*vm_pStart, QStringLiteral("Information"), QStringLiteral("Wait"),
                         [preview]() { preview->m_F_b_Start(); }, this);
    if (!self)
        return;
}

void CSetupPage_Motion::m_S_StopPreview()
{
    if (vm_pPreview && vm_nCurDevice >= 0 && vm_nCurDevice <= vs_nMaxDevice)
        vm_pPreview->m_S_Stop();
    vm_nCurDevice = -1;
}

void CSetupPage_Motion::m_S_SaveCheckState()
{
    if (vm_pEditor)
        vm_pEditor->m_S_SaveCheckState();
}
