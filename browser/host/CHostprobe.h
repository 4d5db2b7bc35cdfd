#pragma once

#include "browser/host/CHostedControl.h"

#include <functional>

// The environment check as a page sees it: setting URL fires ChangePage at once (the host
// needs no runtime download); CheckClassVersion tells whether the host provides a control
// and has the host show a notice when its version is older than the page wants.
class CHostprobe : public CHostedControl
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ m_F_s_URL WRITE m_S_SetURL NOTIFY m_sig_URLChanged)
public:
    // The notice to show for an older control: its name, the host's version, the wanted one.
    using fnNotice = std::function<void(const QString &, const QString &, const QString &)>;

    CHostprobe(IHostServices *pl_pHost, fnNotice vl_fnNotice);

    QString m_F_s_URL() const { return vm_sURL; }
    void m_S_SetURL(const QString &vl_sURL);

    // 1 when the host provides the control of that class id, else 0.
    Q_INVOKABLE int CheckClassVersion(const QString &vl_sClassID, const QString &vl_sVersion);

signals:
    void ChangePage();
    void m_sig_URLChanged();

private:
    QString vm_sURL;
    fnNotice vm_fnNotice;
};
