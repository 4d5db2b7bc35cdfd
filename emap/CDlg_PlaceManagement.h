#pragma once

#include "emap/CEMapDoc.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CWndMapContainer;
class CWndPosition;
class QCheckBox;
class QLineEdit;

// Place set-up: the list of every place with its chain of names, counters, picture and
// remark, where places are added, renamed, given a picture and removed. Works on a private
// copy of the document, which replaces the caller's on OK; the icon windows of new, changed
// and removed places are handed back in three lists.
class CDlg_PlaceManagement : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 6018;
    static constexpr int vs_nGroup = 6022, vs_nBtnAddPlace = 6030, vs_nBtnRemovePlace = 6032,
                         vs_nBtnChangeImage = 6033, vs_nBtnUpdate = 6034, vs_nLayer = 6031, vs_nName = 6035,
                         vs_nPlaceCount = 6036, vs_nCamCount = 6037, vs_nImagePath = 6038, vs_nRemark = 6039,
                         vs_nFrame = 6040, vs_nList = 6042, vs_nFilter1 = 6044, vs_nBtnOK = 6015,
                         vs_nBtnCancel = 6017, vs_nMapWnd = 9000;

    // A known place: its icon window and the icon window of its parent (null for places that
    // came from the caller's list).
    struct stDef_PlaceItem
    {
        CWndPosition *pWnd = nullptr;
        CWndPosition *pParent = nullptr;
    };

    explicit CDlg_PlaceManagement(QWidget *pl_pParent = nullptr, CEnvObj *pl_pEnv = nullptr);
    ~CDlg_PlaceManagement() override;

    // -- set-up fields --
    CEMapDoc *vm_pXmlEMap = nullptr;
    CEMapDoc vm_xmlEMap;
    QList<CWndPosition *> *vm_pListPlace = nullptr;
    CWndPosition *vm_pCurPlace = nullptr;
    int vm_nNextWndID = 0;
    QWidget *vm_pWndMapParent = nullptr;
    std::function<int(QDialog *)> vm_fnRunDialog;
    // The picture file choice (empty: cancelled); the default asks with a file dialog.
    std::function<QString()> vm_fnOpenPicture;
    // Messages (text, caption, question); returns QMessageBox::Yes, No or Ok. The default
    // shows a message box.
    std::function<int(const QString &, const QString &, bool)> vm_fnMessage;

    // -- results --
    QList<stDef_PlaceItem *> vm_listNewPlace;
    QList<CWndPosition *> vm_listChangedPlace;
    QList<CWndPosition *> vm_listDelPlace;

    void m_S_Setup();
    int exec() override;

    void OnBnClickedAddPlace();
    void OnBnClickedRemovePlace();
    void OnBnClickedChangeImage();
    void OnBnClickedUpdate();
    void OnBnClickedOK();
    void OnBnClickedCancel();
    void OnLayerFilter(int vl_nLayer, bool vl_bChecked);
    void OnCheckAll(int vl_nColumn, int vl_nState);
    void m_S_ShowSelection();

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    QLineEdit *m_F_p_Edit(int vl_nID) const;
    QCheckBox *m_F_p_Filter(int vl_nLayer) const { return vm_pFilter[vl_nLayer - 1]; }
    CWndMapContainer *m_F_p_MapWnd() const { return vm_wndMap; }
    const QList<stDef_PlaceItem *> &m_F_list_Items() const { return vm_listItem; }
    // The row of a place path; -1 when it is not shown.
    int m_F_n_RowOf(const QString &vl_sPath) const;

protected:
    void reject() override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    int m_F_n_Message(const char *pl_szKey, const char *pl_szDefault, bool vl_bQuestion);
    QString m_F_s_ChoosePicture();
    void m_S_FillList();
    void m_S_AppendRow(int vl_nRow, stDef_PlaceItem *pl_pEntry);
    int m_F_n_Selected() const;
    void m_S_Select(int vl_nRow);
    stDef_PlaceItem *m_F_p_RowEntry(int vl_nRow) const;
    bool m_F_b_AnyChecked() const;
    void m_S_DropAll();

    CEnvObj *vm_pEnv = nullptr;
    QList<stDef_PlaceItem *> vm_listItem;
    int vm_nLayerFilter[3] = {1, 2, 3};
    CWndMapContainer *vm_wndMap = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    CPngBtn *vm_pBtnAdd = nullptr, *vm_pBtnRemove = nullptr, *vm_pBtnImage = nullptr, *vm_pBtnUpdate = nullptr,
            *vm_pBtnOK = nullptr, *vm_pBtnCancel = nullptr;
    QLineEdit *vm_pEdits[6] = {}; // 6031, 6035, 6036, 6037, 6038, 6039
    QCheckBox *vm_pFilter[3] = {};
    bool vm_bSetUp = false;
    bool vm_bEnded = false;
};
