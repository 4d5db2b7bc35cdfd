/*
 * Shows the division groups of the system document as a tree and carries out the commands on them.
 * Presses reach the pane through a callback of the tree: a left press shows the group, a right
 * press builds a menu whose actions end in m_S_OnTreeMenu. Changes to a group follow one path:
 * take the document's text, edit, save through m_F_b_SaveSystem, then refresh the tree and write
 * the stamp. If the save fails, the text taken at the start is loaded back, so it must be taken
 * before the first edit.
 */
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"

#include "base/xml/CXmlObj.h"
#include "console/liveview/group/CDivGroupDoc.h"
#include "console/liveview/group/CDlg_GroupManagement.h"
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/toolbox/CToolList.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"
#include "platform/QxSystem.h"

#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTreeWidget>

namespace DivisionGroupPaneImpl
{
    // The order is part of the data: m_S_FillTree uses a group's DivType as the index, so entries
    // 0 to 8 follow the layouts and 9 must stay the root's picture (vs_nImageRoot). A group with
    // DivType 3 gets the nine-division picture.
    const char *const kImages[] = {"one_division_menu_16.png",        "four_division_menu_16.png",
                                   "six_division_menu_16.png",        "nine_division_menu_16.png",
                                   "sixteen_division_menu_16.png",    "twentyfive_division_menu_16.png",
                                   "thirtytwo_division_menu_16.png",  "fourtynine_division_menu_16.png",
                                   "sixtyfour_division_menu_16.png",  "GroupDivision_16.png",
                                   "camera_16.png"};
    // kRoleData holds a list of three integers (kind, spare, group number); kRoleImage holds the
    // picture index, which the item's icon itself could not give back.
    constexpr int kRoleData = Qt::UserRole + 1;
    constexpr int kRoleImage = Qt::UserRole + 2;

    // The tree reports presses with their point, left and right.
    class CGroupTree : public QTreeWidget
    {
    public:
        CGroupTree(QWidget *pl_pParent, std::function<void(const QPoint &, bool)> vl_fnPress)
            : QTreeWidget(pl_pParent), vm_fnPress(std::move(vl_fnPress))
        {
        }

    protected:
        void mousePressEvent(QMouseEvent *pl_pEvent) override
        {
            // The tree handles the press first, so its own selection work is done before the pane
            // sets the current item or opens a menu.
            QTreeWidget::mousePressEvent(pl_pEvent);
            if (pl_pEvent->button() == Qt::LeftButton || pl_pEvent->button() == Qt::RightButton)
                vm_fnPress(pl_pEvent->position().toPoint(), pl_pEvent->button() == Qt::RightButton);
        }

    private:
        std::function<void(const QPoint &, bool)> vm_fnPress;
    };
}

using namespace DivisionGroupPaneImpl;

CTabToolWnd_DivisionGroup::CTabToolWnd_DivisionGroup(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel,
                                                     CShmSystem *pl_pShmSystem)
    : vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pPanel(pl_pPanel), vm_pShmSystem(pl_pShmSystem)
{
}

CTabToolWnd_DivisionGroup::~CTabToolWnd_DivisionGroup() = default;

QString CTabToolWnd_DivisionGroup::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

// Null again once the box has been closed, because the box deletes itself and vm_pErrorBox is a
// QPointer.
QMessageBox *CTabToolWnd_DivisionGroup::m_F_p_ErrorBox() const
{
    return vm_pErrorBox.data();
}

// Also asked after a modal dialog returns, since other events run while it is open and the window
// may be gone by then.
bool CTabToolWnd_DivisionGroup::m_F_b_HasWnd() const
{
    return vm_pTree && m_F_p_Caption() && m_F_p_Caption()->m_F_b_Created();
}

