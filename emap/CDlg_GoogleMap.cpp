/*
 * Shows a map page in a modal dialog and hands back the latitude, longitude and zoom the page last
 * reported, plus a file path in snapshot form. The page talks to it through the application's
 * shared dispatch object, whose position signal carries a number: 5 asks for start values and
 * unlocks OK, 4 stores a position, 6 reports a failed load. The caller fills the public fields
 * before the page asks and reads them after exec(). An event filter on the whole application,
 * active from set-up until destruction, gives Enter its special handling.
 */
#include "emap/CDlg_GoogleMap.h"

#include "base/xml/CXmlObj.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CIDispatchEx.h"
#include "emap/CKvl_EMapApp.h"
#include "emap/EMapManage.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMessageBox>

CDlg_GoogleMap::CDlg_GoogleMap(QWidget *pl_pParent, CEnvObj *pl_pEnv)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CDlg_GoogleMap"));
    setModal(true);
    // The page path is appended directly, so the folder has to end in a separator.
    vm_urlPage = QUrl::fromLocalFile(vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("GoogleMap/mapSetting.html"));
}

CDlg_GoogleMap::~CDlg_GoogleMap()
{
    qApp->removeEventFilter(this);
    // A later page asking without a dialog gets no stale start values.
    if (vm_bSetUp)
        CKvl_EMapApp::s_F_p_App()->m_F_p_Dispatch()->vm_sPositionInit.clear();
}

QString CDlg_GoogleMap::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Has to run before m_S_Setup, which navigates just once; a null document or an empty setting
// keeps the local page.
void CDlg_GoogleMap::m_S_SetPageUrl(CXmlObj *pl_pSystemXml)
{
    const QString s = pl_pSystemXml
                          ? pl_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/EMap"), QStringLiteral("SettingUrl"))
                          : QString();
    if (!s.isEmpty())
        vm_urlPage = QUrl(s);
}

void CDlg_GoogleMap::m_S_Setup()
{
    if (vm_bSetUp)
        return;
    vm_bSetUp = true;
    resize(660, 560);
    auto *pGroup = new QGroupBox(this);
    pGroup->setGeometry(4, 2, 652, 512);
    vm_pBrowser = new CExplorer_googlemap(this);
    vm_pBrowser->setObjectName(QStringLiteral("browser"));
    vm_pBrowser->setGeometry(12, 22, 636, 484);
    vm_pBtnOK = new CPngBtn(this);
    vm_pBtnOK->m_S_Create(this, vs_nBtnOK, CRect(460, 522, 550, 550), QString(), QString(), false);
    vm_pBtnOK->setObjectName(QStringLiteral("ok"));
    vm_pBtnCancel = new CPngBtn(this);
    vm_pBtnCancel->m_S_Create(this, vs_nBtnCancel, CRect(558, 522, 648, 550), QString(), QString(), false);
    vm_pBtnCancel->setObjectName(QStringLiteral("cancel"));
    // With both off, Qt does not turn Enter into a button click by itself, so eventFilter and
    // keyPressEvent decide what the key does.
    for (QPushButton *p : {static_cast<QPushButton *>(vm_pBtnOK), static_cast<QPushButton *>(vm_pBtnCancel)})
    {
        p->setAutoDefault(false);
        p->setDefault(false);
    }
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_GoogleMap::OnBnClickedOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &CDlg_GoogleMap::OnBnClickedCancel);
    setWindowTitle(m_F_s_Text("GoogleMap", "Google Map"));
    pGroup->setTitle(windowTitle());
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    vm_pBtnOK->setEnabled(false);

    CIDispatchEx *pDispatch = CKvl_EMapApp::s_F_p_App()->m_F_p_Dispatch();
    // The set-up call waits for its answer: the dialog writes it before the call returns.
    connect(pDispatch, &CIDispatchEx::m_sig_Position, this,
            [this, pDispatch](int vl_nID, double vl_fLat, double vl_fLng, int vl_nZoom) {
                switch (vl_nID)
                {
                case 4:
                    m_S_SetGoogleMapData(vl_fLat, vl_fLng, vl_nZoom);
                    break;
                case 5:
                    pDispatch->vm_sPositionInit = m_S_InitGoogleMap();
                    break;
                case 6:
                    m_S_Error();
                    break;
                default:
                    break;
                }
            },
            Qt::DirectConnection);
    // Loading starts after the signal is connected; a page asking for its start values earlier
    // would get no answer and OK would stay disabled.
    vm_pBrowser->m_S_Navigate(vm_urlPage);
    qApp->installEventFilter(this);
}

int CDlg_GoogleMap::exec()
{
    m_S_Setup();
    return QDialog::exec();
}

// Builds the answer from the public fields as they stand at this moment. The button is tested
// because this can be called before set-up has made it.
QString CDlg_GoogleMap::m_S_InitGoogleMap()
{
    if (vm_pBtnOK)
        vm_pBtnOK->setEnabled(true);
    return EMapManage::s_F_s_PositionInit(vm_bPositionOnly, vm_fLat, vm_fLng, vm_nZoom);
}

// Cancel does not bring the earlier values back, so a caller has to look at the dialog's result
// before using these.
void CDlg_GoogleMap::m_S_SetGoogleMapData(double vl_fLat, double vl_fLng, int vl_nZoom)
{
    vm_fLat = vl_fLat;
    vm_fLng = vl_fLng;
    vm_nZoom = vl_nZoom;
}

void CDlg_GoogleMap::m_S_Error()
{
    const QString sText = m_F_s_Text("GoogleMapFailedToLoad", "Google Map Failed To Load!");
    const QString sCaption = m_F_s_Text("Error", "Error");
    if (vm_fnMessage)
        vm_fnMessage(sText, sCaption);
    else
        QMessageBox::information(this, sCaption, sText, QMessageBox::Ok);
}

void CDlg_GoogleMap::OnBnClickedOK()
{
    if (vm_bEnter)
    {
        vm_bEnter = false;
        return;
    }
    // A cancelled file choice still ends in accept(); the empty path is the caller's only sign of
    // it.
    if (!vm_bPositionOnly)
        vm_sFilePath = vm_fnSaveFile ? vm_fnSaveFile()
                                     : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                    QStringLiteral("BMP Files (*.bmp);;JPEG Files (*.jpg)"));
    accept();
}

void CDlg_GoogleMap::OnBnClickedCancel()
{
    vm_sFilePath.clear();
    reject();
}

bool CDlg_GoogleMap::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::KeyPress)
    {
        auto *e = static_cast<QKeyEvent *>(pl_pEvent);
        auto *w = qobject_cast<QWidget *>(pl_pObj);
        // Enter on OK presses it; on another window it swallows the next OK click and goes on.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && w && w->window() == this)
        {
            if (w != vm_pBtnOK)
                vm_bEnter = true;
            else if (vm_pBtnOK->isEnabled())
            {
                // The key stops here: passed on, it could reach keyPressEvent, which clears the
                // chosen path and accepts again.
                OnBnClickedOK();
                return true;
            }
        }
    }
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

void CDlg_GoogleMap::keyPressEvent(QKeyEvent *pl_pEvent)
{
    if (pl_pEvent->key() == Qt::Key_Return || pl_pEvent->key() == Qt::Key_Enter)
    {
        // Unlike OnBnClickedOK, this neither tests vm_bEnter nor asks for a file, so a snapshot
        // caller gets Accepted with an empty path.
        vm_sFilePath.clear();
        accept();
        return;
    }
    QDialog::keyPressEvent(pl_pEvent);
}
