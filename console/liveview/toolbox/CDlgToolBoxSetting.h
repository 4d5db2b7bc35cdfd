#pragma once

#include "console/liveview/toolbox/CToolList.h"

#include <QDialog>
#include <QPointer>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CXmlObj;
class QMessageBox;

// The tool-box setting dialog: the four tools in three lists (not shown, primary tab,
// secondary tab), moved between them with six arrow buttons; OK stores the tool list.
class CDlgToolBoxSetting : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 135;
    static constexpr int vs_nIdListToolBox = 1275;
    static constexpr int vs_nIdListPrimary = 1277;
    static constexpr int vs_nIdListSecondary = 1280;
    static constexpr int vs_nIdToPrimary = 1283;       // tool-box list -> primary
    static constexpr int vs_nIdPrimaryBack = 1287;     // primary -> tool-box list
    static constexpr int vs_nIdToSecondary = 1290;     // tool-box list -> secondary
    static constexpr int vs_nIdSecondaryBack = 1293;   // secondary -> tool-box list
    static constexpr int vs_nIdUp = 1296;              // secondary -> primary
    static constexpr int vs_nIdDown = 1299;            // primary -> secondary
    static constexpr int vs_nIdOK = 1302;
    static constexpr int vs_nIdCancel = 1305;
    static constexpr int vs_nLists = 3;
    static constexpr int vs_nMoveBtns = 6;

    struct stDef_ToolItem
    {
        QString vm_sName;      // the key while the list is read, then the caption
        QString vm_sPlacement; // two characters of the tool list
    };

    // The environment gives the system document and the texts.
    CDlgToolBoxSetting(QWidget *pl_pOwner, CEnvObj *pl_pEnv);
    ~CDlgToolBoxSetting() override;

    // Lists and texts built anew from the tool list; run by DoModal before the dialog shows.
    bool OnInitDialog();
    int DoModal();
    void m_S_LoadLists();
    // Moves the ticked rows of list vl_nFrom to the end of list vl_nTo (0 tool-box list,
    // 1 primary, 2 secondary) and renumbers the source.
    void m_S_MoveChecked(int vl_nFrom, int vl_nTo);
    void OnBnClickedOk();

    CListCtrlEx *m_F_p_List(int vl_nList) const;
    CPngBtn *m_F_p_Btn(int vl_nId) const;
    int m_F_n_RowCount(int vl_nList) const;
    const stDef_ToolItem &m_F_st_Item(int vl_nTool) const { return vm_item[vl_nTool]; }
    // The error box of a failed save while it is open.
    QMessageBox *m_F_p_ErrorBox() const;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_AppendRow(int vl_nList, const QString &vl_sCaption);
    void m_S_CreateControls();

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CListCtrlEx *vm_pList[vs_nLists] = {};
    CPngBtn *vm_pMoveBtn[vs_nMoveBtns] = {};
    CPngBtn *vm_pOK = nullptr;
    CPngBtn *vm_pCancel = nullptr;
    int vm_nRows[vs_nLists] = {};
    stDef_ToolItem vm_item[CToolList::vs_nTools];
    QPointer<QMessageBox> vm_pErrorBox;
};
