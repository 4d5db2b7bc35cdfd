#pragma once

#include "platform/WinTypes.h"

#include <memory>

class QObject;
namespace QxMsg { class Endpoint; }

// A hidden supervision window "WndChkAp" under a program's main window: a WM_CLOSE sent
// to it closes the owner too.
class CWndChkAp
{
public:
    CWndChkAp();
    virtual ~CWndChkAp();
    CWndChkAp(const CWndChkAp &) = delete;
    CWndChkAp &operator=(const CWndChkAp &) = delete;

    // Registers the window; messages are handled on `pl_context`'s thread when given.
    void m_S_Create(HWND vl_hOwner, QObject *pl_context = nullptr);
    // The window's handle; 0 before m_S_Create or when registration failed.
    HWND m_F_h_GetHwnd() const;

protected:
    virtual void OnClose();

private:
    HWND vm_hOwner = 0;
    std::unique_ptr<QxMsg::Endpoint> vm_pWnd;
};