CTabToolWnd_DivisionGroup::stDef_GroupItemData CTabToolWnd_DivisionGroup::s_F_st_ItemData(const QTreeWidgetItem *pl_pItem)
{
    // An item without proper data gets kind -1, which is neither root (0) nor group (1), so no
    // menu command or display applies to it.
    if (!pl_pItem)
        return {-1, -1, -1};
    const QList<QVariant> v = pl_pItem->data(0, kRoleData).toList();
    return v.size() == 3 ? stDef_GroupItemData{v[0].toInt(), v[1].toInt(), v[2].toInt()} : stDef_GroupItemData{-1, -1, -1};
}

int CTabToolWnd_DivisionGroup::s_F_n_Image(const QTreeWidgetItem *pl_pItem)
{
    const QVariant v = pl_pItem ? pl_pItem->data(0, kRoleImage) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void CTabToolWnd_DivisionGroup::m_S_CreateChildObj()
{
    // Deleting the tree deletes its items with it, so pointers to items of the old tree end here.
    delete vm_pTree;
    vm_pTree = new CGroupTree(this, [this](const QPoint &vl_pt, bool vl_bRight) {
        if (vl_bRight)
            m_S_OnRClickTree(vl_pt);
        else
            m_S_OnClickTree(vl_pt);
    });
    vm_pTree->setObjectName(QString::number(vs_nIdTree));
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setRootIsDecorated(true);
    vm_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pTree->setIconSize(QSize(16, 16));
    // A starting place only; m_S_OnSizeChild at the end lays the tree out under the caption.
    vm_pTree->setGeometry(50, 50, 150, 150);
    vm_pTree->show();
    if (m_F_p_Caption())
        m_F_p_Caption()->m_S_SetBtnPng(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("minimize_white_16.png")),
                                       CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("restore_white_16.png")),
                                       CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("AddGroup_menu_16.png")),
                                       QString());
    // The pictures must be loaded before the tree is filled, because m_F_p_Insert copies the icon
    // from vm_images when it makes the item.
    m_S_LoadImages();
    m_F_b_ReloadGroupTree();
    m_S_OnSizeChild();
}

void CTabToolWnd_DivisionGroup::m_S_OnSizeChild()
{
    if (!vm_pTree || !m_F_p_Caption())
        return;
    const QRect rc = contentsRect();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a 200 x 300
    // content area at the origin and a caption 20 high, the tree lands at (5, 25) with size 190 x
    // 270, which leaves 5 on each side. The std::max keeps a very small pane from giving a
    // negative size.
    const int nCaptionBottom = m_F_p_Caption()->geometry().bottom() + 1;
    vm_pTree->setGeometry(rc.left() + 5, nCaptionBottom + 5, std::max(0, rc.width() - 10),
                          std::max(0, rc.height() - nCaptionBottom - 10));
}

void CTabToolWnd_DivisionGroup::m_S_LoadImages()
{
    vm_images.clear();
    for (const char *szFile : kImages)
        vm_images.emplace_back(QPixmap(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(szFile))));
}

QTreeWidgetItem *CTabToolWnd_DivisionGroup::m_F_p_Insert(QTreeWidgetItem *pl_pParent, const QString &vl_sText,
                                                         int vl_nImage, stDef_GroupItemData vl_data)
{
    // A null parent makes a top-level item; otherwise the item is appended as the parent's last
    // child.
    auto *p = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
    p->setText(0, vl_sText);
    p->setData(0, kRoleImage, vl_nImage);
    p->setData(0, kRoleData, QList<QVariant>{vl_data.vm_nKind, vl_data.vm_nSpare, vl_data.vm_nGroup});
    // An index outside the list leaves the item without an icon, but the number stays readable
    // through s_F_n_Image.
    if (vl_nImage >= 0 && vl_nImage < int(vm_images.size()))
        p->setIcon(0, vm_images[size_t(vl_nImage)]);
    return p;
}

void CTabToolWnd_DivisionGroup::m_S_WriteStamp()
{
    // The stamp is the tick count at the time of writing. Without a shared block nothing is
    // written and callers are not told.
    if (CShmSystem::stDef_Info *pInfo = vm_pShmSystem ? vm_pShmSystem->m_F_p_GetData() : nullptr)
        pInfo->qwStampDivGroup = QxSys::GetTickCount64();
}

