/*
 * Edits the cameras of one map place in a modal dialog: the left list holds the place's cameras,
 * the right one the enabled devices of the system XML. Add, Remove, Mapping and Unmap change only
 * vm_xmlEMap, a working document, and sort the affected windows into the lists of new, moved and
 * deleted cameras. OK writes the camera count and loads the whole working text into vm_pXmlEMap;
 * reject() drops the new windows and clears the lists instead. The place, the documents and the
 * camera list must be set before exec(), because the first exec() builds the controls and fills
 * both lists from them.
 */
#include "emap/CDlg_CamManagement.h"

#include "base/xml/CXmlObj.h"
#include "emap/CDlg_GoogleMap.h"
#include "emap/CWndPosition.h"
#include "emap/EMapManage.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace
{
    // The text of this column also serves as the mapping state: the handlers take a row as
    // unmapped when it contains "N/A", so each change of the coordinates in the XML must update
    // this text too.
    constexpr int s_nColLatLng = 4;
}

// Without an environment the dialog works on the process-wide one. No control exists yet at this
// point; the list pointers are usable only after m_S_Setup().
CDlg_CamManagement::CDlg_CamManagement(QWidget *pl_pParent, CEnvObj *pl_pEnv)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CDlg_CamManagement"));
    setModal(true);
}

CDlg_CamManagement::~CDlg_CamManagement()
{
    // Deletes the new windows still listed in vm_listNewCam. After an accepted run, whoever takes
    // them over has to empty that list before the dialog is destroyed.
    m_S_DropNew();
}

QString CDlg_CamManagement::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// The camera number is the device number and the channel is fixed at 0: camera 7 is read from
// /root/Device/D007/C000. A negative number, as for a node without a Cam value, gives an empty
// name.
QString CDlg_CamManagement::m_F_s_SystemName(int vl_nCam) const
{
    if (!vm_pXmlSystem || vl_nCam < 0)
        return QString();
    return vm_pXmlSystem->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", vl_nCam, 0),
                                         QStringLiteral("Name"));
}

CPngBtn *CDlg_CamManagement::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case vs_nBtnMapping:
        return vm_pBtnMapping;
    case vs_nBtnUnmap:
        return vm_pBtnUnmap;
    case vs_nBtnAdd:
        return vm_pBtnAdd;
    case vs_nBtnRemove:
        return vm_pBtnRemove;
    case vs_nBtnOK:
        return vm_pBtnOK;
    case vs_nBtnCancel:
        return vm_pBtnCancel;
    default:
        return nullptr;
    }
}

