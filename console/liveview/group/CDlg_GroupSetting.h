#pragma once

#include "base/xml/CXmlObj.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class CEnvObj;
class CPngBtn;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;

// One preview tile of the group editor: the camera number of a cell, orange when selected.
class CWnd_DivisionView : public QWidget
{
    Q_OBJECT
public:
    explicit CWnd_DivisionView(QWidget *pl_pParent = nullptr);
    void m_S_Draw() { update(); }
    // The text the tile shows: "%02d" of the device plus 1, or "None".
    QString m_F_s_Text() const;

    int vm_nDevice = -1;
    bool vm_bSelected = false;
    int vm_nCell = 0;

signals:
    void sg_Pressed(int vl_nCell);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
};

// The group editor: one division group's name, remark, layout, AutoSwitch flag and the camera
// of each cell, edited on a working copy; OK loads the copy into the target document. Open
// mode 0 adds, 1 modifies the group of vm_sGroupKey, 2 lets the user choose the group.
class CDlg_GroupSetting : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 153;
    static constexpr int vs_nIdID = 1431;
    static constexpr int vs_nIdName = 1129;
    static constexpr int vs_nIdLayout = 1432;
    static constexpr int vs_nIdGroup = 1436;
    static constexpr int vs_nIdRemark = 1132;
    static constexpr int vs_nIdOK = 1357;
    static constexpr int vs_nIdCancel = 1358;
    static constexpr int vs_nIdPreview = 1438;
    static constexpr int vs_nIdCamera = 1443;
    static constexpr int vs_nIdAutoSwitch = 1538;
    static constexpr int vs_nTileId = 1000; // + cell
    static constexpr int vs_nTiles = 64;

    explicit CDlg_GroupSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_GroupSetting() override;

    bool OnInitDialog();
    int DoModal();
    void m_S_FillCameraList();
    void m_S_ArrangeTiles(int vl_nLayout);
    void m_S_SelectCell(int vl_nCell);
    void OnLayoutChange();
    void OnCameraChange();
    void OnGroupChange();
    void OnBnClickedOk();
    void OnBnClickedCancel();

    CWnd_DivisionView *m_F_p_Tile(int vl_nCell) const;
    QComboBox *m_F_p_LayoutCombo() const { return vm_pLayout; }
    QComboBox *m_F_p_GroupCombo() const { return vm_pGroup; }
    QComboBox *m_F_p_CameraCombo() const { return vm_pCamera; }
    QLineEdit *m_F_p_NameEdit() const { return vm_pName; }
    QLineEdit *m_F_p_RemarkEdit() const { return vm_pRemark; }
    QLineEdit *m_F_p_IDEdit() const { return vm_pID; }
    QCheckBox *m_F_p_AutoSwitch() const { return vm_pAutoSwitch; }
    CPngBtn *m_F_p_OK() const { return vm_pOK; }
    CPngBtn *m_F_p_Cancel() const { return vm_pCancel; }
    QMessageBox *m_F_p_ErrorBox() const;

    CXmlObj vm_objXML;
    CXmlObj *vm_pTargetXML = nullptr;
    QString vm_sGroupKey;
    int vm_nOpenMode = -1;
    int vm_nSelCell = 0;
    int vm_nLayout = 0;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_ReadGroup(bool vl_bAutoSwitch);
    void m_S_ReadCells();
    void m_S_SelectLayout(int vl_nDivType);
    int m_F_n_SelectedLayout() const;

    CEnvObj *vm_pEnv = nullptr;
    QLineEdit *vm_pID = nullptr;
    QLineEdit *vm_pName = nullptr;
    QComboBox *vm_pLayout = nullptr;
    QComboBox *vm_pGroup = nullptr;
    QLineEdit *vm_pRemark = nullptr;
    CPngBtn *vm_pOK = nullptr;
    CPngBtn *vm_pCancel = nullptr;
    QFrame *vm_pPreview = nullptr;
    QComboBox *vm_pCamera = nullptr;
    QCheckBox *vm_pAutoSwitch = nullptr;
    QLabel *vm_pLabel[9] = {};
    CWnd_DivisionView *vm_pTile[vs_nTiles] = {};
    QRect vm_rcPreview;
    QPointer<QMessageBox> vm_pErrorBox;
};