bool CTabToolWnd_DivisionGroup::m_F_b_ReloadGroupTree()
{
    // Comes before the window check, so a reload marks the change even when there is no tree to
    // rebuild.
    m_S_WriteStamp();
    if (!m_F_b_HasWnd())
        return false;
    m_S_FillTree();
    return true;
}

void CTabToolWnd_DivisionGroup::m_S_FillTree()
{
    // Both point at items that clear() is about to delete, so they are reset first. Other item
    // pointers held by a caller are just as dead after this call.
    vm_pClicked = nullptr;
    vm_pRoot = nullptr;
    if (!vm_pTree)
        return;
    vm_pTree->clear();
    vm_pRoot = m_F_p_Insert(nullptr, m_F_s_Text("Division_Group", "Division Group"), vs_nImageRoot, {0, -1, -1});
    for (const QString &k : CDivGroupDoc::s_F_l_Keys(vm_pSystemXml))
    {
        const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(k);
        // A missing DivType reads as -1 and fails the layout check below, so a half-written group
        // is left out.
        const int nType = int(vm_pSystemXml->m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), -1));
        const int nNumber = CDivGroupDoc::s_F_n_KeyNumber(k);
        // A layout outside 0..8 or a key without a number is not listed.
        if (!CDivGroupDoc::s_F_b_ValidLayout(nType) || nNumber < 0)
            continue;
        // The item carries the number from the key, not its place in the tree: key number 7 with
        // DivType 3 gives picture 3 and data {1, -1, 7}, and later commands find the group by that
        // 7.
        m_F_p_Insert(vm_pRoot, vm_pSystemXml->m_F_s_GetValue(sGroup, QStringLiteral("Name"), QStringLiteral("New Group")),
                     nType, {1, -1, nNumber});
    }
    vm_pRoot->setExpanded(true);
}

void CTabToolWnd_DivisionGroup::m_S_ShowGroup(QTreeWidgetItem *pl_pItem)
{
    // The root and items without data stop here, so callers may pass any item or null.
    const stDef_GroupItemData d = s_F_st_ItemData(pl_pItem);
    if (d.vm_nKind != 1 || d.vm_nGroup < 0)
        return;
    if (vm_pTree)
        vm_pTree->setFocus();
    // Without a manager given, the live division manager of the panel's main window.
    if (!vm_pDivManager && vm_pPanel)
        vm_pDivManager = vm_pPanel->window()->findChild<CWndDivManager_Base *>();
    // The manager found above is kept for the next click. As a QPointer it turns null when the
    // manager is destroyed, and the next call searches again.
    if (vm_pDivManager)
        vm_pDivManager->m_S_SetDisplayModeAndID(-1, 1, d.vm_nGroup);
}

void CTabToolWnd_DivisionGroup::m_S_OnClickTree(const QPoint &vl_pt)
{
    QTreeWidgetItem *p = vm_pTree ? vm_pTree->itemAt(vl_pt) : nullptr;
    if (!p)
        return;
    vm_pTree->setCurrentItem(p);
    vm_pClicked = p;
    // A click on the root selects it, which matters for the menu, but shows nothing.
    if (p != vm_pRoot)
        m_S_ShowGroup(p);
}