// Runs once, at the first exec(). A later exec() on the same object keeps the controls and rows as
// they are and doesn't read the input fields again.
void CDlg_CamManagement::m_S_Setup()
{
    if (vm_bSetUp)
        return;
    vm_bSetUp = true;
    const QFont f = font();
    // Converts dialog units to pixels by the dialog's font, so the layout scales with it.
    // Positions and sizes are converted separately.
    const auto rc = [&f](int x, int y, int w, int h) {
        return QRect(CDlgUnit::s_F_n_ToPixelX(f, x), CDlgUnit::s_F_n_ToPixelY(f, y), CDlgUnit::s_F_n_ToPixelX(f, w),
                     CDlgUnit::s_F_n_ToPixelY(f, h));
    };
    resize(rc(0, 0, 492, 383).size());
    // Created before the other controls so that these, being later siblings, lie above the group
    // box and get the mouse.
    auto *pGroup = new QGroupBox(this);
    pGroup->setGeometry(rc(6, 6, 477, 348));
    const auto list = [&](int vl_nID, const QRect &vl_rc) {
        auto *p = new CListCtrlEx(this);
        p->setObjectName(QString::number(vl_nID));
        p->setGeometry(vl_rc);
        p->setSelectionMode(QAbstractItemView::SingleSelection);
        p->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
        return p;
    };
    vm_pMapList = list(vs_nMapList, rc(18, 52, 198, 278));
    vm_pLocalList = list(vs_nLocalList, rc(276, 52, 198, 278));
    vm_pLayer = new QLineEdit(this);
    vm_pLayer->setReadOnly(true);
    vm_pLayer->setGeometry(rc(90, 21, 126, 14));
    auto *pLayerLabel = new QLabel(this);
    pLayerLabel->setGeometry(rc(18, 24, 66, 8));
    auto *pMapLabel = new QLabel(this);
    pMapLabel->setGeometry(rc(18, 39, 120, 8));
    auto *pLocalLabel = new QLabel(this);
    pLocalLabel->setGeometry(rc(276, 39, 120, 8));
    const auto button = [&](int vl_nID, const QRect &vl_rc) {
        auto *p = new CPngBtn(this);
        // QRect::right() is left + width - 1, so 1 is added to pass the edge just past the
        // rectangle: left 10 and width 20 give 29, passed as 30. The same holds for the bottom.
        p->m_S_Create(this, vl_nID, CRect(vl_rc.left(), vl_rc.top(), vl_rc.right() + 1, vl_rc.bottom() + 1),
                      QString(), QString(), false);
        p->setObjectName(QString::number(vl_nID));
        // QDialog would otherwise let the Enter key press one of these buttons.
        p->setAutoDefault(false);
        return p;
    };
    vm_pBtnMapping = button(vs_nBtnMapping, rc(17, 336, 103, 14));
    vm_pBtnUnmap = button(vs_nBtnUnmap, rc(126, 336, 103, 14));
    vm_pBtnOK = button(vs_nBtnOK, rc(372, 360, 50, 14));
    vm_pBtnCancel = button(vs_nBtnCancel, rc(432, 360, 50, 14));
    vm_pBtnAdd = button(vs_nBtnAdd, rc(221, 147, 50, 14));
    vm_pBtnRemove = button(vs_nBtnRemove, rc(221, 181, 50, 14));
    connect(vm_pBtnMapping, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedMapping);
    connect(vm_pBtnUnmap, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedUnmap);
    connect(vm_pBtnAdd, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedAdd);
    connect(vm_pBtnRemove, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedRemove);
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &CDlg_CamManagement::OnBnClickedCancel);
    // itemClicked comes from the user's mouse only. Code that changes the selection itself has to
    // call OnMapSelection() or set the buttons on its own.
    connect(vm_pMapList, &QTreeWidget::itemClicked, this, [this] { OnMapSelection(); });
    connect(vm_pMapList, &QTreeWidget::itemDoubleClicked, this, [this] { OnBnClickedMapping(); });
    connect(vm_pLocalList, &QTreeWidget::itemClicked, this, [this] { OnLocalSelection(); });
    for (CListCtrlEx *p : {vm_pMapList, vm_pLocalList})
        connect(p, &CListCtrlEx::sig_CheckAll, this,
                [this](CListCtrlEx *pl_pList, const CListCtrlEx::stDef_AllCheckBoxStatus *pl_pSt) {
                    // A signal without a status is ignored; otherwise the header's column and
                    // state go on to OnCheckAll().
                    if (pl_pSt)
                        OnCheckAll(pl_pList, pl_pSt->vm_nColumn, pl_pSt->vm_nState);
                });

    vm_pMapList->InsertColumn(0, QString(), 0, 21, -1, true);
    vm_pMapList->InsertColumn(1, m_F_s_Text("ID", "ID"), 0, 40);
    vm_pMapList->InsertColumn(2, m_F_s_Text("Name", "Name"), 0, 150);
    vm_pMapList->InsertColumn(3, m_F_s_Text("CamNumber", "Cam"), 0, 50);
    vm_pMapList->InsertColumn(4, m_F_s_Text("LatLng", "Latitude , Longitude"), 0, 170);
    vm_pLocalList->InsertColumn(0, QString(), 0, 21, -1, true);
    vm_pLocalList->InsertColumn(1, m_F_s_Text("ID", "ID"), 0, 40);
    vm_pLocalList->InsertColumn(2, m_F_s_Text("Name", "Name"), 0, 240);

    if (vm_pPlace)
        vm_strLayer = EMapManage::s_F_s_PlaceChain(vm_xmlEMap, vm_pPlace->m_F_p_GetData()->sPath);
    vm_pLayer->setText(vm_strLayer);
    // The map list is filled while the local list is still empty, which leaves Add disabled;
    // m_S_FillLocalList() then decides on Add again with both counts known. Keep this order.
    m_S_FillMapList();
    m_S_FillLocalList();

    setWindowTitle(m_F_s_Text("CameraSetup", "Camera Setup"));
    pGroup->setTitle(windowTitle());
    pMapLabel->setText(m_F_s_Text("EMapCameraList", "EMap's Camera List") + QStringLiteral(" : "));
    pLocalLabel->setText(m_F_s_Text("CameraList", "Camera List") + QStringLiteral(" : "));
    pLayerLabel->setText(m_F_s_Text("Layer", "Layer") + QStringLiteral(" : "));
    vm_pBtnMapping->setText(m_F_s_Text("MappingToGoogleMap", "Mapping To Google Map"));
    vm_pBtnUnmap->setText(m_F_s_Text("CancelGoogleMapMapping", "Cancel Google Map Mapping"));
    vm_pBtnAdd->setText(m_F_s_Text("Add", "Add"));
    vm_pBtnRemove->setText(m_F_s_Text("Remove", "Remove"));
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    // Filling the map list selected its first row and may have enabled Mapping. It is switched off
    // again here, until a click on a row or a change by Add or Remove enables it.
    vm_pBtnMapping->setEnabled(false);
}

