/*
 * Gives the camera drivers one process-wide object through which they open setting sheets and
 * message boxes. Requests that need an answer go through one helper, which runs them directly on
 * the GUI thread, or posts them there and blocks the calling thread until the result is back.
 * Closing a sheet from another thread is queued without waiting. Each running sheet is recorded in
 * a map keyed by its driver, which is how a close request finds and ends the modal loop an earlier
 * call is still inside. Installing needs an existing application object and must happen on its
 * thread.
 */
#include "camdrivers/ui/CDriverUiHook_Qt.h"

#include "camdrivers/CDevice.h"
#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/tarnvik/CCam_Tarnvik.h"
#include "camdrivers/ui/onvif/CSheet_AdvSettingBaseSheet_ONVIF.h"
#include "camdrivers/ui/orbx/CSheet_AdvSettingBaseSheet_ORBX_V6.h"
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"
#include "camdrivers/ui/tarnvik/CSheet_AdvSettingBaseSheet_Tarnvik.h"
#include "camdrivers/ui/motion/CMotionSetting_ORBX.h"

#include "base/CSFunc.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <memory>

namespace
{
    std::unique_ptr<CDriverUiHook_Qt> g_pHook;

    // Also false when no application exists: qApp is tested before its thread is read.
    bool OnGuiThread()
    {
        return qApp && QThread::currentThread() == qApp->thread();
    }
}

CDriverUiHook_Qt *CDriverUiHook_Qt::s_F_p_Install()
{
    if (!OnGuiThread())
        return nullptr;
    // A repeated install keeps the existing object and only registers it again.
    if (!g_pHook)
        g_pHook = std::make_unique<CDriverUiHook_Qt>();
    CDevice::s_S_SetUiHook(g_pHook.get());
    return g_pHook.get();
}

void CDriverUiHook_Qt::s_S_Uninstall()
{
    // A different hook registered in the meantime stays in place.
    if (CDevice::s_F_p_GetUiHook() == g_pHook.get())
        CDevice::s_S_SetUiHook(nullptr);
    g_pHook.reset();
}

CDriverUiHook_Qt::CDriverUiHook_Qt()
{
    // Qt runs queued calls in the thread the receiver belongs to, so a hook constructed on a
    // worker must be handed to the GUI thread or m_F_n_OnGui would not reach it.
    if (qApp)
        moveToThread(qApp->thread());
}

CDriverUiHook_Qt::~CDriverUiHook_Qt()
{
    // Covers a hook destroyed without s_S_Uninstall, so that CDevice is not left with a dangling
    // pointer.
    if (CDevice::s_F_p_GetUiHook() == this)
        CDevice::s_S_SetUiHook(nullptr);
}

int CDriverUiHook_Qt::m_F_n_OnGui(const std::function<int()> &vl_fn, int vl_nFail)
{
    if (!qApp)
        return vl_nFail;
    // The direct call is required here: a blocking queued call to the caller's own thread would
    // deadlock.
    if (OnGuiThread())
        return vl_fn();
    // Capturing this local and vl_fn by reference works only because the blocking call keeps this
    // stack frame alive until the lambda has run.
    int result = vl_nFail;
    // The GUI thread runs an event loop while a driver asks from a worker (the set-up
    // host's wait dialog); it serves this call and this thread waits for the answer.
    if (!QMetaObject::invokeMethod(
            this, [&vl_fn, &result]() { result = vl_fn(); }, Qt::BlockingQueuedConnection))
        return vl_nFail;
    return result;
}

QWidget *CDriverUiHook_Qt::s_F_p_Widget(void *pl_pParent)
{
    if (!pl_pParent)
        return nullptr;
    // The pointer is compared by address and not dereferenced, so a window that is already
    // destroyed gives null and the sheet or box opens without a parent.
    for (QWidget *w : QApplication::allWidgets())
        if (w == pl_pParent)
            return w;
    return nullptr;
}

QDialog *CDriverUiHook_Qt::s_F_p_NewSheet(CDevice *pl_pDev, QWidget *pl_pParent)
{
    if (!pl_pDev)
        return nullptr;
    CXmlObj *doc = pl_pDev->m_F_p_GetSystemXml();
    // The reported type alone decides the unchecked casts: a driver answering 0 must be a
    // CCam_ORBX_V6 and one answering 1 a CCam_Tarnvik. The other two sheets get only the document
    // and the setting number.
    switch (pl_pDev->m_F_n_GetDevType())
    {
    case 0:
        return new CSheet_AdvSettingBaseSheet_ORBX_V6(static_cast<CCam_ORBX_V6 *>(pl_pDev), doc, pl_pParent);
    case 1:
        return new CSheet_AdvSettingBaseSheet_Tarnvik(static_cast<CCam_Tarnvik *>(pl_pDev), doc, pl_pParent);
    case 2:
        return new CSheet_AdvSettingBaseSheet_RtspUrl(doc, pl_pDev->m_F_n_GetSetting(), pl_pParent);
    case 3:
        return new CSheet_AdvSettingBaseSheet_ONVIF(doc, pl_pDev->m_F_n_GetSetting(), pl_pParent);
    default:
        return nullptr;
    }
}