void CTabToolWnd_DivisionGroup::m_S_OnRClickTree(const QPoint &vl_pt)
{
    // The point is in viewport coordinates, as itemAt expects; the same viewport maps it to the
    // screen for the menu below.
    QTreeWidgetItem *p = vm_pTree ? vm_pTree->itemAt(vl_pt) : nullptr;
    if (p)
    {
        vm_pTree->setCurrentItem(p);
        vm_pClicked = p;
    }
    delete vm_pContextMenu;
    vm_pContextMenu = new QMenu(this);
    // Built from the current item, not from the one under the pointer: a right click on empty
    // space offers the commands of the item that was current before.
    const stDef_GroupItemData d = s_F_st_ItemData(vm_pTree ? vm_pTree->currentItem() : nullptr);
    auto add = [this](const char *pl_szKey, int vl_nCmd) {
        QAction *a = vm_pContextMenu->addAction(m_F_s_Text(pl_szKey, pl_szKey));
        a->setData(vl_nCmd);
        // The command is captured by value because the action fires long after this helper has
        // gone; popup() below returns at once.
        connect(a, &QAction::triggered, this, [this, vl_nCmd] { m_S_OnTreeMenu(vl_nCmd); });
    };
    if (d.vm_nKind == 0)
        add("Add", vs_nCmdAdd);
    else if (d.vm_nKind == 1)
    {
        add("Delete", vs_nCmdDelete);
        add("Modify", vs_nCmdModify);
    }
    vm_pContextMenu->popup(vm_pTree ? vm_pTree->viewport()->mapToGlobal(vl_pt) : QCursor::pos());
}

void CTabToolWnd_DivisionGroup::m_S_OnClickSetupBtn()
{
    // The previous menu goes first, so the pane owns at most one set-up menu, and m_F_p_SetupMenu
    // gives the latest.
    delete vm_pSetupMenu;
    vm_pSetupMenu = new QMenu(this);
    const QIcon icon(QPixmap(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("GroupManagement_16.png"))));
    const struct
    {
        const char *szKey;
        const char *szDefault;
        int nCmd;
    } items[] = {{"GroupManagement", "Group Management", vs_nCmdManagement}, {"GroupSetting", "Group Setting", vs_nCmdSetting}};
    for (const auto &it : items)
    {
        QAction *a = vm_pSetupMenu->addAction(icon, m_F_s_Text(it.szKey, it.szDefault));
        a->setData(it.nCmd);
        const int nCmd = it.nCmd;
        connect(a, &QAction::triggered, this, [this, nCmd] { m_S_OnSetupMenu(nCmd); });
    }
    // The menu opens under caption button 2, or at the pane's top left corner when that button
    // does not exist.
    QPoint pt = mapToGlobal(QPoint(0, 0));
    if (CPngBtn *pBtn = m_F_p_Caption() ? m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(2) : nullptr)
        pt = pBtn->mapToGlobal(QPoint(0, pBtn->height()));
    vm_pSetupMenu->popup(pt);
}