int CDlg_CamManagement::exec()
{
    m_S_Setup();
    return QDialog::exec();
}

// Row number of the selected item, or -1 if none is selected. Check marks don't count here.
int CDlg_CamManagement::m_F_n_Selected(CListCtrlEx *pl_pList) const
{
    const QList<QTreeWidgetItem *> sel = pl_pList->selectedItems();
    return sel.isEmpty() ? -1 : pl_pList->indexOfTopLevelItem(sel.first());
}

// The old selection is cleared first, so a row number outside the list, such as 0 in an empty one,
// leaves nothing selected.
void CDlg_CamManagement::m_S_Select(CListCtrlEx *pl_pList, int vl_nRow)
{
    pl_pList->clearSelection();
    if (QTreeWidgetItem *p = pl_pList->topLevelItem(vl_nRow))
    {
        pl_pList->setCurrentItem(p);
        p->setSelected(true);
    }
}

// The rows a button works on: the checked ones if there are any, else the selected one, else none.
// With rows 1 and 3 checked and row 2 selected the result is 1, 3. The numbers ascend, and
// OnBnClickedRemove() relies on that.
QList<int> CDlg_CamManagement::m_F_list_Targets(CListCtrlEx *pl_pList) const
{
    QList<int> rows;
    for (int i = 0; i < pl_pList->GetItemCount(); ++i)
        if (pl_pList->GetCheck(i, 0))
            rows.append(i);
    if (rows.isEmpty() && m_F_n_Selected(pl_pList) >= 0)
        rows.append(m_F_n_Selected(pl_pList));
    return rows;
}

// Each map row carries its window's address as item data, set where the row is inserted. The
// address doesn't keep the window alive, so a row must go before its window is deleted.
CWndPosition *CDlg_CamManagement::m_F_p_RowWnd(int vl_nRow) const
{
    return reinterpret_cast<CWndPosition *>(quintptr(vm_pMapList->GetItemData(vl_nRow)));
}

