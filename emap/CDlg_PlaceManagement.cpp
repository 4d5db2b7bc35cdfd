/*
 * Lets the user add, rename, re-picture and remove places in the dialog's own e-map document,
 * whose text replaces the caller's document on OK. vm_listItem holds the entries, each pointing to
 * a place's window; the visible rows are rebuilt from it through the layer filter after every
 * change, and each row carries its entry's address. Windows of existing places stay the caller's,
 * while those of added places are made here. New, changed and deleted places are also collected in
 * lists for the caller to read after OK. Cancel and Escape empty these lists and delete the added
 * windows.
 */
#include "emap/CDlg_PlaceManagement.h"

#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/EMapManage.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/core/CFitText.h"
#include "gui/list/CListCtrlEx.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace
{
    // Whether a path is the place's own or one below it.
    bool Within(const QString &vl_sPath, const QString &vl_sPlace)
    {
        // The character after the prefix must be a slash, so that a longer number is not taken for
        // a child: for place "/root/P1", "/root/P1/P2" is within, "/root/P10" is not. Equal
        // lengths are tested first, which keeps the index inside the string.
        return vl_sPath.startsWith(vl_sPlace) && (vl_sPath.size() == vl_sPlace.size() || vl_sPath[vl_sPlace.size()] == u'/');
    }
}

CDlg_PlaceManagement::CDlg_PlaceManagement(QWidget *pl_pParent, CEnvObj *pl_pEnv)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CDlg_PlaceManagement"));
    setModal(true);
}

CDlg_PlaceManagement::~CDlg_PlaceManagement()
{
    // Also runs after OK, and deletes whatever is still in vm_listNewPlace together with its
    // windows. A caller that keeps new places must take them out of that list before the dialog
    // goes.
    m_S_DropAll();
}

QString CDlg_PlaceManagement::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Returns a QMessageBox button value. A replacement in vm_fnMessage has to do the same, since
// OnBnClickedRemovePlace goes on only when it gets QMessageBox::Yes.
int CDlg_PlaceManagement::m_F_n_Message(const char *pl_szKey, const char *pl_szDefault, bool vl_bQuestion)
{
    const QString sText = m_F_s_Text(pl_szKey, pl_szDefault);
    const QString sCaption = vl_bQuestion ? m_F_s_Text("Warning", "Warning") : m_F_s_Text("Error", "Error");
    if (vm_fnMessage)
        return vm_fnMessage(sText, sCaption, vl_bQuestion);
    if (vl_bQuestion)
        return QMessageBox::warning(this, sCaption, sText, QMessageBox::Yes | QMessageBox::No);
    return QMessageBox::information(this, sCaption, sText, QMessageBox::Ok);
}

// An empty result means no choice was made. The file dialog runs its own event loop, so this
// dialog can end or be destroyed before the call returns; callers check for that before touching
// entries.
QString CDlg_PlaceManagement::m_F_s_ChoosePicture()
{
    if (vm_fnOpenPicture)
        return vm_fnOpenPicture();
    return QFileDialog::getOpenFileName(this, QString(), QStringLiteral("*.bmp;*.jpg"),
                                        QStringLiteral("BMP Files (*.bmp);;JPEG Files (*.jpg)"));
}

CPngBtn *CDlg_PlaceManagement::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case vs_nBtnAddPlace:
        return vm_pBtnAdd;
    case vs_nBtnRemovePlace:
        return vm_pBtnRemove;
    case vs_nBtnChangeImage:
        return vm_pBtnImage;
    case vs_nBtnUpdate:
        return vm_pBtnUpdate;
    case vs_nBtnOK:
        return vm_pBtnOK;
    case vs_nBtnCancel:
        return vm_pBtnCancel;
    default:
        return nullptr;
    }
}

QLineEdit *CDlg_PlaceManagement::m_F_p_Edit(int vl_nID) const
{
    // The order must match the table in m_S_Setup, which fills vm_pEdits. Other methods use the
    // indexes directly: 1 is the name, 4 the image path and 5 the remark.
    const int ids[6] = {vs_nLayer, vs_nName, vs_nPlaceCount, vs_nCamCount, vs_nImagePath, vs_nRemark};
    for (int i = 0; i < 6; ++i)
        if (ids[i] == vl_nID)
            return vm_pEdits[i];
    return nullptr;
}

