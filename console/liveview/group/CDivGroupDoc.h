#pragma once

#include "base/media/stDef_FishEye.h"

#include <QString>
#include <QStringList>

class CXmlObj;

// The division groups of the system document, "/root/Group": one "G%03d" element per group
// (Name, Remark, DivType 0..8, AutoScan) with one "Ch%03d" element per cell (Dev, and for a
// fisheye camera Mode with "Wnd%03d" views of PanTile "%f,%f,%f" and Zoom "%f").
// Every reader and writer of the groups goes through here.
class CDivGroupDoc
{
public:
    static constexpr int vs_nMaxGroups = 100;  // the dialogs add no 101st group
    static constexpr int vs_nScanGroups = 100; // the auto scan looks at numbers 0..99
    static constexpr int vs_nMaxCells = 64;
    static constexpr int vs_nLayouts = 9;

    static QString s_F_s_Root() { return QStringLiteral("/root/Group"); }
    static QString s_F_s_Key(int vl_nGroup) { return QString::asprintf("G%03d", vl_nGroup); }
    static QString s_F_s_GroupPath(const QString &vl_sKey) { return s_F_s_Root() + QLatin1Char('/') + vl_sKey; }
    static QString s_F_s_GroupPath(int vl_nGroup) { return s_F_s_GroupPath(s_F_s_Key(vl_nGroup)); }
    static QString s_F_s_CellPath(const QString &vl_sKey, int vl_nCell)
    {
        return s_F_s_GroupPath(vl_sKey) + QString::asprintf("/Ch%03d", vl_nCell);
    }
    static QString s_F_s_CellPath(int vl_nGroup, int vl_nCell) { return s_F_s_CellPath(s_F_s_Key(vl_nGroup), vl_nCell); }

    // The number in a key's last three characters; -1 when they are no number 0..999.
    static int s_F_n_KeyNumber(const QString &vl_sKey);
    // The group keys in document order (empty without an open document).
    static QStringList s_F_l_Keys(const CXmlObj *pl_pDoc);
    // The smallest number 0.. that no key carries.
    static int s_F_n_FirstFree(const CXmlObj *pl_pDoc);
    // One more than the highest number of the keys; 0 when there are none.
    static int s_F_n_NextNumber(const CXmlObj *pl_pDoc);

    static bool s_F_b_ValidLayout(int vl_nLayout) { return vl_nLayout >= 0 && vl_nLayout < vs_nLayouts; }
    // Cells of layout 0..8 (1, 4, 6, 9, 16, 25, 32, 49, 64); 0 for another layout.
    static int s_F_n_Cells(int vl_nLayout);
    // "Division 1" .. "Division 64"; empty for another layout.
    static QString s_F_s_DivisionName(int vl_nLayout);
    // Views of fisheye mode 0..9 (0, 1, 4, 6, 9, 1, 4, 9, 1, 2); 0 for another mode.
    static int s_F_n_ModeViews(int vl_nMode);

    // Channel 0's CamCapability of the device has '1' at position 22.
    static bool s_F_b_IsFishEyeDevice(const CXmlObj *pl_pDoc, int vl_nDevice);
    // A cell's camera is fisheye by its device, or by a CamCapability kept on the cell.
    static bool s_F_b_IsFishEyeCell(const CXmlObj *pl_pDoc, const QString &vl_sCellPath, int vl_nDevice);

    // Mode and views of a fisheye element (views of "Wnd%03d" below it). A PanTile of fewer
    // than three numbers reads the missing ones as 0.
    static void s_S_ReadFishEye(const CXmlObj *pl_pDoc, const QString &vl_sCellPath, stDef_FishEye &vl_fish);
    // Writes Mode and each view of the mode; nothing for mode 0 or below.
    static void s_S_WriteFishEye(CXmlObj *pl_pDoc, const QString &vl_sCellPath, const stDef_FishEye &vl_fish);
    // The record a newly placed fisheye camera starts with: mode 1 and its default views.
    static stDef_FishEye s_F_st_DefaultFishEye();
};
