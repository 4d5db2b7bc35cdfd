/*
 * Keeps the one viewer window and the page bridge object, and gives the rest of the program
 * functions to show, update, close and set up the e-map. They share the viewer pointer in the
 * application object; while it is null, closing and updating do nothing and showing creates a
 * viewer.
 */
#include "emap/CKvl_EMapApp.h"

#include "emap/CDlg_EMap.h"
#include "emap/CDlg_EMapManagement.h"
#include "emap/CEMapDoc.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "emap/CIDispatchEx.h"

#include <QCoreApplication>

CKvl_EMapApp *CKvl_EMapApp::s_F_p_App()
{
    // Built on the first call and destroyed at process exit, which is why the destructor has to
    // check for the Qt application.
    static CKvl_EMapApp s_app;
    return &s_app;
}

CKvl_EMapApp::~CKvl_EMapApp()
{
    // Windows can only go while the application object of the process is still there.
    if (QCoreApplication::instance())
    {
        m_S_CloseViewer();
        delete vm_pDispatch;
    }
}

CIDispatchEx *CKvl_EMapApp::m_F_p_Dispatch()
{
    if (!vm_pDispatch)
        vm_pDispatch = new CIDispatchEx;
    return vm_pDispatch;
}

void CKvl_EMapApp::m_S_CloseViewer()
{
    if (CDlg_EMap *p = vm_pViewer)
    {
        // Cleared before the window is destroyed, so code that runs during m_S_Destroy finds no
        // viewer and can't destroy it a second time.
        vm_pViewer = nullptr;
        p->m_S_Destroy();
    }
}

void gLib_Dlg_S_ShowEMap(QWidget *, CXmlObj *pl_pSystemXml)
{
    CKvl_EMapApp *app = CKvl_EMapApp::s_F_p_App();
    if (CDlg_EMap *p = app->m_F_p_Viewer())
    {
        // Raised and shown where it is.
        p->show();
        p->raise();
        p->activateWindow();
        return;
    }
    auto *p = new CDlg_EMap(nullptr, pl_pSystemXml);
    p->m_F_b_Create(app->m_F_pp_Viewer());
}

void gLib_S_EMap_Close()
{
    CKvl_EMapApp::s_F_p_App()->m_S_CloseViewer();
}

void gLib_S_EMap_Update(bool vl_bTextOnly)
{
    if (CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer())
        p->m_S_UpdateEMap(vl_bTextOnly);
}

void gLib_S_EMap_Setting(QWidget *, CXmlObj *pl_pSystemXml)
{
    CKvl_EMapApp *app = CKvl_EMapApp::s_F_p_App();
    auto *pDoc = new CEMapDoc;
    pDoc->m_F_b_Load(CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder());
    // The inner block ends the dialog's life before the viewer is updated.
    int nResult = 0;
    {
        CDlg_EMapManagement dlg;
        dlg.m_S_SetSystemXml(pl_pSystemXml);
        dlg.m_S_SetEMapDoc(pDoc);
        if (app->vm_fnRunSetting)
        {
            dlg.m_S_Setup();
            nResult = app->vm_fnRunSetting(&dlg);
        }
        else
            nResult = dlg.DoModal();
    }
    if (nResult == QDialog::Accepted)
        if (CDlg_EMap *p = app->m_F_p_Viewer())
            p->m_S_UpdateEMap(false);
}
