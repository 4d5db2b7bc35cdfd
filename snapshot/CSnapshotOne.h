#pragma once

#include "base/CMemManage.h"
#include "platform/WinTypes.h"
#include "snapshot/stDef_Snapshot.h"

#include <QDialog>

#include <functional>

class CLangXML;
class CPngBtn;
class QPrinter;

// The one-picture snapshot dialog: the first channel's picture with its size and time in the
// title, and Print, Save and Exit. The picture is taken once, when the dialog is built.
class CSnapshotOne : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDPrint = 1000;
    static constexpr int vs_nIDSave = 1001;
    static constexpr int vs_nIDExit = 1002;
    static constexpr int vs_nIDNone = 1003;
    static constexpr int vs_nWndWidth = 656;
    static constexpr int vs_nWndHeight = 566;
    // Where the printed picture's top-left corner goes, in device pixels.
    static constexpr int vs_nPrintOrigin = 100;

    // Lets the user choose and set up the printer; true on OK. The default shows the print
    // dialog; tests put a PDF printer in its place.
    using PrintSetupFn = std::function<bool(QPrinter &vl_printer)>;
    static void s_S_SetPrintSetup(PrintSetupFn vl_fn);

    explicit CSnapshotOne(const stDef_SnapshotInfo &vl_info, QWidget *pl_pParent = nullptr);
    ~CSnapshotOne() override;

    // The commands of the three buttons (1003 does nothing).
    void m_S_OnCommand(int vl_nID);
    void m_S_Print();
    void m_S_Save();

    // Print scale for a printable area of HR x VR device pixels.
    static double s_F_d_PrintScale(int vl_nHorzRes, int vl_nVertRes, int vl_nWidth, int vl_nHeight);
    // "CAM%03d_" + 17 digits of the picture's local time.
    QString m_F_s_DefaultName() const;

    bool m_F_b_HasPicture() const;
    const CMemManage &m_F_GetPicture() const { return vm_pic; }
    QWidget *m_F_p_PicWnd() const { return vm_pPicWnd; }
    CPngBtn *m_F_p_Button(int vl_nID) const;

private:
    void m_S_InitDialog();

    CMemManage vm_pic;
    CLangXML *vm_pLang = nullptr;
    const TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    int vm_nCh = 0;
    SYSTEMTIME vm_stLocal{};
    QWidget *vm_pPicWnd = nullptr;
    CPngBtn *vm_pBtn[3] = {};
};