// Rebuilds the rows from vm_pListCam, so cameras that exist only in vm_listNewCam wouldn't appear.
// The selection is kept by row number, not by camera, and falls back to row 0 if that number no
// longer exists.
void CDlg_CamManagement::m_S_FillMapList()
{
    const int nSel = m_F_n_Selected(vm_pMapList);
    vm_pMapList->DeleteAllItems();
    if (vm_pListCam)
        for (CWndPosition *pWnd : *vm_pListCam)
        {
            const nsWndPosition::stDef_Position *pos = pWnd->m_F_p_GetData();
            const int nCam = vm_xmlEMap.m_F_n_GetInt(pos->sPath, QStringLiteral("Cam"), -1);
            const int n = vm_pMapList->GetItemCount();
            vm_pMapList->InsertItem(n, QString());
            // The last three characters of the node path are the camera's number on the map: a
            // path ending in /C012 shows 012. OnBnClickedAdd() reads the numbers in use back from
            // this column.
            vm_pMapList->SetItemText(n, 1, pos->sPath.right(3));
            vm_pMapList->SetItemText(n, 2, m_F_s_SystemName(nCam));
            vm_pMapList->SetItemText(n, 3, QString::asprintf("%03d", nCam));
            vm_pMapList->SetItemText(n, s_nColLatLng, EMapManage::s_F_s_LatLngText(pos->fLat, pos->fLng));
            vm_pMapList->SetItemData(n, quintptr(pWnd));
        }
    const int nRows = vm_pMapList->GetItemCount();
    vm_pBtnAdd->setEnabled(nRows < CEMapDoc::vs_nMaxCameras && vm_pLocalList->GetItemCount() > 0);
    vm_pBtnRemove->setEnabled(nRows > 0);
    vm_pBtnMapping->setEnabled(nRows > 0);
    vm_pBtnUnmap->setEnabled(nRows > 0);
    m_S_Select(vm_pMapList, nSel >= 0 && nSel < nRows ? nSel : 0);
    // Selecting by code sends no itemClicked, so the button states set above are refined here for
    // the selected row.
    OnMapSelection();
}

// Lists devices D000 to D063 by number, whatever their order in the XML, and leaves out those
// whose channel C000 is not enabled. A missing Enable counts as 0.
void CDlg_CamManagement::m_S_FillLocalList()
{
    vm_pLocalList->DeleteAllItems();
    QStringList keys;
    if (vm_pXmlSystem)
        vm_pXmlSystem->m_F_n_GetChildKey(QStringLiteral("/root/Device"), keys);
    for (int d = 0; d < 64; ++d)
    {
        const QString sDev = QString::asprintf("D%03d", d);
        // Without a system document the key list is empty, so each pass ends here and
        // vm_pXmlSystem is not dereferenced below.
        if (!keys.contains(sDev))
            continue;
        const QString sCh = QStringLiteral("/root/Device/") + sDev + QStringLiteral("/C000");
        if (CEMapDoc::s_F_n_ToInt(vm_pXmlSystem->m_F_s_GetValue(sCh, QStringLiteral("Enable"), QStringLiteral("0"))) ==
            0)
            continue;
        const int n = vm_pLocalList->GetItemCount();
        vm_pLocalList->InsertItem(n, QString());
        vm_pLocalList->SetItemText(n, 1, QString::asprintf("%03d", d));
        vm_pLocalList->SetItemText(n, 2, vm_pXmlSystem->m_F_s_GetValue(sCh, QStringLiteral("Name")));
    }
    vm_pBtnAdd->setEnabled(vm_pMapList->GetItemCount() < CEMapDoc::vs_nMaxCameras &&
                           vm_pLocalList->GetItemCount() > 0);
    m_S_Select(vm_pLocalList, 0);
}

// Mapping needs a selected row. Remove is also allowed when the header's check box has checked all
// rows, since it works on checked rows without a selection. Unmap needs a selected row that has
// coordinates.
void CDlg_CamManagement::OnMapSelection()
{
    const int nRows = vm_pMapList->GetItemCount();
    const int nSel = m_F_n_Selected(vm_pMapList);
    vm_pBtnRemove->setEnabled(nRows > 0 && (nSel >= 0 || vm_bMapChecked));
    vm_pBtnMapping->setEnabled(nSel >= 0);
    vm_pBtnUnmap->setEnabled(nSel >= 0 && !vm_pMapList->GetItemText(nSel, s_nColLatLng).contains(u"N/A"));
}