// The caller sets the place list, the current place and the documents before this runs, because
// the list is filled from them here.
void CDlg_PlaceManagement::m_S_Setup()
{
    if (vm_bSetUp)
        return;
    vm_bSetUp = true;
    const QFont f = font();
    // Positions below are in dialog units; this scales them to pixels by the dialog's font, so the
    // layout follows the font size.
    const auto rc = [&f](int x, int y, int w, int h) {
        return QRect(CDlgUnit::s_F_n_ToPixelX(f, x), CDlgUnit::s_F_n_ToPixelY(f, y), CDlgUnit::s_F_n_ToPixelX(f, w),
                     CDlgUnit::s_F_n_ToPixelY(f, h));
    };
    resize(rc(0, 0, 492, 383).size());
    auto *pGroup = new QGroupBox(this);
    pGroup->setGeometry(rc(9, 7, 471, 353));
    auto *pSetting = new QGroupBox(this);
    pSetting->setGeometry(rc(19, 18, 221, 156));
    struct
    {
        int nID, x, y, w, h;
        const char *szKey, *szDefault;
    } const edits[6] = {{vs_nLayer, 87, 28, 147, 14, "Layer", "Layer"},
                        {vs_nName, 87, 48, 147, 14, "Name", "Name"},
                        {vs_nPlaceCount, 87, 67, 147, 14, "PlaceCount", "Place Count"},
                        {vs_nCamCount, 87, 85, 147, 14, "CameraCount", "Camera Count"},
                        {vs_nImagePath, 87, 104, 148, 14, "ImagePath", "Image Path"},
                        {vs_nRemark, 86, 123, 148, 14, "Remark", "Remark"}};
    for (int i = 0; i < 6; ++i)
    {
        auto *pEdit = new QLineEdit(this);
        pEdit->setObjectName(QString::number(edits[i].nID));
        pEdit->setGeometry(rc(edits[i].x, edits[i].y, edits[i].w, edits[i].h));
        // Name and remark are the only fields typed by the user; the rest show what the document
        // holds.
        pEdit->setReadOnly(edits[i].nID != vs_nName && edits[i].nID != vs_nRemark);
        vm_pEdits[i] = pEdit;
        auto *pLabel = new QLabel(this);
        pLabel->setGeometry(rc(28, edits[i].y + 2, 50, 8));
        pLabel->setText(m_F_s_Text(edits[i].szKey, edits[i].szDefault) + QStringLiteral(" : "));
        CFitText::s_S_LabelAndField(pLabel, pEdit);
    }
    const auto button = [&](int vl_nID, const QRect &vl_rc) {
        auto *p = new CPngBtn(this);
        // QRect::right() is left + width - 1, so adding 1 gives the real edge: left 26 and width
        // 100 make right() 125 and the value passed 126.
        p->m_S_Create(this, vl_nID, CRect(vl_rc.left(), vl_rc.top(), vl_rc.right() + 1, vl_rc.bottom() + 1),
                      QString(), QString(), false);
        p->setObjectName(QString::number(vl_nID));
        p->setAutoDefault(false);
        return p;
    };
    vm_pBtnAdd = button(vs_nBtnAddPlace, rc(26, 141, 100, 14));
    vm_pBtnRemove = button(vs_nBtnRemovePlace, rc(135, 141, 100, 14));
    vm_pBtnImage = button(vs_nBtnChangeImage, rc(26, 157, 100, 14));
    vm_pBtnUpdate = button(vs_nBtnUpdate, rc(135, 157, 100, 14));
    vm_pBtnOK = button(vs_nBtnOK, rc(373, 362, 50, 14));
    vm_pBtnCancel = button(vs_nBtnCancel, rc(431, 362, 50, 14));
    connect(vm_pBtnAdd, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedAddPlace);
    connect(vm_pBtnRemove, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedRemovePlace);
    connect(vm_pBtnImage, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedChangeImage);
    connect(vm_pBtnUpdate, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedUpdate);
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &CDlg_PlaceManagement::OnBnClickedCancel);

    vm_wndMap = new CWndMapContainer;
    vm_wndMap->m_S_Create(rc(248, 24, 222, 150), this, vs_nMapWnd, vm_pEnv);
    vm_wndMap->show();

    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nList));
    vm_pList->setGeometry(rc(19, 183, 452, 138));
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    // Column 0 holds just the check box. Columns 1 to 6 follow the order of the edits, shifted by
    // one, and m_S_ShowSelection copies between them on that basis.
    vm_pList->InsertColumn(0, QString(), 0, 21, -1, true);
    vm_pList->InsertColumn(1, m_F_s_Text("Layer", "Layer"), 0, 150);
    vm_pList->InsertColumn(2, m_F_s_Text("Name", "Name"), 0, 130);
    vm_pList->InsertColumn(3, m_F_s_Text("PlaceCount", "Place Count"), 0, 75);
    vm_pList->InsertColumn(4, m_F_s_Text("CameraCount", "Camera Count"), 0, 85);
    vm_pList->InsertColumn(5, m_F_s_Text("ImagePath", "Image Path"), 0, 280);
    vm_pList->InsertColumn(6, m_F_s_Text("Remark", "Remark"), 0, 170);
    connect(vm_pList, &QTreeWidget::itemClicked, this, [this] { m_S_ShowSelection(); });
    connect(vm_pList, &CListCtrlEx::sig_CellCheck, this, [this](int, int) { m_S_ShowSelection(); });
    connect(vm_pList, &CListCtrlEx::sig_CheckAll, this,
            [this](CListCtrlEx *, const CListCtrlEx::stDef_AllCheckBoxStatus *pl_pSt) {
                if (pl_pSt)
                    OnCheckAll(pl_pSt->vm_nColumn, pl_pSt->vm_nState);
            });

    auto *pFilterGroup = new QGroupBox(this);
    pFilterGroup->setGeometry(rc(18, 322, 453, 32));
    pFilterGroup->setTitle(m_F_s_Text("LayerFilter", "Layer Filter"));
    for (int k = 1; k <= 3; ++k)
    {
        auto *pBox = new QCheckBox(this);
        pBox->setObjectName(QString::number(vs_nFilter1 + k - 1));
        pBox->setGeometry(rc(24 + 72 * (k - 1), 336, 66, 10));
        pBox->setText(m_F_s_Text("Layer", "Layer") + QStringLiteral(" %1").arg(k));
        // Checked before the connect, so that set-up does not trigger OnLayerFilter and a refill
        // for each box.
        pBox->setChecked(true);
        connect(pBox, &QCheckBox::toggled, this, [this, k](bool vl_b) { OnLayerFilter(k, vl_b); });
        vm_pFilter[k - 1] = pBox;
    }

    // Comes after all controls are made: filling ends in m_S_ShowSelection, which uses the map
    // window, the edits and four of the buttons.
    m_S_FillList();
    setWindowTitle(m_F_s_Text("PlaceSetup", "Place Setup"));
    pGroup->setTitle(windowTitle());
    pSetting->setTitle(m_F_s_Text("PlaceSetting", "Place Setting"));
    vm_pBtnAdd->setText(m_F_s_Text("AddPlace", "Add Place"));
    vm_pBtnRemove->setText(m_F_s_Text("RemovePlace", "Remove Place"));
    vm_pBtnImage->setText(m_F_s_Text("ChangeMapImage", "Change Map Image"));
    vm_pBtnUpdate->setText(m_F_s_Text("Update", "Update"));
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
}

