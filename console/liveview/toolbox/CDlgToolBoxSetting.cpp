/*
 * Builds a modal dialog that sorts tools into three lists and stores each tool's list and row in
 * the system document. The constructor makes the controls once from the fixed tables below, while
 * DoModal refills columns, texts and rows before the event loop starts. Move buttons only shift
 * rows between the list controls. The document is touched on OK, which works out each placement
 * from the rows as they stand, writes them and saves the file. A row counter per list runs
 * alongside the controls and supplies the number of the next appended row.
 */
#include "console/liveview/toolbox/CDlgToolBoxSetting.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QHeaderView>
#include <QMessageBox>

namespace ToolBoxSettingImpl
{
    // Places in dialog units: x, y, width, height.
    struct stDef_Place
    {
        int x, y, w, h;
    };
    constexpr stDef_Place kDialog{0, 0, 300, 200};
    // The position in this table is the list number used throughout: 0 tool-box list, 1 primary, 2
    // secondary. The ids in m_S_CreateControls follow the same order.
    constexpr stDef_Place kLists[CDlgToolBoxSetting::vs_nLists] = {
        {7, 7, 118, 164}, {183, 7, 110, 72}, {183, 99, 110, 72}};

    struct stDef_MoveBtn
    {
        int nId;
        const char *szKey;
        const char *szDefault;
        const char *szPicture;
        int nFrom;
        int nTo;
        stDef_Place place;
    };
    // The position in this table is also the index into vm_pMoveBtn, and nFrom and nTo are list
    // numbers. The "To_Up" entry, for example, moves from list 2 to list 1, because the secondary
    // list lies below the primary one.
    const stDef_MoveBtn kMoveBtns[CDlgToolBoxSetting::vs_nMoveBtns] = {
        {CDlgToolBoxSetting::vs_nIdToPrimary, "To_Right", "To Right", "previous_right_16.png", 0, 1, {131, 25, 46, 14}},
        {CDlgToolBoxSetting::vs_nIdPrimaryBack, "To_Left", "To Left", "previous_left_16.png", 1, 0, {131, 43, 46, 14}},
        {CDlgToolBoxSetting::vs_nIdToSecondary, "To_Right", "To Right", "previous_right_16.png", 0, 2, {131, 117, 46, 14}},
        {CDlgToolBoxSetting::vs_nIdSecondaryBack, "To_Left", "To Left", "previous_left_16.png", 2, 0, {131, 135, 46, 14}},
        {CDlgToolBoxSetting::vs_nIdUp, "To_Up", "To Up", "previous_up_16.png", 2, 1, {183, 82, 54, 14}},
        {CDlgToolBoxSetting::vs_nIdDown, "To_Down", "To Down", "previous_down_16.png", 1, 2, {239, 82, 54, 14}},
    };
    constexpr stDef_Place kOK{183, 178, 54, 14};
    constexpr stDef_Place kCancel{239, 178, 54, 14};

    // Dialog units scale with the font, and differently in each direction, so x and width go
    // through the horizontal conversion, y and height through the vertical one.
    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_p)
    {
        return QRect(CDlgUnit::s_F_n_ToPixelX(vl_font, vl_p.x), CDlgUnit::s_F_n_ToPixelY(vl_font, vl_p.y),
                     CDlgUnit::s_F_n_ToPixelX(vl_font, vl_p.w), CDlgUnit::s_F_n_ToPixelY(vl_font, vl_p.h));
    }

    constexpr int kLvcFmtCenter = 2;
    constexpr int kNumberWidth = 17;
}

using namespace ToolBoxSettingImpl;

// Without an environment the system document stays null too; the dialog can still be built, but OK
// then ends as a cancel.
CDlgToolBoxSetting::CDlgToolBoxSetting(QWidget *pl_pOwner, CEnvObj *pl_pEnv)
    : QDialog(pl_pOwner), vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pEnv ? pl_pEnv->m_F_p_GetSystemXML() : nullptr)
{
    setObjectName(QString::number(vs_nIDD));
    setModal(true);
    m_S_CreateControls();
}