// Add is enabled if the map has room and there is something to add: a selected row, or a non-empty
// list checked as a whole.
void CDlg_CamManagement::OnLocalSelection()
{
    const int nSel = m_F_n_Selected(vm_pLocalList);
    if (!vm_bLocalChecked && nSel < 0)
        vm_pBtnAdd->setEnabled(false);
    else if (vm_pMapList->GetItemCount() < CEMapDoc::vs_nMaxCameras)
        vm_pBtnAdd->setEnabled(nSel >= 0 || (vm_bLocalChecked && vm_pLocalList->GetItemCount() > 0));
    else
        vm_pBtnAdd->setEnabled(false);
}

// Adds the checked or selected devices to the place, one node, window and row each. It stops at
// the camera limit, when no number is free, or when the XML refuses a node; what was added before
// stays.
void CDlg_CamManagement::OnBnClickedAdd()
{
    const QList<int> targets = m_F_list_Targets(vm_pLocalList);
    if (targets.isEmpty() || !vm_pPlace)
        return;
    const QString sPlace = vm_pPlace->m_F_p_GetData()->sPath;
    for (int nLocal : targets)
    {
        if (vm_pMapList->GetItemCount() >= CEMapDoc::vs_nMaxCameras)
            break;
        // Collected anew for each device, because the row added in the previous pass has taken a
        // number.
        QList<int> used;
        for (int i = 0; i < vm_pMapList->GetItemCount(); ++i)
            used.append(EMapManage::s_F_n_NumberOfName(vm_pMapList->GetItemText(i, 1)));
        const int nNum = EMapManage::s_F_n_LowestFree(used, CEMapDoc::vs_nMaxCameras);
        // The device number as three digits, in the same form as the Cam column, so that the
        // duplicate check below can compare texts. A device can stand on a place only once.
        const QString sDev = vm_pLocalList->GetItemText(nLocal, 1).right(3);
        for (int i = 0; i < vm_pMapList->GetItemCount(); ++i)
            if (vm_pMapList->GetItemText(i, 3) == sDev)
            {
                QString sText;
                vm_pEnv->m_F_n_LoadString(QStringLiteral("CameraReapeat"), sText, QString());
                // The number is put in by plain replacement, so the loaded text is not used as a
                // printf format.
                sText.replace(QStringLiteral("%s"), sDev);
                const QString sCaption = m_F_s_Text("Error", "Error");
                if (vm_fnMessage)
                    vm_fnMessage(sText, sCaption);
                else
                    QMessageBox::information(this, sCaption, sText, QMessageBox::Ok);
                return; // cameras added for earlier rows stay
            }
        if (nNum < 0)
            break;
        const int nDev = EMapManage::s_F_n_NumberOfName(sDev);
        // Number 5 gives a path ending in /C005. The last four characters are the node's key,
        // which OnBnClickedRemove() cuts off again in the same way.
        const QString sPath = sPlace + QString::asprintf("/C%03d", nNum);
        CXmlObj *x = vm_xmlEMap.m_F_p_Xml();
        if (!x->m_F_b_AddNods(sPlace, sPath.right(4)))
            break;
        x->m_F_b_SetValue(sPath, QStringLiteral("Type"), LONG(CEMapDoc::emDef_Camera));
        x->m_F_b_SetValue(sPath, QStringLiteral("PositionX"), QStringLiteral("0"));
        x->m_F_b_SetValue(sPath, QStringLiteral("PositionY"), QStringLiteral("0"));
        x->m_F_b_SetValue(sPath, QStringLiteral("RotateAngle"), LONG(0));
        // 2000 lies outside the range of any latitude or longitude and stands for "not mapped";
        // the row gets the matching N/A text below.
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapLat"), QStringLiteral("2000"));
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapLng"), QStringLiteral("2000"));
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapZoom"), QStringLiteral("0"));
        x->m_F_b_SetValue(sPath, QStringLiteral("Cam"), LONG(nDev));
        nsWndPosition::stDef_Position pos;
        pos.sPath = sPath;
        pos.nType = CEMapDoc::emDef_Camera;
        auto *pWnd = new CWndPosition;
        pWnd->m_S_Create(vm_pWndMapParent, vm_nNextWndID++, pos, 0, true);
        // From here until the run ends the dialog owns the window: Remove, reject() and the
        // destructor delete what this list holds.
        vm_listNewCam.append(pWnd);
        const int n = vm_pMapList->GetItemCount();
        vm_pMapList->InsertItem(n, QString());
        vm_pMapList->SetItemText(n, 1, QString::asprintf("%03d", nNum));
        vm_pMapList->SetItemText(n, 2, vm_pLocalList->GetItemText(nLocal, 2));
        vm_pMapList->SetItemText(n, 3, sDev);
        vm_pMapList->SetItemText(n, s_nColLatLng, QStringLiteral("N/A , N/A"));
        vm_pMapList->SetItemData(n, quintptr(pWnd));
    }
    vm_pBtnRemove->setEnabled(true);
    vm_pBtnMapping->setEnabled(true);
    // The row selected below is normally the camera just added, which has no coordinates to cancel
    // yet.
    vm_pBtnUnmap->setEnabled(false);
    if (vm_pMapList->GetItemCount() >= CEMapDoc::vs_nMaxCameras)
        vm_pBtnAdd->setEnabled(false);
    m_S_Select(vm_pMapList, vm_pMapList->GetItemCount() - 1);
}