void CTabToolWnd_DivisionGroup::m_S_ShowError(const QString &vl_sText)
{
    // One box serves all errors: while it is open, a new error replaces its text. After closing,
    // the pointer is null and the next error makes a new box. open() does not block, so the caller
    // goes on at once.
    if (!vm_pErrorBox)
    {
        vm_pErrorBox = new QMessageBox(QMessageBox::Critical, m_F_s_Text("Error", "Error"), vl_sText, QMessageBox::Ok, this);
        vm_pErrorBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    vm_pErrorBox->setText(vl_sText);
    vm_pErrorBox->open();
}

bool CTabToolWnd_DivisionGroup::m_F_b_SaveSystem(const QString &vl_sOld)
{
    // Without an environment the file name stays empty, which counts as a failed save and takes
    // the same way back.
    const QString sFile = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml") : QString();
    if (!sFile.isEmpty() && vm_pSystemXml->m_F_b_Save(sFile))
        return true;
    // The old text is loaded before the tree is refilled, so the tree shows the restored groups.
    // The refill deletes all items; a caller that gets false must not touch an item it held.
    vm_pSystemXml->m_F_b_Close();
    vm_pSystemXml->m_F_b_LoadXML(vl_sOld);
    m_S_FillTree();
    m_S_ShowError(m_F_s_Text("SaveFail", "The settings could not be saved.") + QStringLiteral("\n") + sFile);
    return false;
}

bool CTabToolWnd_DivisionGroup::m_F_b_RunEditor(int vl_nMode, const QString &vl_sKey, QWidget *pl_pParent)
{
    // The editor gets the system document as its target and a copy of its text in objXML. The
    // callers pass mode 0 with the key for a new group, 1 with the key of an existing one, and 2
    // with an empty key.
    CDlg_GroupSetting dlg(vm_pEnv, pl_pParent);
    dlg.vm_nOpenMode = vl_nMode;
    dlg.vm_pTargetXML = vm_pSystemXml;
    dlg.vm_sGroupKey = vl_sKey;
    dlg.vm_objXML.m_F_b_LoadXML(vm_pSystemXml->m_F_s_GetXML());
    return dlg.DoModal() == QDialog::Accepted;
}

void CTabToolWnd_DivisionGroup::m_S_OnSetupMenu(int vl_nCmd)
{
    if (!vm_pPanel || !vm_pSystemXml)
        return;
    if (vl_nCmd == vs_nCmdManagement)
    {
        CDlg_GroupManagement dlg(vm_pEnv);
        dlg.vm_pTargetXML = vm_pSystemXml;
        dlg.vm_objXML.m_F_b_LoadXML(vm_pSystemXml->m_F_s_GetXML());
        if (dlg.DoModal() == QDialog::Accepted && m_F_b_HasWnd())
            m_F_b_ReloadGroupTree();
    }
    else if (vl_nCmd == vs_nCmdSetting)
    {
        // Taken before the editor runs, because the editor is given the live document as its
        // target.
        const QString sOld = vm_pSystemXml->m_F_s_GetXML();
        const bool bAny = vm_pRoot && vm_pRoot->childCount() > 0;
        // With groups in the tree the editor opens in mode 2 without a key; with none it starts a
        // new group under number 0.
        if (m_F_b_RunEditor(bAny ? 2 : 0, bAny ? QString() : CDivGroupDoc::s_F_s_Key(0), vm_pPanel->window()) &&
            m_F_b_HasWnd() && m_F_b_SaveSystem(sOld))
            m_F_b_ReloadGroupTree();
    }
}

void CTabToolWnd_DivisionGroup::m_S_OnTreeMenu(int vl_nCmd)
{
    if (!vm_pSystemXml)
        return;
    if (vl_nCmd == vs_nCmdAdd)
        m_S_AddGroup();
    else if (vl_nCmd == vs_nCmdModify)
        m_S_ModifyGroup();
    else if (vl_nCmd == vs_nCmdDelete)
    {
        // The current item is checked again here, since the command can also be called without the
        // menu. Root and unknown items are refused.
        const stDef_GroupItemData d = s_F_st_ItemData(vm_pTree ? vm_pTree->currentItem() : nullptr);
        if (d.vm_nKind != 1 || d.vm_nGroup < 0)
            return;
        const QString sOld = vm_pSystemXml->m_F_s_GetXML();
        vm_pSystemXml->m_F_b_RemoveNods(CDivGroupDoc::s_F_s_Root(), CDivGroupDoc::s_F_s_Key(d.vm_nGroup));
        if (m_F_b_SaveSystem(sOld))
            m_F_b_ReloadGroupTree();
    }
}

void CTabToolWnd_DivisionGroup::m_S_AddGroup()
{
    // The limit is tested before the editor opens, so no input is lost to a refusal afterwards.
    if (CDivGroupDoc::s_F_l_Keys(vm_pSystemXml).size() >= CDivGroupDoc::vs_nMaxGroups)
    {
        m_S_ShowError(m_F_s_Text("DivisionLimMax", "Division Max!"));
        return;
    }
    // The number is fixed before the editor opens, and the same number reads the result back
    // below.
    const int n = CDivGroupDoc::s_F_n_FirstFree(vm_pSystemXml);
    const QString sOld = vm_pSystemXml->m_F_s_GetXML();
    if (!m_F_b_RunEditor(0, CDivGroupDoc::s_F_s_Key(n), nullptr) || !m_F_b_HasWnd())
        return;
    const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(n);
    const int nType = int(vm_pSystemXml->m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), -1));
    if (!CDivGroupDoc::s_F_b_ValidLayout(nType))
        return;
    if (!m_F_b_SaveSystem(sOld))
        return;
    // Only the new item is added, so the rest of the tree keeps its items. It goes last whatever
    // its number; the next full reload puts it in key order.
    QTreeWidgetItem *p =
        m_F_p_Insert(vm_pRoot, vm_pSystemXml->m_F_s_GetValue(sGroup, QStringLiteral("Name")), nType, {1, -1, n});
    vm_pTree->setCurrentItem(p);
    m_S_ShowGroup(p);
    // Needed here because this path does not go through m_F_b_ReloadGroupTree, which would write
    // the stamp itself.
    m_S_WriteStamp();
}

