#pragma once

#include "platform/WinTypes.h"
#include "snapshot/CSnapshotObj.h"
#include "snapshot/stDef_Snapshot.h"

#include <QDialog>

#include <memory>
#include <vector>

class CLangXML;
class CPicView;
class CPngBtn;
class QComboBox;
class QLabel;

// The all-pictures snapshot dialog: a tile per channel with a picture, a folder chosen with
// the folder picker, a file type, and OK, which saves every ticked picture into the folder.
// The pictures are taken once, when the dialog is built.
class CSnapshotAll : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDView = 1000;
    static constexpr int vs_nIDSaveTo = 11002;
    static constexpr int vs_nIDType = 11003;
    static constexpr int vs_nIDFolder = 11004;
    static constexpr int vs_nWndWidth = 702;
    static constexpr int vs_nWndHeight = 630;

    explicit CSnapshotAll(const stDef_SnapshotInfo &vl_info, QWidget *pl_pParent = nullptr);
    ~CSnapshotAll() override;

    // "Save to...": the folder picker; a chosen folder becomes the folder text.
    void m_S_OnSaveTo();
    // OK: without a folder a message and the dialog stays; else the ticked pictures are
    // saved and the dialog ends with OK.
    void m_S_OnOK();

    CPicView *m_F_p_View() const { return vm_pView; }
    QLabel *m_F_p_Folder() const { return vm_pFolder; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    const std::vector<std::unique_ptr<CSnapshotObj>> &m_F_GetObjects() const { return vm_arrObj; }

private:
    void m_S_InitDialog();

    std::vector<std::unique_ptr<CSnapshotObj>> vm_arrObj;
    CPngBtn *vm_pOK = nullptr;
    CPngBtn *vm_pCancel = nullptr;
    CPngBtn *vm_pSaveTo = nullptr;
    QLabel *vm_pFolder = nullptr;
    QComboBox *vm_pType = nullptr;
    CPicView *vm_pView = nullptr;
    CLangXML *vm_pLang = nullptr;
    const TIME_ZONE_INFORMATION *vm_pZone = nullptr;
};
