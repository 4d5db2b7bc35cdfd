/*
 * Declares four entry points with C linkage and default visibility, so a loader can find them by
 * their plain, unmangled names.
 */
#pragma once

class CXmlObj;
class QWidget;

// What the console calls in the e-map library.
extern "C" {
__attribute__((visibility("default"))) void gLib_Dlg_S_ShowEMap(QWidget *pl_pWnd, CXmlObj *pl_pSystemXml);
__attribute__((visibility("default"))) void gLib_S_EMap_Close();
__attribute__((visibility("default"))) void gLib_S_EMap_Update(bool vl_bTextOnly);
__attribute__((visibility("default"))) void gLib_S_EMap_Setting(QWidget *pl_pWnd, CXmlObj *pl_pSystemXml);
}