// Records an existing camera whose coordinates changed, once only. A new camera is left out, so
// the lists of new and moved cameras have no window in common.
void CDlg_CamManagement::m_S_MarkMoved(CWndPosition *pl_pWnd)
{
    if (!vm_listNewCam.contains(pl_pWnd) && !vm_listMovedCam.contains(pl_pWnd))
        vm_listMovedCam.append(pl_pWnd);
}

// Lets the user pick coordinates for the selected row in a map dialog; check marks play no part. A
// double click on a row comes here as well.
void CDlg_CamManagement::OnBnClickedMapping()
{
    const int nRow = m_F_n_Selected(vm_pMapList);
    CWndPosition *pWnd = nRow >= 0 ? m_F_p_RowWnd(nRow) : nullptr;
    if (!pWnd)
        return;
    const QString sPath = pWnd->m_F_p_GetData()->sPath;
    CDlg_GoogleMap dlg(this, vm_pEnv);
    dlg.m_S_SetPageUrl(vm_pXmlSystem);
    // Mapping and Unmap write to the XML but leave the window's own data alone, so after a change
    // in this run fLat and fLng there are out of date.
    if (vm_listNewCam.contains(pWnd) || vm_listMovedCam.contains(pWnd))
    {
        // The copy holds what this run chose already.
        dlg.vm_fLat = CEMapDoc::s_F_f_ToDouble(vm_xmlEMap.m_F_s_GetText(sPath, QStringLiteral("GMapLat")));
        dlg.vm_fLng = CEMapDoc::s_F_f_ToDouble(vm_xmlEMap.m_F_s_GetText(sPath, QStringLiteral("GMapLng")));
    }
    else
    {
        dlg.vm_fLat = pWnd->m_F_p_GetData()->fLat;
        dlg.vm_fLng = pWnd->m_F_p_GetData()->fLng;
    }
    dlg.vm_nZoom = vm_xmlEMap.m_F_n_GetInt(sPath, QStringLiteral("GMapZoom"), 0);
    dlg.vm_sFilePath.clear();
    dlg.vm_bPositionOnly = true;
    // The map dialog runs its own event loop, in which this dialog can be closed or destroyed. The
    // guarded pointer is tested first, because vm_bEnded can't be read from a destroyed object;
    // after an end by reject() pWnd may point to a deleted window.
    QPointer<CDlg_CamManagement> self(this);
    const int nResult = vm_fnRunDialog ? vm_fnRunDialog(&dlg) : dlg.exec();
    if (!self || vm_bEnded || nResult != QDialog::Accepted)
        return;
    CXmlObj *x = vm_xmlEMap.m_F_p_Xml();
    // Written with seven decimals: 25.5 becomes 25.5000000.
    x->m_F_b_SetValue(sPath, QStringLiteral("GMapLat"), QString::asprintf("%.07f", dlg.vm_fLat));
    x->m_F_b_SetValue(sPath, QStringLiteral("GMapLng"), QString::asprintf("%.07f", dlg.vm_fLng));
    x->m_F_b_SetValue(sPath, QStringLiteral("GMapZoom"), LONG(dlg.vm_nZoom));
    // The row may have moved while the dialog was open; find it by its window.
    for (int i = 0; i < vm_pMapList->GetItemCount(); ++i)
        if (m_F_p_RowWnd(i) == pWnd)
            vm_pMapList->SetItemText(i, s_nColLatLng, EMapManage::s_F_s_LatLngText(dlg.vm_fLat, dlg.vm_fLng));
    vm_pBtnUnmap->setEnabled(true);
    m_S_MarkMoved(pWnd);
}

