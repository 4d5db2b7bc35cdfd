#pragma once

#include "browser/host/CControlRegistry.h"
#include "browser/host/CHostedControl.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QFrame;
class QWebChannel;
class QWebEngineView;

// The host window: a web view on the recorder's pages. Only pages of the recorder's origin
// (scheme, host and port exactly) get the channel: the page's <object> elements naming a
// control become placeholders with the control's native widget laid over them, the
// control's methods and signals reach page script under the element's id.
class CBrowserHostWnd : public QMainWindow, public IHostServices
{
    Q_OBJECT
public:
    // Asks the user for a login of the origin; false when none was given.
    using fnAskLogin = std::function<bool(const QString &vl_sOrigin, QString &vl_sUser, QString &vl_sPassword)>;
    // Asks the user whether the pages may save into this folder.
    using fnAskFolder = std::function<bool(const QString &vl_sFolder)>;

    CBrowserHostWnd(const QUrl &vl_urlRecorder, QWidget *pl_pParent = nullptr);
    ~CBrowserHostWnd() override;

    CControlRegistry &m_F_r_Registry() { return vm_registry; }
    QWebEngineView *m_F_p_View() const { return vm_pView; }
    const QUrl &m_F_url_Recorder() const { return vm_urlRecorder; }
    void m_S_Open(const QUrl &vl_url);

    void m_S_SetAskLogin(fnAskLogin vl_fn) { vm_fnAskLogin = std::move(vl_fn); }
    void m_S_SetAskFolder(fnAskFolder vl_fn) { vm_fnAskFolder = std::move(vl_fn); }

    // The notice bar above the page. A notice of a cause goes once that cause is over (an
    // empty text for it); a notice of another cause or none stays.
    void m_S_ShowNotice(const QString &vl_sText);
    void m_S_Notice(const QString &vl_sCause, const QString &vl_sText) override;
    QString m_F_s_Notice() const;
    bool m_F_b_NoticeShown() const;

    // The control the current page made for an element id; null when there is none.
    CHostedControl *m_F_p_Control(const QString &vl_sID) const;

    // IHostServices
    bool m_F_b_GetLogin(QString &vl_sUser, QString &vl_sPassword) override;
    bool m_F_b_MayWrite(const QString &vl_sPath) override;

    // What the recorder says of a login: its login document, a refusal, or nothing.
    enum emDef_LoginCheck
    {
        emVal_LoginWorks = 0,
        emVal_LoginRefused = 1,
        emVal_LoginUnknown = 2,
    };
    int m_F_n_CheckLogin(const QString &vl_sUser, const QString &vl_sPassword) const;

    // The most controls one page may create.
    static constexpr int vs_nMaxControls = 32;
    // The period of the size following.
    static constexpr int vs_nFollowMs = 30;

    // Broker calls from the page's shim.
    QObject *m_F_p_CreateControl(const QString &vl_sID, const QString &vl_sProgID, const QString &vl_sClassID);
    void m_S_PlaceControl(const QString &vl_sID, double vl_x, double vl_y, double vl_w, double vl_h);
    void m_S_PageLogin(const QString &vl_sUser, const QString &vl_sPassword);

private:
    class CPage;
    class CBroker;
    struct stDef_Placed
    {
        std::unique_ptr<CHostedControl> ctrl;
        QRect rcView;   // where the placeholder is, in view pixels
        QRect rcScreen; // the widget's last screen rectangle
        bool bShown = false;
    };

    bool m_F_b_PageAllowed() const;
    void m_S_Publish(bool vl_bOn);
    void m_S_DropControls();
    void m_S_Follow();

    QUrl vm_urlRecorder;
    CControlRegistry vm_registry;
    QWebEngineView *vm_pView = nullptr;
    CPage *vm_pPage = nullptr;
    QWebChannel *vm_pChannel = nullptr;
    CBroker *vm_pBroker = nullptr;
    QFrame *vm_pNotice = nullptr;
    QLabel *vm_pNoticeText = nullptr;
    QString vm_sNoticeCause;
    // The account a page of the recorder gave for itself (the userinfo of its WebSocket),
    // tried before the kept one and the dialog; it goes with the page.
    QString vm_sPageUser, vm_sPagePassword;
    bool vm_bPageLogin = false;
    QTimer vm_timerFollow;
    std::map<QString, stDef_Placed> vm_mapControls;
    fnAskLogin vm_fnAskLogin;
    fnAskFolder vm_fnAskFolder;
    bool vm_bPublished = false;
};