CDlgToolBoxSetting::~CDlgToolBoxSetting() = default;

QString CDlgToolBoxSetting::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

void CDlgToolBoxSetting::m_S_CreateControls()
{
    // The font is read once here, so a later font change does not resize or move the controls.
    const QFont f = font();
    setFixedSize(ToPixels(f, kDialog).size());
    auto makeBtn = [&](int vl_nId, const stDef_Place &vl_place, const char *pl_szPicture) {
        auto *pBtn = new CPngBtn(this);
        pBtn->m_S_Create(this, DWORD(vl_nId), CRect(ToPixels(f, vl_place)), QString(), QString(), false);
        pBtn->setObjectName(QString::number(vl_nId));
        pBtn->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(pl_szPicture)), QString(), QString(), QString());
        return pBtn;
    };
    const int ids[vs_nLists] = {vs_nIdListToolBox, vs_nIdListPrimary, vs_nIdListSecondary};
    for (int l = 0; l < vs_nLists; ++l)
    {
        vm_pList[l] = new CListCtrlEx(this);
        vm_pList[l]->setObjectName(QString::number(ids[l]));
        vm_pList[l]->setGeometry(ToPixels(f, kLists[l]));
        vm_pList[l]->setSelectionMode(QAbstractItemView::SingleSelection);
        vm_pList[l]->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    for (int b = 0; b < vs_nMoveBtns; ++b)
    {
        const stDef_MoveBtn &def = kMoveBtns[b];
        vm_pMoveBtn[b] = makeBtn(def.nId, def.place, def.szPicture);
        // The index is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(vm_pMoveBtn[b], &QPushButton::clicked, this, [this, b] {
            m_S_MoveChecked(kMoveBtns[b].nFrom, kMoveBtns[b].nTo);
        });
    }
    vm_pOK = makeBtn(vs_nIdOK, kOK, "OK_16.png");
    vm_pCancel = makeBtn(vs_nIdCancel, kCancel, "Cancel_16.png");
    connect(vm_pOK, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(vm_pCancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool CDlgToolBoxSetting::OnInitDialog()
{
    for (int &n : vm_nRows)
        n = 0;
    // Columns: the row number, then the ticked caption as wide as the tool-box list allows.
    const int nWidth = vm_pList[0]->contentsRect().width() - kNumberWidth;
    const QString headings[vs_nLists] = {m_F_s_Text("ToolBox_List", "ToolBox List"), m_F_s_Text("Primary", "Primary"),
                                         m_F_s_Text("Secondary", "Secondary")};
    for (int l = 0; l < vs_nLists; ++l)
    {
        CListCtrlEx *pList = vm_pList[l];
        pList->DeleteAllItems();
        // Old columns go first, so a second DoModal on the same object does not add another pair.
        while (pList->m_F_n_ColumnCount() > 0)
            pList->DeleteColumn(pList->m_F_n_ColumnCount() - 1);
        pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
        // The style's default minimum section width may exceed the narrow number column, so it is
        // lowered to that width.
        pList->header()->setMinimumSectionSize(kNumberWidth);
        pList->InsertColumn(0, QStringLiteral(" "), 0, kNumberWidth, -1, false);
        pList->InsertColumn(1, headings[l], kLvcFmtCenter, nWidth, -1, true);
    }
    for (int b = 0; b < vs_nMoveBtns; ++b)
    {
        const QString sText = m_F_s_Text(kMoveBtns[b].szKey, kMoveBtns[b].szDefault);
        vm_pMoveBtn[b]->setText(sText);
        vm_pMoveBtn[b]->setToolTip(sText);
    }
    vm_pOK->setText(m_F_s_Text("OK", "OK"));
    vm_pCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    setWindowTitle(m_F_s_Text("ToolBox_Setting", "ToolBox Setting"));
    m_S_LoadLists();
    return true;
}

int CDlgToolBoxSetting::DoModal()
{
    // The lists must be filled before exec, which returns only when the dialog closes.
    OnInitDialog();
    return exec();
}

void CDlgToolBoxSetting::m_S_AppendRow(int vl_nList, const QString &vl_sCaption)
{
    CListCtrlEx *pList = vm_pList[vl_nList];
    // The number shown comes from the counter, not the control: a counter of 0 gives row "1". Both
    // must therefore agree before the call.
    const int nRow = pList->InsertItem(pList->GetItemCount(), QString::number(vm_nRows[vl_nList] + 1));
    pList->SetItemText(nRow, 1, false, vl_sCaption);
    pList->m_S_SetSubItemFont(nRow, 1, true, 0);
    ++vm_nRows[vl_nList];
}

// Only appends, so the lists and their counters must be empty beforehand; OnInitDialog sees to
// both.
void CDlgToolBoxSetting::m_S_LoadLists()
{
    CToolList::stDef_Placements placements;
    for (int i = 0; i < CToolList::vs_nTools; ++i)
    {
        // The name holds the key just long enough to look up the placement. From the end of this
        // loop it is the caption, which OnBnClickedOk matches against the rows.
        vm_item[i].vm_sName = CToolList::s_F_s_Key(i);
        vm_item[i].vm_sPlacement.clear();
        if (vm_pSystemXml)
            vm_pSystemXml->m_F_n_GetValue(CToolList::s_F_s_Path(), vm_item[i].vm_sName, vm_item[i].vm_sPlacement,
                                          QString());
        vm_item[i].vm_sName = CToolList::s_F_s_Caption(vm_pEnv, i);
        placements[size_t(i)] = vm_item[i].vm_sPlacement;
    }
    bool listed[CToolList::vs_nTools] = {};
    for (int l = 0; l < vs_nLists; ++l)
        for (int i : CToolList::s_F_v_Tools(placements, l))
        {
            m_S_AppendRow(l, vm_item[i].vm_sName);
            listed[i] = true;
        }
    // A placement that names no list or order ("31", "x9", "-7") counts as not placed, so the
    // tool stays reachable: it follows the tool-box list in entry order.
    for (int i = 0; i < CToolList::vs_nTools; ++i)
        if (!listed[i])
            m_S_AppendRow(0, vm_item[i].vm_sName);
}

void CDlgToolBoxSetting::m_S_MoveChecked(int vl_nFrom, int vl_nTo)
{
    // Moving a list onto itself would append rows to the list being scanned, so equal numbers are
    // refused along with those out of range.
    if (vl_nFrom < 0 || vl_nFrom >= vs_nLists || vl_nTo < 0 || vl_nTo >= vs_nLists || vl_nFrom == vl_nTo)
        return;
    CListCtrlEx *pFrom = vm_pList[vl_nFrom];
    std::vector<int> moved;
    for (int r = 0; r < pFrom->GetItemCount(); ++r)
    {
        if (!pFrom->GetCheck(r, 1))
            continue;
        m_S_AppendRow(vl_nTo, pFrom->GetItemText(r, 1));
        --vm_nRows[vl_nFrom];
        // Rows are only noted here; deleting during the scan would shift the rows still to be
        // checked.
        moved.push_back(r);
    }
    // Deleting from the bottom up keeps the remaining indexes valid. With rows 1 and 3 ticked, row
    // 3 goes first and row 1 is still where it was; the other way round, the old row 3 would have
    // become row 2.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        pFrom->DeleteItem(*it);
    // Closes the gaps in the numbers: 1, 2, 3 without its middle row would otherwise read 1, 3.
    for (int r = 0; r < pFrom->GetItemCount(); ++r)
        pFrom->SetItemText(r, 0, QString::number(r + 1));
}

void CDlgToolBoxSetting::OnBnClickedOk()
{
    if (!vm_pSystemXml || !vm_pEnv)
        return reject();
    // A row carries no tool index, so the caption is the link back to the tool and must differ
    // between tools. The second row of the primary list gets the placement for list 1, row 1.
    // Tools that arrived with an unusable placement have a row in list 0 by now and so receive a
    // proper one.
    for (int l = 0; l < vs_nLists; ++l)
        for (int r = 0; r < vm_pList[l]->GetItemCount(); ++r)
        {
            const QString sCaption = vm_pList[l]->GetItemText(r, 1);
            for (stDef_ToolItem &item : vm_item)
                if (item.vm_sName == sCaption)
                    item.vm_sPlacement = CToolList::s_F_s_Placement(l, r);
        }
    // What the document held, so a failed save leaves it as the file is.
    QString old[CToolList::vs_nTools];
    bool had[CToolList::vs_nTools];
    // Has to run before the loop below, which overwrites these values.
    for (int i = 0; i < CToolList::vs_nTools; ++i)
        had[i] = vm_pSystemXml->m_F_n_GetValue(CToolList::s_F_s_Path(), CToolList::s_F_s_Key(i), old[i], QString()) > 0;
    for (int i = 0; i < CToolList::vs_nTools; ++i)
        vm_pSystemXml->m_F_b_SetValue(CToolList::s_F_s_Path(), CToolList::s_F_s_Key(i), vm_item[i].vm_sPlacement);
    // The folder and file name are joined as they are, so the folder must already end with a
    // separator.
    const QString sFile = vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml");
    if (!vm_pSystemXml->m_F_b_Save(sFile))
    {
        for (int i = 0; i < CToolList::vs_nTools; ++i)
            if (had[i])
                vm_pSystemXml->m_F_b_SetValue(CToolList::s_F_s_Path(), CToolList::s_F_s_Key(i), old[i]);
        // The dialog stays open; the message box does not block the window thread.
        if (!vm_pErrorBox)
        {
            vm_pErrorBox = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                           m_F_s_Text("SaveFail", "The settings could not be saved.") +
                                               QStringLiteral("\n") + sFile,
                                           QMessageBox::Ok, this);
            // Closing the box deletes it, and the QPointer then turns null by itself. The next
            // failed save thus builds a new box, while one still open is reused.
            vm_pErrorBox->setAttribute(Qt::WA_DeleteOnClose);
        }
        vm_pErrorBox->open();
        // Neither accept nor reject has run, so exec continues and the user can try again or
        // cancel.
        return;
    }
    accept();
}

CListCtrlEx *CDlgToolBoxSetting::m_F_p_List(int vl_nList) const
{
    // An unknown list number gives null, so callers must check the result.
    return vl_nList >= 0 && vl_nList < vs_nLists ? vm_pList[vl_nList] : nullptr;
}

CPngBtn *CDlgToolBoxSetting::m_F_p_Btn(int vl_nId) const
{
    if (vl_nId == vs_nIdOK)
        return vm_pOK;
    if (vl_nId == vs_nIdCancel)
        return vm_pCancel;
    for (int b = 0; b < vs_nMoveBtns; ++b)
        if (kMoveBtns[b].nId == vl_nId)
            return vm_pMoveBtn[b];
    return nullptr;
}

int CDlgToolBoxSetting::m_F_n_RowCount(int vl_nList) const
{
    // Reports the counter kept by m_S_AppendRow and m_S_MoveChecked rather than asking the
    // control.
    return vl_nList >= 0 && vl_nList < vs_nLists ? vm_nRows[vl_nList] : 0;
}

QMessageBox *CDlgToolBoxSetting::m_F_p_ErrorBox() const
{
    // Null before the first failed save and again once the box has been closed and deleted.
    return vm_pErrorBox.data();
}
