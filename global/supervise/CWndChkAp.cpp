/*
 * Relays a WM_CLOSE that reaches a hidden message endpoint to the owner window, and answers every
 * message with 0.
 */
#include "global/supervise/CWndChkAp.h"

#include "platform/QxMessage.h"

CWndChkAp::CWndChkAp() = default;

CWndChkAp::~CWndChkAp() = default;

void CWndChkAp::m_S_Create(HWND vl_hOwner, QObject *pl_context)
{
    // The previous endpoint is dropped before another is registered under the same name.
    vm_pWnd.reset();
    vm_hOwner = vl_hOwner;
    vm_pWnd = std::make_unique<QxMsg::Endpoint>(
        QStringLiteral("WndChkAp"),
        [this](const QxMsg::Message &msg) -> LRESULT {
            if (msg.msg == QxMsg::WM_CLOSE)
                OnClose();
            return 0;
        },
        pl_context);
}

HWND CWndChkAp::m_F_h_GetHwnd() const
{
    return vm_pWnd ? vm_pWnd->Handle() : 0;
}

void CWndChkAp::OnClose()
{
    if (vm_hOwner)
        QxMsg::PostMessage(vm_hOwner, QxMsg::WM_CLOSE, 0, 0);
}