int CDlg_PlaceManagement::exec()
{
    m_S_Setup();
    return QDialog::exec();
}

// Gives null for a row out of range, including the -1 of m_F_n_Selected, so callers can pass the
// selection straight in and test the result. The row only borrows the entry; vm_listItem holds it.
CDlg_PlaceManagement::stDef_PlaceItem *CDlg_PlaceManagement::m_F_p_RowEntry(int vl_nRow) const
{
    if (vl_nRow < 0 || vl_nRow >= vm_pList->GetItemCount())
        return nullptr;
    return reinterpret_cast<stDef_PlaceItem *>(quintptr(vm_pList->GetItemData(vl_nRow)));
}

int CDlg_PlaceManagement::m_F_n_Selected() const
{
    const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
    return sel.isEmpty() ? -1 : vm_pList->indexOfTopLevelItem(sel.first());
}

// A row that does not exist leaves nothing selected.
void CDlg_PlaceManagement::m_S_Select(int vl_nRow)
{
    vm_pList->clearSelection();
    if (QTreeWidgetItem *p = vm_pList->topLevelItem(vl_nRow))
    {
        vm_pList->setCurrentItem(p);
        p->setSelected(true);
    }
}

// Searches the visible rows only, so a place hidden by the layer filter gives -1 just like an
// unknown path.
int CDlg_PlaceManagement::m_F_n_RowOf(const QString &vl_sPath) const
{
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (stDef_PlaceItem *p = m_F_p_RowEntry(i); p && p->pWnd->m_F_p_GetData()->sPath == vl_sPath)
            return i;
    return -1;
}