void CTabToolWnd_DivisionGroup::m_S_ModifyGroup()
{
    QTreeWidgetItem *p = vm_pTree ? vm_pTree->currentItem() : nullptr;
    // Only the root has no parent, so an item with one is a group. With the root or nothing
    // selected the editor opens in mode 2 without a key, and the whole tree is refilled
    // afterwards.
    const bool bGroup = p && p->parent();
    const QString sKey = bGroup ? CDivGroupDoc::s_F_s_Key(s_F_st_ItemData(p).vm_nGroup) : QString();
    const QString sOld = vm_pSystemXml->m_F_s_GetXML();
    if (!m_F_b_RunEditor(bGroup ? 1 : 2, sKey, nullptr) || !m_F_b_HasWnd())
        return;
    // A failed save has refilled the tree and deleted p, so the method must leave before p is used
    // below.
    if (!m_F_b_SaveSystem(sOld))
        return;
    if (bGroup)
    {
        p->setText(0, vm_pSystemXml->m_F_s_GetValue(CDivGroupDoc::s_F_s_GroupPath(sKey), QStringLiteral("Name")));
        m_S_ShowGroup(p);
    }
    else
        m_S_FillTree();
    m_S_WriteStamp();
}

void CTabToolWnd_DivisionGroup::m_S_SaveLayoutAsGroup(int vl_nLayout, const stDef_WndViewChInfo *pl_pCells,
                                                      const stDef_FishEye *pl_pFish)
{
    // Both arrays, where given, must hold at least as many entries as the layout has cells, since
    // the loop below indexes them by cell.
    if (!vm_pSystemXml || !vm_pSystemXml->m_F_b_IsOpen() || !CDivGroupDoc::s_F_b_ValidLayout(vl_nLayout))
        return;
    const QString sOld = vm_pSystemXml->m_F_s_GetXML();
    const int n = CDivGroupDoc::s_F_n_NextNumber(vm_pSystemXml);
    const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(n);
    vm_pSystemXml->m_F_b_SetValue(sGroup, QStringLiteral("DivType"), LONG(vl_nLayout));
    vm_pSystemXml->m_F_b_SetValue(sGroup, QStringLiteral("Name"), QStringLiteral("New Gruop"));
    vm_pSystemXml->m_F_b_SetValue(sGroup, QStringLiteral("Remark"), QString());
    for (int c = 0; c < CDivGroupDoc::s_F_n_Cells(vl_nLayout); ++c)
    {
        // Without a cell array each cell is stored with device -1, so the group keeps its layout
        // but names no camera.
        const int nDev = pl_pCells ? pl_pCells[c].nDevice : -1;
        const QString sCell = CDivGroupDoc::s_F_s_CellPath(n, c);
        vm_pSystemXml->m_F_b_SetValue(sCell, QStringLiteral("Dev"), LONG(nDev));
        // Fish-eye settings are stored just for a cell that has a device and a mode above 0; other
        // cells get no such entry.
        if (nDev >= 0 && pl_pFish && pl_pFish[c].vm_nMode > 0)
            CDivGroupDoc::s_S_WriteFishEye(vm_pSystemXml, sCell, pl_pFish[c]);
    }
    // The reload rebuilds the tree and writes the stamp; after a failed save the tree has already
    // been restored.
    if (m_F_b_SaveSystem(sOld))
        m_F_b_ReloadGroupTree();
}
