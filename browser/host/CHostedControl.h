#pragma once

#include <QObject>
#include <QString>

class QWidget;

// What the host offers the controls it places in a page.
class IHostServices
{
public:
    virtual ~IHostServices() = default;
    // The login for the recorder's origin: the kept one while the recorder takes it, else asked
    // with the login dialog until the recorder takes one or the user cancels. Only a login the
    // recorder took is kept (enciphered). False when the user gave none.
    virtual bool m_F_b_GetLogin(QString &vl_sUser, QString &vl_sPassword) = 0;
    // True when a control may write this file: it lies inside a folder the user approved.
    virtual bool m_F_b_MayWrite(const QString &vl_sPath) = 0;
    // A notice to the user about something refused (vl_sCause names what, e.g. "login"); an
    // empty text ends the notice of that cause, as soon as what it said no longer holds.
    virtual void m_S_Notice(const QString &vl_sCause, const QString &vl_sText)
    {
        Q_UNUSED(vl_sCause);
        Q_UNUSED(vl_sText);
    }
};

// A control that a page's <object> element creates: its invokable methods, properties and
// signals are what page script sees of it, under the element's id. A control with a native
// widget has it laid over the element's place; the host keeps it there.
class CHostedControl : public QObject
{
    Q_OBJECT
public:
    explicit CHostedControl(IHostServices *pl_pHost) : vm_pHost(pl_pHost) {}
    ~CHostedControl() override = default;

    // The widget laid over the element; null for a control that shows nothing. The host
    // gives it its parent and geometry.
    virtual QWidget *m_F_p_Widget() { return nullptr; }
    // The widget moved on the screen (the host looks every 30 ms while it is visible).
    virtual void m_S_OnMove() {}

    // Any thread: a message to the control, handled later on the control's own thread (the
    // player's workers report states and progress this way, 2048 and 2049, so the page's
    // events always come from the page's thread). Nothing arrives once the control is gone.
    void m_S_PostMessage(unsigned vl_nMsg, qint64 vl_wParam, qint64 vl_lParam)
    {
        QMetaObject::invokeMethod(
            this, [this, vl_nMsg, vl_wParam, vl_lParam] { m_F_n_OnMessage(vl_nMsg, vl_wParam, vl_lParam); },
            Qt::QueuedConnection);
    }

protected:
    IHostServices *m_F_p_Host() const { return vm_pHost; }
    virtual long m_F_n_OnMessage(unsigned vl_nMsg, qint64 vl_wParam, qint64 vl_lParam)
    {
        Q_UNUSED(vl_nMsg);
        Q_UNUSED(vl_wParam);
        Q_UNUSED(vl_lParam);
        return 0;
    }

private:
    IHostServices *vm_pHost;
};