bool CDlg_PlaceManagement::m_F_b_AnyChecked() const
{
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetCheck(i, 0))
            return true;
    return false;
}

// Texts are read from the dialog's own document at the time of the call, so edits not yet
// confirmed with OK show up. The entry's address is stored last as the row's data, for
// m_F_p_RowEntry to find.
void CDlg_PlaceManagement::m_S_AppendRow(int vl_nRow, stDef_PlaceItem *pl_pEntry)
{
    const QString sPath = pl_pEntry->pWnd->m_F_p_GetData()->sPath;
    const CEMapDoc::stDef_Element e = vm_xmlEMap.m_F_st_Read(sPath);
    vm_pList->InsertItem(vl_nRow, QString());
    vm_pList->SetItemText(vl_nRow, 1, EMapManage::s_F_s_PlaceChain(vm_xmlEMap, sPath));
    vm_pList->SetItemText(vl_nRow, 2, e.sName);
    vm_pList->SetItemText(vl_nRow, 3, QString::number(e.nPlaceCount));
    vm_pList->SetItemText(vl_nRow, 4, QString::number(e.nCamCount));
    vm_pList->SetItemText(vl_nRow, 5, e.sMapPath);
    vm_pList->SetItemText(vl_nRow, 6, e.sRemark);
    vm_pList->SetItemData(vl_nRow, quintptr(pl_pEntry));
}

void CDlg_PlaceManagement::m_S_FillList()
{
    // Taken before the rows go, since the selection disappears with them. Check marks are not
    // carried over, so each refill starts with no row ticked.
    int nSel = m_F_n_Selected();
    vm_pList->DeleteAllItems();
    // The first fill makes one entry for each of the caller's windows, in the caller's order and
    // without applying the filter. Later fills reuse the entries.
    if (vm_listItem.isEmpty())
    {
        if (vm_pListPlace)
            for (CWndPosition *pWnd : *vm_pListPlace)
            {
                auto *pEntry = new stDef_PlaceItem{pWnd, nullptr};
                vm_listItem.append(pEntry);
                // The row is not appended yet, so the present count is the index it is about to
                // get.
                if (pWnd == vm_pCurPlace)
                    nSel = vm_pList->GetItemCount();
                m_S_AppendRow(vm_pList->GetItemCount(), pEntry);
            }
    }
    else
        for (stDef_PlaceItem *pEntry : vm_listItem)
        {
            const int nLayer = vm_xmlEMap.m_F_n_GetInt(pEntry->pWnd->m_F_p_GetData()->sPath, QStringLiteral("Layer"), 0);
            // A filter slot holds its layer number, or 0 when its box is off. With box 2 off the
            // slots are 1, 0, 3: an entry on layer 2 matches none and is left out, while layer 0
            // always passes.
            if (nLayer > 0 && nLayer != vm_nLayerFilter[0] && nLayer != vm_nLayerFilter[1] &&
                nLayer != vm_nLayerFilter[2])
                continue;
            m_S_AppendRow(vm_pList->GetItemCount(), pEntry);
        }
    // The selection is kept by row number, not by place, and falls back to the first row: with row
    // 4 selected and three rows left after filtering, row 0 is chosen.
    m_S_Select(nSel >= 0 && nSel < vm_pList->GetItemCount() ? nSel : 0);
    m_S_ShowSelection();
}

