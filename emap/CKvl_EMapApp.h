#pragma once

#include "emap/EMapExports.h"

#include <functional>

class CDlg_EMap;
class CDlg_EMapManagement;
class CIDispatchEx;

// The e-map library's application object: the one viewer and the page bridge object.
class CKvl_EMapApp
{
public:
    static CKvl_EMapApp *s_F_p_App();

    CDlg_EMap *m_F_p_Viewer() const { return vm_pViewer; }
    // The viewer member; the viewer writes null here when its window goes.
    CDlg_EMap **m_F_pp_Viewer() { return &vm_pViewer; }
    CIDispatchEx *m_F_p_Dispatch();
    // Destroys the viewer when there is one.
    void m_S_CloseViewer();
    // Runs the management dialog of gLib_S_EMap_Setting (set up, not yet shown) and gives
    // its result; tests drive the dialog through it. Empty: a modal run.
    std::function<int(CDlg_EMapManagement *)> vm_fnRunSetting;

private:
    CKvl_EMapApp() = default;
    ~CKvl_EMapApp();

    CDlg_EMap *vm_pViewer = nullptr;
    CIDispatchEx *vm_pDispatch = nullptr;
};
