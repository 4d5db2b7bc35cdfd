#pragma once

#include "emap/CEMapDoc.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CWndPosition;
class CXmlObj;
class QLabel;
class QLineEdit;

// Camera set-up of one place: the place's cameras on the left, the recorder's enabled
// cameras on the right. Works on a private copy of the document, which replaces the
// caller's on OK; the icon windows of new, removed and re-placed cameras are handed back in
// three lists.
class CDlg_CamManagement : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 6041;
    static constexpr int vs_nGroup = 6048, vs_nLayerLabel = 6049, vs_nLayer = 6050, vs_nMapLabel = 6051,
                         vs_nMapList = 6052, vs_nBtnMapping = 6053, vs_nBtnUnmap = 6054, vs_nLocalLabel = 6055,
                         vs_nLocalList = 6056, vs_nBtnAdd = 6030, vs_nBtnRemove = 6058, vs_nBtnOK = 6015,
                         vs_nBtnCancel = 6017;

    explicit CDlg_CamManagement(QWidget *pl_pParent = nullptr, CEnvObj *pl_pEnv = nullptr);
    ~CDlg_CamManagement() override;

    // -- set-up fields --
    CEMapDoc *vm_pXmlEMap = nullptr;
    CEMapDoc vm_xmlEMap;
    CXmlObj *vm_pXmlSystem = nullptr;
    QList<CWndPosition *> *vm_pListCam = nullptr;
    CWndPosition *vm_pPlace = nullptr;
    int vm_nNextWndID = 0;
    QWidget *vm_pWndMapParent = nullptr;
    // Runs the online position dialog; tests replace it. The default runs it modally.
    std::function<int(QDialog *)> vm_fnRunDialog;
    // Messages (text, caption); the default shows a message box.
    std::function<void(const QString &, const QString &)> vm_fnMessage;

    // -- results --
    QList<CWndPosition *> vm_listNewCam;
    QList<CWndPosition *> vm_listDelCam;
    QList<CWndPosition *> vm_listMovedCam;

    void m_S_Setup();
    int exec() override;

    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedMapping();
    void OnBnClickedUnmap();
    void OnBnClickedOK();
    void OnBnClickedCancel();
    void OnMapSelection();
    void OnLocalSelection();
    void OnCheckAll(CListCtrlEx *pl_pList, int vl_nColumn, int vl_nState);

    CListCtrlEx *m_F_p_MapList() const { return vm_pMapList; }
    CListCtrlEx *m_F_p_LocalList() const { return vm_pLocalList; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    QString m_F_s_Layer() const { return vm_strLayer; }

protected:
    void reject() override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_SystemName(int vl_nCam) const;
    void m_S_FillMapList();
    void m_S_FillLocalList();
    int m_F_n_Selected(CListCtrlEx *pl_pList) const;
    void m_S_Select(CListCtrlEx *pl_pList, int vl_nRow);
    QList<int> m_F_list_Targets(CListCtrlEx *pl_pList) const;
    CWndPosition *m_F_p_RowWnd(int vl_nRow) const;
    void m_S_MarkMoved(CWndPosition *pl_pWnd);
    void m_S_DropNew();

    CEnvObj *vm_pEnv = nullptr;
    CListCtrlEx *vm_pMapList = nullptr, *vm_pLocalList = nullptr;
    CPngBtn *vm_pBtnMapping = nullptr, *vm_pBtnUnmap = nullptr, *vm_pBtnAdd = nullptr, *vm_pBtnRemove = nullptr,
            *vm_pBtnOK = nullptr, *vm_pBtnCancel = nullptr;
    QLineEdit *vm_pLayer = nullptr;
    QString vm_strLayer;
    bool vm_bMapChecked = false;
    bool vm_bLocalChecked = false;
    bool vm_bSetUp = false;
    bool vm_bEnded = false;
};