// Brings edits, picture and buttons in line with the selected row. It overwrites the edits, so
// text typed but not yet used by Add or Update is lost when a row is clicked or ticked.
void CDlg_PlaceManagement::m_S_ShowSelection()
{
    const int nSel = m_F_n_Selected();
    stDef_PlaceItem *pEntry = m_F_p_RowEntry(nSel);
    // Ticked rows alone are enough for Remove, even with the top map or nothing selected. For a
    // selected place the button is enabled further down regardless of ticks.
    vm_pBtnRemove->setEnabled(m_F_b_AnyChecked());
    if (!pEntry)
    {
        vm_wndMap->m_S_LoadMap(QString(), nullptr);
        vm_pBtnAdd->setEnabled(false);
        vm_pBtnImage->setEnabled(false);
        vm_pBtnUpdate->setEnabled(false);
        for (QLineEdit *p : vm_pEdits)
            p->clear();
        return;
    }
    for (int i = 0; i < 4; ++i)
        vm_pEdits[i]->setText(vm_pList->GetItemText(nSel, i + 1));
    // The top map can take new places but cannot be edited or removed itself, so its image path
    // and remark are blanked and just Add is switched on.
    if (pEntry->pWnd->m_F_p_GetData()->nType == CEMapDoc::emDef_TopMap)
    {
        vm_pEdits[4]->clear();
        vm_pEdits[5]->clear();
        vm_wndMap->m_S_LoadMap(QString(), nullptr);
        vm_pBtnAdd->setEnabled(true);
        vm_pBtnImage->setEnabled(false);
        vm_pBtnUpdate->setEnabled(false);
        return;
    }
    vm_pEdits[4]->setText(vm_pList->GetItemText(nSel, 5));
    vm_pEdits[5]->setText(vm_pList->GetItemText(nSel, 6));
    vm_wndMap->m_S_LoadMap(vm_pList->GetItemText(nSel, 5), nullptr);
    vm_pBtnAdd->setEnabled(true);
    vm_pBtnRemove->setEnabled(true);
    vm_pBtnImage->setEnabled(true);
    vm_pBtnUpdate->setEnabled(true);
}

// Adds a place below the selected row, using the text now in the name and remark edits. The name,
// layer and count checks all come before the document is touched, so a refusal changes nothing.
void CDlg_PlaceManagement::OnBnClickedAddPlace()
{
    stDef_PlaceItem *pParent = m_F_p_RowEntry(m_F_n_Selected());
    if (!pParent)
        return;
    const QString sName = vm_pEdits[1]->text(), sRemark = vm_pEdits[5]->text();
    if (sName.isEmpty())
    {
        m_F_n_Message("PlaceNameEmpty", "Place Name Is Empty!", false);
        return;
    }
    const QString sParent = pParent->pWnd->m_F_p_GetData()->sPath;
    const int nLayer = vm_xmlEMap.m_F_n_GetInt(sParent, QStringLiteral("Layer"), 0);
    if (nLayer >= CEMapDoc::vs_nMaxLayer)
    {
        m_F_n_Message("PlaceLayoutMax", "Place Layout Max!", false);
        return;
    }
    if (vm_xmlEMap.m_F_list_Numbers(sParent, u'P').size() >= CEMapDoc::vs_nMaxPlaces)
    {
        m_F_n_Message("PlaceLimMax", "Place Max!", false);
        return;
    }
    // The place enters the document before the picture is asked for; cancelling the file choice
    // therefore still leaves a new place, without a picture.
    const QString sPath = vm_xmlEMap.m_F_s_AddPlace(sParent, sName, sRemark);
    if (sPath.isEmpty())
        return;
    QPointer<CDlg_PlaceManagement> self(this);
    const QString sPicture = m_F_s_ChoosePicture();
    // If the dialog ended meanwhile, m_S_DropAll has deleted the entry pParent points to. The
    // guarded pointer is tested first, because vm_bEnded is itself a member of the dialog.
    if (!self || vm_bEnded)
        return;
    if (!sPicture.isEmpty())
        vm_xmlEMap.m_F_p_Xml()->m_F_b_SetValue(sPath, QStringLiteral("MapPath"), sPicture);
    vm_wndMap->m_S_LoadMap(sPicture, nullptr);
    nsWndPosition::stDef_Position pos;
    pos.sPath = sPath;
    pos.nType = CEMapDoc::emDef_Place;
    auto *pWnd = new CWndPosition;
    // The caller provides the parent window and the first free number; the number moves on with
    // each added place.
    pWnd->m_S_Create(vm_pWndMapParent, vm_nNextWndID++, pos, nLayer + 1, true);
    auto *pEntry = new stDef_PlaceItem{pWnd, pParent->pWnd};
    // Goes right behind its parent, which keeps every place directly followed by the places below
    // it: Top, A, A1, B becomes Top, A, new, A1, B. OnBnClickedRemovePlace relies on this order.
    vm_listItem.insert(vm_listItem.indexOf(pParent) + 1, pEntry);
    vm_listNewPlace.append(pEntry);
    m_S_FillList();
    // Finds no row when the new place's layer is filtered out; the selection made by m_S_FillList
    // then stays.
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (m_F_p_RowEntry(i) == pEntry)
            m_S_Select(i);
    m_S_ShowSelection();
}

