#pragma once

#include "camdrivers/CDriverUiHook.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class CDevice;
class QDialog;
class QWidget;

// The drivers' user interface on Qt Widgets. Drivers call it from any thread (detection
// runs on a worker of the set-up host while its wait dialog shows); every box and sheet
// runs on the GUI thread through a blocking queued call, which the GUI thread's running
// event loop (the waiting dialog's) serves. The sheet is chosen by the driver's kind.
// Window pointers handed in are QWidget pointers (or null); one that is no longer a live
// widget is not used.
class CDriverUiHook_Qt : public QObject, public CDriverUiHook
{
    Q_OBJECT
public:
    // The process's hook, made on first use on the GUI thread, and registered with
    // CDevice::s_S_SetUiHook. The console calls this once after making its application.
    static CDriverUiHook_Qt *s_F_p_Install();
    // Unregisters and destroys the process's hook (before the application ends).
    static void s_S_Uninstall();

    CDriverUiHook_Qt();
    ~CDriverUiHook_Qt() override;

    // Close false: runs the driver's sheet modally (true when one ran). Close true: ends the
    // driver's open sheet with the cancel result (asynchronously when called from another
    // thread); true.
    bool m_F_b_AdvSettingPage(CDevice *pl_pDev, void *pl_pParent, bool vl_bClose) override;
    // The driver's motion-window editor (a CMotionSettingBase, owned by the caller) for an
    // ORBX camera, made on the GUI thread; null otherwise.
    void *m_F_p_GetMotionSettingBase(CDevice *pl_pDev, void *pl_pParent) override;
    int m_F_n_MessageBox(void *pl_pParent, const QString &vl_sText, const QString &vl_sCaption,
                         unsigned vl_nType) override;

    // The sheet made for a driver kind (0 ORBX, 1 Tarnvik, 2 RTSP address, 3 ONVIF); null for
    // another kind. The caller owns it.
    static QDialog *s_F_p_NewSheet(CDevice *pl_pDev, QWidget *pl_pParent);
    // The open sheet of a driver, or null (GUI thread).
    QDialog *m_F_p_OpenSheet(CDevice *pl_pDev) const;

private:
    // Runs the function on the GUI thread and gives its result; vl_nFail when it cannot.
    int m_F_n_OnGui(const std::function<int()> &vl_fn, int vl_nFail);
    static QWidget *s_F_p_Widget(void *pl_pParent);
    int m_F_n_RunSheet(CDevice *pl_pDev, void *pl_pParent);
    void m_S_CloseSheet(CDevice *pl_pDev);

    std::map<CDevice *, QPointer<QDialog>> vm_mapSheet; // GUI thread only
};