// The QPointer turns null by itself when the sheet is destroyed, so a leftover entry reads as no
// open sheet.
QDialog *CDriverUiHook_Qt::m_F_p_OpenSheet(CDevice *pl_pDev) const
{
    const auto it = vm_mapSheet.find(pl_pDev);
    return it == vm_mapSheet.end() ? nullptr : it->second.data();
}

int CDriverUiHook_Qt::m_F_n_RunSheet(CDevice *pl_pDev, void *pl_pParent)
{
    // exec() below runs a nested event loop, so a second request for the same driver can arrive
    // while its sheet is showing.
    if (m_F_p_OpenSheet(pl_pDev))
        return 0; // one sheet per driver
    std::unique_ptr<QDialog> sheet(s_F_p_NewSheet(pl_pDev, s_F_p_Widget(pl_pParent)));
    if (!sheet)
    {
        CSFunc::s_S_Debug("CDriverUiHook_Qt: no setting sheet for device type %d", pl_pDev->m_F_n_GetDevType());
        return 0;
    }
    // Must be entered before exec(), because m_S_CloseSheet is served from inside that loop and
    // looks the sheet up here.
    vm_mapSheet[pl_pDev] = sheet.get();
    sheet->exec();
    // Erasing by key does nothing if m_S_CloseSheet has already removed the entry.
    vm_mapSheet.erase(pl_pDev);
    return 1;
}

// done() only makes exec() return; the sheet itself is destroyed by the unique_ptr in
// m_F_n_RunSheet, which is still on the stack.
void CDriverUiHook_Qt::m_S_CloseSheet(CDevice *pl_pDev)
{
    // The driver is only a key here: it is not touched.
    if (QDialog *sheet = m_F_p_OpenSheet(pl_pDev))
        sheet->done(2);
    vm_mapSheet.erase(pl_pDev);
}

bool CDriverUiHook_Qt::m_F_b_AdvSettingPage(CDevice *pl_pDev, void *pl_pParent, bool vl_bClose)
{
    if (!pl_pDev)
        return false;
    // True is returned whether or not a sheet was open, and from another thread before the sheet
    // has ended.
    if (vl_bClose)
    {
        if (OnGuiThread())
            m_S_CloseSheet(pl_pDev);
        else if (qApp)
            QMetaObject::invokeMethod(this, [this, pl_pDev]() { m_S_CloseSheet(pl_pDev); }, Qt::QueuedConnection);
        return true;
    }
    return m_F_n_OnGui([&]() { return m_F_n_RunSheet(pl_pDev, pl_pParent); }, 0) == 1;
}

void *CDriverUiHook_Qt::m_F_p_GetMotionSettingBase(CDevice *pl_pDev, void *pl_pParent)
{
    // Widgets are made on the GUI thread only; ORBX is the one driver with an editor.
    if (!pl_pDev || !OnGuiThread() || pl_pDev->m_F_n_GetDevType() != 0)
        return nullptr;
    // Goes through the base pointer before becoming void *, so the caller must cast the result
    // back to CMotionSettingBase *.
    CMotionSettingBase *editor =
        new CMotionSetting_ORBX(s_F_p_Widget(pl_pParent), pl_pDev->m_F_n_GetSetting(), pl_pDev->m_F_p_GetSystemXml());
    return editor;
}

// When the box cannot be shown, a yes/no question is answered with No and any other box with
// Cancel.
int CDriverUiHook_Qt::m_F_n_MessageBox(void *pl_pParent, const QString &vl_sText, const QString &vl_sCaption,
                                       unsigned vl_nType)
{
    // The low four bits choose the buttons, the next four the icon. Whatever is not yes/no gets a
    // single OK button, and an unlisted icon value shows none.
    const bool bYesNo = (vl_nType & 0x0F) == vs_nMbYesNo;
    return m_F_n_OnGui(
        [&]() {
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            switch (vl_nType & 0xF0)
            {
            case vs_nMbIconQuestion:
                icon = QMessageBox::Question;
                break;
            case vs_nMbIconWarning:
                icon = QMessageBox::Warning;
                break;
            case vs_nMbIconInfo:
                icon = QMessageBox::Information;
                break;
            default:
                break;
            }
            QMessageBox box(icon, vl_sCaption, vl_sText,
                            bYesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok),
                            s_F_p_Widget(pl_pParent));
            const int pressed = box.exec();
            if (bYesNo)
                return pressed == QMessageBox::Yes ? vs_nIdYes : vs_nIdNo;
            return vs_nIdOk;
        },
        bYesNo ? vs_nIdNo : vs_nIdCancel);
}