void CDlg_PlaceManagement::OnBnClickedUpdate()
{
    stDef_PlaceItem *pEntry = m_F_p_RowEntry(m_F_n_Selected());
    if (!pEntry || pEntry->pWnd->m_F_p_GetData()->nType == CEMapDoc::emDef_TopMap)
        return;
    const QString sName = vm_pEdits[1]->text();
    if (sName.isEmpty())
    {
        m_F_n_Message("PlaceNameEmpty", "Place Name Is Empty!", false);
        return;
    }
    const QString sPath = pEntry->pWnd->m_F_p_GetData()->sPath;
    vm_xmlEMap.m_F_p_Xml()->m_F_b_SetValue(sPath, QStringLiteral("Name"), sName);
    vm_xmlEMap.m_F_p_Xml()->m_F_b_SetValue(sPath, QStringLiteral("Remark"), vm_pEdits[5]->text());
    // A new place is already reported to the caller as new, and a place updated twice is listed
    // once.
    if (!vm_listNewPlace.contains(pEntry) && !vm_listChangedPlace.contains(pEntry->pWnd))
        vm_listChangedPlace.append(pEntry->pWnd);
    // Every row's chain is read again, so the places below show the new name too.
    m_S_FillList();
}

void CDlg_PlaceManagement::OnBnClickedChangeImage()
{
    stDef_PlaceItem *pEntry = m_F_p_RowEntry(m_F_n_Selected());
    if (!pEntry || pEntry->pWnd->m_F_p_GetData()->nType == CEMapDoc::emDef_TopMap)
        return;
    QPointer<CDlg_PlaceManagement> self(this);
    const QString sPicture = m_F_s_ChoosePicture();
    // Unlike when adding, no choice means no change here. The end of the dialog is tested before
    // pEntry is used, as the entry may be gone by then.
    if (!self || vm_bEnded || sPicture.isEmpty())
        return;
    vm_xmlEMap.m_F_p_Xml()->m_F_b_SetValue(pEntry->pWnd->m_F_p_GetData()->sPath, QStringLiteral("MapPath"), sPicture);
    m_S_FillList();
}