// Takes the coordinates from the checked rows, or from the selected one. Rows already at N/A are
// skipped, so their cameras don't get into the moved list.
void CDlg_CamManagement::OnBnClickedUnmap()
{
    for (int nRow : m_F_list_Targets(vm_pMapList))
    {
        if (vm_pMapList->GetItemText(nRow, s_nColLatLng).contains(u"N/A"))
            continue;
        CWndPosition *pWnd = m_F_p_RowWnd(nRow);
        const QString sPath = pWnd->m_F_p_GetData()->sPath;
        CXmlObj *x = vm_xmlEMap.m_F_p_Xml();
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapLat"), QStringLiteral("2000"));
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapLng"), QStringLiteral("2000"));
        x->m_F_b_SetValue(sPath, QStringLiteral("GMapZoom"), QStringLiteral("0"));
        vm_pMapList->SetItemText(nRow, s_nColLatLng, QStringLiteral("N/A , N/A"));
        m_S_MarkMoved(pWnd);
    }
    // The loop may have worked on checked rows only, so the button is set again by the selected
    // row.
    const int nSel = m_F_n_Selected(vm_pMapList);
    vm_pBtnUnmap->setEnabled(nSel >= 0 && !vm_pMapList->GetItemText(nSel, s_nColLatLng).contains(u"N/A"));
}

void CDlg_CamManagement::OnBnClickedRemove()
{
    const QList<int> targets = m_F_list_Targets(vm_pMapList);
    if (targets.isEmpty())
        return;
    // Rows go from the last so that the earlier numbers stay right.
    for (auto it = targets.crbegin(); it != targets.crend(); ++it)
    {
        CWndPosition *pWnd = m_F_p_RowWnd(*it);
        vm_pMapList->DeleteItem(*it);
        if (!pWnd)
            continue;
        const QString sPath = pWnd->m_F_p_GetData()->sPath;
        // Splits the path into parent and key: the last five characters are the slash and the key,
        // as in /C005, and the last four the key alone.
        vm_xmlEMap.m_F_p_Xml()->m_F_b_RemoveNods(sPath.left(sPath.size() - 5), sPath.right(4));
        // A new camera's window belongs to this dialog and is deleted at once. An existing one is
        // only moved to the deleted list and stays alive, since the run may still be cancelled.
        if (vm_listNewCam.removeAll(pWnd))
            delete pWnd;
        else
        {
            vm_listMovedCam.removeAll(pWnd);
            vm_listDelCam.append(pWnd);
        }
    }
    const int nRows = vm_pMapList->GetItemCount();
    // The row that followed the last removed one, at its new number. Removing rows 1 and 3 of 5
    // gives 3 - 2 + 1 = 2, which is the old row 4. If the end of the list was removed, the next
    // line falls back to the last remaining row.
    const int nLast = targets.last() - int(targets.size()) + 1;
    m_S_Select(vm_pMapList, nRows == 0 ? 0 : std::min(std::max(nLast, 0), nRows - 1));
    const int nLocal = m_F_n_Selected(vm_pLocalList);
    if (nLocal >= 0 || (vm_bLocalChecked && vm_pLocalList->GetItemCount() > 0))
        vm_pBtnAdd->setEnabled(nRows < CEMapDoc::vs_nMaxCameras);
    else
        vm_pBtnAdd->setEnabled(false);
    OnMapSelection();
}