void CDlg_PlaceManagement::OnBnClickedRemovePlace()
{
    if (m_F_n_Message("DeleteSelectPlace", "Delete Select Place?", true) != QMessageBox::Yes)
        return;
    // Ticked rows take precedence, and the selected row counts only when none is ticked. Entries
    // are collected up front because the rows stay as they are until the refill at the end.
    QList<stDef_PlaceItem *> targets;
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetCheck(i, 0))
            targets.append(m_F_p_RowEntry(i));
    if (targets.isEmpty())
        targets.append(m_F_p_RowEntry(m_F_n_Selected()));
    // If A and A1 below it are both ticked, removing A deletes A1's entry too. The membership test
    // compares addresses only, so it has to stand before the entry's window is read.
    for (stDef_PlaceItem *pTarget : targets)
    {
        // Entries that went with an earlier removal are skipped.
        if (!pTarget || !vm_listItem.contains(pTarget) ||
            pTarget->pWnd->m_F_p_GetData()->nType == CEMapDoc::emDef_TopMap)
            continue;
        const QString sPlace = pTarget->pWnd->m_F_p_GetData()->sPath;
        vm_xmlEMap.m_F_b_RemovePlace(sPlace);
        const qsizetype nAt = vm_listItem.indexOf(pTarget);
        // The index stays put while the list closes up behind it. With Top, A, A1, B and A at 1, A
        // is taken, then A1 at the same index, and B ends the loop. Places hidden by the filter go
        // as well, since this is the full list.
        while (nAt < vm_listItem.size() && Within(vm_listItem[nAt]->pWnd->m_F_p_GetData()->sPath, sPlace))
        {
            stDef_PlaceItem *pEntry = vm_listItem.takeAt(nAt);
            // A place added in this session is unknown to the caller, so its window is deleted
            // here. An existing one keeps its window, which is passed on in vm_listDelPlace and no
            // longer counts as changed.
            if (vm_listNewPlace.removeAll(pEntry))
                delete pEntry->pWnd;
            else
            {
                vm_listChangedPlace.removeAll(pEntry->pWnd);
                vm_listDelPlace.append(pEntry->pWnd);
            }
            delete pEntry;
        }
    }
    m_S_FillList();
}

void CDlg_PlaceManagement::OnLayerFilter(int vl_nLayer, bool vl_bChecked)
{
    if (vl_nLayer < 1 || vl_nLayer > 3)
        return;
    // The slot takes the layer's own number or 0, the form that m_S_FillList compares against.
    vm_nLayerFilter[vl_nLayer - 1] = vl_bChecked ? vl_nLayer : 0;
    m_S_FillList();
}

void CDlg_PlaceManagement::OnCheckAll(int vl_nColumn, int vl_nState)
{
    if (vl_nColumn < 0)
        return;
    // Goes by the state passed in, not by the rows' boxes. Any state but 1 falls back to the
    // selection: Remove stays enabled only for a selected place, not for the top map.
    if (vl_nState == 1)
        vm_pBtnRemove->setEnabled(vm_pList->GetItemCount() > 0);
    else
    {
        stDef_PlaceItem *pEntry = m_F_p_RowEntry(m_F_n_Selected());
        vm_pBtnRemove->setEnabled(pEntry && pEntry->pWnd->m_F_p_GetData()->nType != CEMapDoc::emDef_TopMap);
    }
}

void CDlg_PlaceManagement::OnBnClickedOK()
{
    // The one point where the caller's document is changed, replaced as a whole by the text of the
    // dialog's own.
    if (vm_pXmlEMap)
        vm_pXmlEMap->m_F_b_LoadText(vm_xmlEMap.m_F_p_Xml()->m_F_s_GetXML());
    // The new places' entries stay for the caller.
    for (stDef_PlaceItem *pEntry : vm_listItem)
        if (!vm_listNewPlace.contains(pEntry))
            delete pEntry;
    vm_listItem.clear();
    // Tells a handler still waiting in the picture choice to stop, since the entries it holds may
    // be deleted.
    vm_bEnded = true;
    done(QDialog::Accepted);
}

void CDlg_PlaceManagement::m_S_DropAll()
{
    for (stDef_PlaceItem *pEntry : vm_listNewPlace)
    {
        // Taken out of the full list first, otherwise qDeleteAll below would delete the same entry
        // twice.
        vm_listItem.removeAll(pEntry);
        delete pEntry->pWnd;
        delete pEntry;
    }
    vm_listNewPlace.clear();
    // Only the entries go here; their windows belong to the caller. Both lists end up empty, so
    // the destructor's call after reject() does nothing.
    qDeleteAll(vm_listItem);
    vm_listItem.clear();
}

void CDlg_PlaceManagement::OnBnClickedCancel()
{
    reject();
}

void CDlg_PlaceManagement::reject()
{
    // Escape and the close box too: nothing reaches the caller.
    vm_bEnded = true;
    // The lists of changed and deleted places hold windows of the caller, so they are emptied
    // below without deleting anything.
    m_S_DropAll();
    vm_listChangedPlace.clear();
    vm_listDelPlace.clear();
    QDialog::reject();
}