// Handles the header check box that checks or clears a whole list. The state is kept in
// vm_bMapChecked or vm_bLocalChecked, because the selection handlers must allow Remove and Add for
// checked rows without a selected one.
void CDlg_CamManagement::OnCheckAll(CListCtrlEx *pl_pList, int vl_nColumn, int vl_nState)
{
    if (vl_nColumn < 0)
        return;
    if (pl_pList == vm_pMapList)
    {
        const int nSel = m_F_n_Selected(vm_pMapList);
        if (vl_nState == 1 && vm_pMapList->GetItemCount() > 0)
        {
            vm_pBtnRemove->setEnabled(true);
            // Allowed even if no row has coordinates, as OnBnClickedUnmap() skips the N/A rows
            // itself.
            vm_pBtnUnmap->setEnabled(true);
        }
        else if (vl_nState == 0 && nSel < 0)
        {
            vm_pBtnRemove->setEnabled(false);
            vm_pBtnUnmap->setEnabled(false);
        }
        else if (vl_nState == 0)
            vm_pBtnUnmap->setEnabled(!vm_pMapList->GetItemText(nSel, s_nColLatLng).contains(u"N/A"));
        vm_bMapChecked = vl_nState == 1;
    }
    else if (pl_pList == vm_pLocalList)
    {
        const bool bRoom = vm_pMapList->GetItemCount() < CEMapDoc::vs_nMaxCameras;
        if (vl_nState == 1 && vm_pLocalList->GetItemCount() > 0 && bRoom)
            vm_pBtnAdd->setEnabled(true);
        else if (!((vl_nState == 1 || m_F_n_Selected(vm_pLocalList) >= 0) && bRoom &&
                   vm_pLocalList->GetItemCount() < CEMapDoc::vs_nMaxCameras))
            vm_pBtnAdd->setEnabled(false);
        vm_bLocalChecked = vl_nState == 1;
    }
}

void CDlg_CamManagement::OnBnClickedOK()
{
    // The count must be in the working document before its text is copied to the caller's below.
    if (vm_pPlace)
        vm_xmlEMap.m_F_p_Xml()->m_F_b_SetValue(vm_pPlace->m_F_p_GetData()->sPath, QStringLiteral("CamCount"),
                                               LONG(vm_pMapList->GetItemCount()));
    if (vm_pXmlEMap)
        vm_pXmlEMap->m_F_b_LoadText(vm_xmlEMap.m_F_p_Xml()->m_F_s_GetXML());
    // Set before done(), so that an OnBnClickedMapping() still waiting for its map dialog gives up
    // when it resumes. The new, moved and deleted lists stay filled as the result of the run.
    vm_bEnded = true;
    done(QDialog::Accepted);
}

void CDlg_CamManagement::m_S_DropNew()
{
    // The member is emptied before the windows are deleted, so it never holds pointers to deleted
    // ones, and a second call, as by the destructor after reject(), finds nothing to delete.
    const QList<CWndPosition *> list = vm_listNewCam;
    vm_listNewCam.clear();
    qDeleteAll(list);
}

void CDlg_CamManagement::OnBnClickedCancel()
{
    reject();
}

void CDlg_CamManagement::reject()
{
    // Escape and the close box too: nothing reaches the caller.
    vm_bEnded = true;
    m_S_DropNew();
    // These windows existed before the run and are not deleted; only the record of the changes is
    // dropped.
    vm_listDelCam.clear();
    vm_listMovedCam.clear();
    QDialog::reject();
}
