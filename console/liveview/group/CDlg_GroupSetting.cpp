/*
 * Edits one division group on the working copy vm_objXML and previews it with up to 64 tiles.
 * OnInitDialog fills the controls and tiles from the copy; a tile press goes to m_S_SelectCell,
 * and a camera choice changes the device of the tile at vm_nSelCell. The XML stays as it was until
 * OnBnClickedOk writes the group and reloads the target. The caller must load vm_objXML and set
 * vm_nOpenMode, and in modes 0 and 1 also vm_sGroupKey, before OnInitDialog, which also creates
 * the tiles that the other methods use.
 */
#include "console/liveview/group/CDlg_GroupSetting.h"

#include "console/liveview/group/CDivGroupDoc.h"
#include "console/liveview/toolbox/CToolList.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

// -- the preview tile --

CWnd_DivisionView::CWnd_DivisionView(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(false);
}

QString CWnd_DivisionView::m_F_s_Text() const
{
    return vm_nDevice >= 0 ? QString::asprintf("%02d", vm_nDevice + 1) : QStringLiteral("None");
}

void CWnd_DivisionView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor colour = vm_bSelected ? QColor(255, 128, 0) : QColor(128, 128, 128);
    QRect rc = rect();
    p.fillRect(rc, colour);
    // Shrinking by one pixel per side before the black fill leaves a one-pixel frame in the state
    // colour.
    rc.adjust(1, 1, -1, -1);
    p.fillRect(rc, Qt::black);
    QFont f = font();
    f.setPixelSize(vm_nDevice >= 0 ? 30 : 20);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine, m_F_s_Text());
}

void CWnd_DivisionView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    // Just the left button selects. The base handler runs for every button and ignores the event,
    // so the press still travels on to the dialog.
    if (pl_pEvent->button() == Qt::LeftButton)
        emit sg_Pressed(vm_nCell);
    QWidget::mousePressEvent(pl_pEvent);
}

// -- the editor --

namespace GroupSettingImpl
{
    const QRect kDialog(0, 0, 600, 430);
    const QRect kPreview(250, 35, 340, 340);
    struct stDef_Label
    {
        int nId;
        const char *szKey;
        const char *szDefault;
        bool bColon;
        QRect rc;
    };
    // An id of 0 marks an empty slot: the constructor makes no label for it, so its vm_pLabel
    // entry stays null and OnInitDialog skips it. The size 9 has to match vm_pLabel and both
    // loops.
    const stDef_Label kLabels[9] = {
        {1439, "GroupConfiguration", "GroupConfiguration", false, QRect(10, 10, 230, 20)},
        {1428, "GroupID", "ID", true, QRect(20, 35, 90, 22)},
        {1133, "GroupName", "Name", true, QRect(20, 65, 90, 22)},
        {1430, "DivisionType", "Division Type", true, QRect(20, 95, 90, 22)},
        {1136, "Remark", "Remark", true, QRect(20, 125, 90, 22)},
        {1446, "DivisionConfig", "DivisionConfig", false, QRect(250, 10, 340, 20)},
        {1440, "ID", "ID", false, QRect(20, 220, 90, 22)},
        {0, nullptr, nullptr, false, QRect()},
        {0, nullptr, nullptr, false, QRect()},
    };
}

using namespace GroupSettingImpl;

CDlg_GroupSetting::CDlg_GroupSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QString::number(vs_nIDD));
    setModal(true);
    setFixedSize(kDialog.size());
    for (int i = 0; i < 9; ++i)
        if (kLabels[i].nId)
        {
            vm_pLabel[i] = new QLabel(this);
            vm_pLabel[i]->setObjectName(QString::number(kLabels[i].nId));
            vm_pLabel[i]->setGeometry(kLabels[i].rc);
        }
    auto edit = [this](int vl_nId, const QRect &vl_rc) {
        auto *p = new QLineEdit(this);
        p->setObjectName(QString::number(vl_nId));
        p->setGeometry(vl_rc);
        return p;
    };
    auto combo = [this](int vl_nId, const QRect &vl_rc) {
        auto *p = new QComboBox(this);
        p->setObjectName(QString::number(vl_nId));
        p->setGeometry(vl_rc);
        return p;
    };
    vm_pID = edit(vs_nIdID, QRect(110, 35, 130, 22));
    vm_pID->setReadOnly(true);
    // The group combo lies on the same rectangle as the ID field; OnInitDialog shows one of them
    // according to the open mode.
    vm_pGroup = combo(vs_nIdGroup, QRect(110, 35, 130, 22));
    vm_pGroup->hide();
    vm_pName = edit(vs_nIdName, QRect(110, 65, 130, 22));
    vm_pLayout = combo(vs_nIdLayout, QRect(110, 95, 130, 22));
    vm_pRemark = edit(vs_nIdRemark, QRect(110, 125, 130, 22));
    vm_pAutoSwitch = new QCheckBox(this);
    vm_pAutoSwitch->setObjectName(QString::number(vs_nIdAutoSwitch));
    vm_pAutoSwitch->setGeometry(20, 160, 220, 22);
    vm_pCamera = combo(vs_nIdCamera, QRect(110, 220, 130, 22));
    vm_pPreview = new QFrame(this);
    vm_pPreview->setObjectName(QString::number(vs_nIdPreview));
    vm_pPreview->setGeometry(kPreview);
    // The frame stays hidden because just its geometry is used, as the area the tiles are laid out
    // in.
    vm_pPreview->hide();
    auto button = [this](int vl_nId, const QRect &vl_rc) {
        auto *p = new CPngBtn(this);
        p->m_S_Create(this, DWORD(vl_nId), CRect(vl_rc), QString(), QString(), false);
        p->setObjectName(QString::number(vl_nId));
        return p;
    };
    vm_pOK = button(vs_nIdOK, QRect(400, 390, 90, 26));
    vm_pCancel = button(vs_nIdCancel, QRect(500, 390, 90, 26));
    connect(vm_pOK, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(vm_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    // The activated signal comes from user choices and not from setCurrentIndex, so code that
    // changes a combo has to call the matching handler itself.
    connect(vm_pLayout, &QComboBox::activated, this, [this] { OnLayoutChange(); });
    connect(vm_pCamera, &QComboBox::activated, this, [this] { OnCameraChange(); });
    connect(vm_pGroup, &QComboBox::activated, this, [this] { OnGroupChange(); });
}

CDlg_GroupSetting::~CDlg_GroupSetting() = default;

QString CDlg_GroupSetting::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

// Gives null for an index outside 0..63, and also for a valid one before OnInitDialog has created
// the tiles.
CWnd_DivisionView *CDlg_GroupSetting::m_F_p_Tile(int vl_nCell) const
{
    return vl_nCell >= 0 && vl_nCell < vs_nTiles ? vm_pTile[vl_nCell] : nullptr;
}

// Reads the layout number from the item data; an empty selection gives -1, which OnBnClickedOk
// tests with s_F_b_ValidLayout.
int CDlg_GroupSetting::m_F_n_SelectedLayout() const
{
    const int nIndex = vm_pLayout->currentIndex();
    return nIndex >= 0 ? vm_pLayout->itemData(nIndex).toInt() : -1;
}

// Uses the layout number directly as a combo index, which holds because OnInitDialog adds the
// layouts in order from 0: DivType 4 picks index 4. The tiles do not move here, so OnLayoutChange
// has to follow.
void CDlg_GroupSetting::m_S_SelectLayout(int vl_nDivType)
{
    // A layout outside 0..8 opens as the single cell, so OK always knows a cell count.
    vm_pLayout->setCurrentIndex(CDivGroupDoc::s_F_b_ValidLayout(vl_nDivType) ? vl_nDivType : 0);
    vm_nLayout = vm_pLayout->currentIndex();
}

void CDlg_GroupSetting::m_S_ReadGroup(bool vl_bAutoSwitch)
{
    const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(vm_sGroupKey);
    vm_pName->setText(vm_objXML.m_F_s_GetValue(sGroup, QStringLiteral("Name"), vm_sGroupKey));
    vm_pRemark->setText(vm_objXML.m_F_s_GetValue(sGroup, QStringLiteral("Remark")));
    m_S_SelectLayout(int(vm_objXML.m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), 0)));
    // Mode 0 passes false, so a new group opens with the box clear whatever the copy holds under
    // its key.
    vm_pAutoSwitch->setChecked(vl_bAutoSwitch && vm_objXML.m_F_s_GetValue(sGroup, QStringLiteral("AutoScan"), QStringLiteral("0")) == QLatin1String("1"));
}

// Reads all 64 cells, not just those of the current layout, so a switch to a larger layout shows
// devices already stored there. Without a group key each tile is set to -1, "None". The tiles must
// exist, as the pointers are used unchecked.
void CDlg_GroupSetting::m_S_ReadCells()
{
    for (int c = 0; c < vs_nTiles; ++c)
    {
        vm_pTile[c]->vm_nDevice = vm_sGroupKey.isEmpty()
                                      ? -1
                                      : int(vm_objXML.m_F_n_GetValueInt(CDivGroupDoc::s_F_s_CellPath(vm_sGroupKey, c),
                                                                        QStringLiteral("Dev"), -1));
        vm_pTile[c]->m_S_Draw();
    }
}

bool CDlg_GroupSetting::OnInitDialog()
{
    // Emptied first so that a second call does not list the layouts twice.
    vm_pLayout->clear();
    for (int l = 0; l < CDivGroupDoc::vs_nLayouts; ++l)
        vm_pLayout->addItem(m_F_s_Text(CDivGroupDoc::s_F_s_DivisionName(l).toLatin1().constData(),
                                       CDivGroupDoc::s_F_s_DivisionName(l).toLatin1().constData()),
                            l);
    if (vm_nOpenMode == 0 || vm_nOpenMode == 1)
    {
        vm_pGroup->hide();
        vm_pGroup->setEnabled(false);
        vm_pID->show();
        vm_pID->setEnabled(true);
        vm_pID->setText(vm_sGroupKey);
        m_S_ReadGroup(vm_nOpenMode == 1);
    }
    else if (vm_nOpenMode == 2)
    {
        vm_pGroup->show();
        vm_pGroup->setEnabled(true);
        vm_pID->hide();
        vm_pID->setEnabled(false);
        vm_pGroup->clear();
        // Keys without a group number are left out, since the number is kept as item data and
        // later turned back into the key.
        for (const QString &k : CDivGroupDoc::s_F_l_Keys(&vm_objXML))
            if (CDivGroupDoc::s_F_n_KeyNumber(k) >= 0)
                vm_pGroup->addItem(k, CDivGroupDoc::s_F_n_KeyNumber(k));
        // With no group to choose the key stays empty, and OnBnClickedOk then shows the error box
        // instead of writing.
        vm_sGroupKey.clear();
        if (vm_pGroup->count() > 0)
        {
            vm_pGroup->setCurrentIndex(0);
            vm_sGroupKey = CDivGroupDoc::s_F_s_Key(vm_pGroup->itemData(0).toInt());
            m_S_ReadGroup(true);
        }
        else
            m_S_SelectLayout(0);
    }
    for (int c = 0; c < vs_nTiles; ++c)
    {
        // Created and connected once; a later call reuses the tiles and just resets their state.
        if (!vm_pTile[c])
        {
            vm_pTile[c] = new CWnd_DivisionView(this);
            vm_pTile[c]->setObjectName(QString::number(vs_nTileId + c));
            connect(vm_pTile[c], &CWnd_DivisionView::sg_Pressed, this, [this](int vl_nCell) { m_S_SelectCell(vl_nCell); });
        }
        vm_pTile[c]->vm_nCell = c;
        vm_pTile[c]->vm_bSelected = false;
        vm_pTile[c]->setGeometry(QRect());
        vm_pTile[c]->show();
    }
    // The order matters. The devices are read first because filling the camera list ends by
    // selecting cell 0 and matching the combo to its device. vm_rcPreview must be set before
    // OnLayoutChange, which fits the tiles into it.
    m_S_ReadCells();
    m_S_FillCameraList();
    vm_rcPreview = vm_pPreview->geometry();
    OnLayoutChange();

    const QString sMode = vm_nOpenMode == 0 ? m_F_s_Text("GroupAddNewGroup", "Add New Group")
                                            : m_F_s_Text("GroupModifyGroup", "Modify Group Setting");
    setWindowTitle(QStringLiteral("%1   <%2>").arg(m_F_s_Text("GroupManagement", "Group Management"), sMode));
    for (int i = 0; i < 9; ++i)
        if (vm_pLabel[i])
            vm_pLabel[i]->setText(m_F_s_Text(kLabels[i].szKey, kLabels[i].szDefault) +
                                  (kLabels[i].bColon ? QStringLiteral(" : ") : QString()));
    vm_pOK->setText(m_F_s_Text("OK", "OK"));
    vm_pCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    vm_pAutoSwitch->setText(m_F_s_Text("AutoSwitch", "AutoSwitch"));
    vm_pOK->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("OK_16.png")), QString(), QString(), QString());
    vm_pCancel->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("Cancel_16.png")), QString(), QString(),
                           QString());
    return true;
}

int CDlg_GroupSetting::DoModal()
{
    // Filled before exec, so the public fields have to be set before DoModal is called.
    OnInitDialog();
    return exec();
}

void CDlg_GroupSetting::m_S_FillCameraList()
{
    vm_pCamera->clear();
    // Carries -1, the device value of an empty tile, so findData finds this entry for such a tile.
    vm_pCamera->addItem(QStringLiteral("None"), -1);
    CXmlObj *pSys = &vm_objXML;
    QStringList devices;
    pSys->m_F_n_GetChildKey(QStringLiteral("/root/Device"), devices);
    for (int d = 0; d < 64; ++d)
    {
        const QString sKey = QString::asprintf("D%03d", d);
        if (!devices.contains(sKey))
            continue;
        const QString sCh = QString::asprintf("/root/Device/D%03d/C000", d);
        if (pSys->m_F_n_GetValueInt(sCh, QStringLiteral("Enable"), 0) == 0)
            continue;
        // The data holds the device number because gaps and disabled cameras shift the index: with
        // "None" at 0, D002 can sit at index 3 with data 2. The text counts from 1, so D000 named
        // Entrance reads "C001 Entrance".
        vm_pCamera->addItem(QString::asprintf("C%03d ", d + 1) + pSys->m_F_s_GetValue(sCh, QStringLiteral("Name")), d);
    }
    m_S_SelectCell(0);
}

void CDlg_GroupSetting::m_S_ArrangeTiles(int vl_nLayout)
{
    const int nCells = CDivGroupDoc::s_F_n_Cells(vl_nLayout);
    CRect rects[vs_nTiles];
    if (nCells > 0)
        QX_CalDivLayout(vl_nLayout, CRect(vm_rcPreview), rects);
    for (int c = 0; c < vs_nTiles; ++c)
    {
        if (c < nCells)
        {
            vm_pTile[c]->setGeometry(rects[c].ToQRect());
            vm_pTile[c]->show();
        }
        else
        {
            // A hidden tile keeps its vm_nDevice, so going to a smaller layout and back before OK
            // brings the choice back.
            vm_pTile[c]->hide();
            vm_pTile[c]->setGeometry(QRect());
        }
        vm_pTile[c]->m_S_Draw();
    }
    // The selected tile has just been hidden, so the selection returns to cell 0.
    if (vm_nSelCell >= nCells)
        m_S_SelectCell(0);
}

void CDlg_GroupSetting::m_S_SelectCell(int vl_nCell)
{
    vm_nSelCell = vl_nCell;
    for (int c = 0; c < vs_nTiles; ++c)
        if (vm_pTile[c])
        {
            vm_pTile[c]->vm_bSelected = c == vl_nCell;
            vm_pTile[c]->m_S_Draw();
        }
    if (CWnd_DivisionView *p = m_F_p_Tile(vl_nCell))
    {
        // Setting the index does not emit activated, so following the selection does not run
        // OnCameraChange or alter the tile.
        const int nItem = vm_pCamera->findData(p->vm_nDevice);
        if (nItem >= 0)
            vm_pCamera->setCurrentIndex(nItem);
    }
}

void CDlg_GroupSetting::OnLayoutChange()
{
    vm_nLayout = vm_pLayout->currentIndex();
    m_S_ArrangeTiles(m_F_n_SelectedLayout());
}

void CDlg_GroupSetting::OnCameraChange()
{
    CWnd_DivisionView *p = m_F_p_Tile(vm_nSelCell);
    if (!p || vm_pCamera->currentIndex() < 0)
        return;
    // Kept in the tile alone; the XML gets it when OK is pressed.
    p->vm_nDevice = vm_pCamera->currentData().toInt();
    p->m_S_Draw();
}

// Reloads fields and tiles from the working copy, so edits made to the previously shown group
// without OK are dropped.
void CDlg_GroupSetting::OnGroupChange()
{
    if (vm_pGroup->currentIndex() < 0)
        return;
    vm_sGroupKey = CDivGroupDoc::s_F_s_Key(vm_pGroup->currentData().toInt());
    m_S_ReadGroup(true);
    m_S_ReadCells();
    // Remembered because OnLayoutChange may reset it. The cell is selected again even if
    // unchanged, since its device was just reread and the camera combo has to follow: cell 5 stays
    // 5 in a nine-cell layout but becomes 0 in a four-cell one.
    const int nSel = vm_nSelCell;
    OnLayoutChange();
    m_S_SelectCell(nSel < CDivGroupDoc::s_F_n_Cells(m_F_n_SelectedLayout()) ? nSel : 0);
}

void CDlg_GroupSetting::OnBnClickedOk()
{
    const QString sName = vm_pName->text();
    const int nLayout = m_F_n_SelectedLayout();
    if (sName.isEmpty() || vm_sGroupKey.isEmpty() || !CDivGroupDoc::s_F_b_ValidLayout(nLayout) ||
        !vm_objXML.m_F_b_IsOpen())
    {
        // The box deletes itself on closing and the QPointer then turns null, so a later failure
        // builds a new one, while a box still open is reused. The open call returns at once and
        // the editor stays up.
        if (!vm_pErrorBox)
        {
            vm_pErrorBox = new QMessageBox(QMessageBox::Critical, m_F_s_Text("Error", "NVR Error!"),
                                           m_F_s_Text("CheckData", "Data Error!"), QMessageBox::Ok, this);
            vm_pErrorBox->setAttribute(Qt::WA_DeleteOnClose);
        }
        vm_pErrorBox->open();
        return;
    }
    const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(vm_sGroupKey);
    vm_objXML.m_F_b_SetValue(sGroup, QStringLiteral("DivType"), LONG(nLayout));
    vm_objXML.m_F_b_SetValue(sGroup, QStringLiteral("Name"), sName);
    vm_objXML.m_F_b_SetValue(sGroup, QStringLiteral("Remark"), vm_pRemark->text());
    vm_objXML.m_F_b_SetValue(sGroup, QStringLiteral("AutoScan"),
                             vm_pAutoSwitch->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Just the cells of the chosen layout are written; nodes stored beyond them stay in the
    // document.
    for (int c = 0; c < CDivGroupDoc::s_F_n_Cells(nLayout); ++c)
    {
        const QString sCell = CDivGroupDoc::s_F_s_CellPath(vm_sGroupKey, c);
        const int nDev = vm_pTile[c]->vm_nDevice;
        const QString sStored = vm_objXML.m_F_s_GetValue(sCell, QStringLiteral("Dev"));
        // The empty test is needed because toInt gives 0 for a missing value: without it, choosing
        // device 0 for a cell with no Dev would pass as unchanged and not be stored.
        if (!sStored.isEmpty() && sStored.toInt() == nDev)
            continue; // unchanged: the cell keeps its views
        // The whole node goes, so nothing stored for the former camera carries over to the new
        // one.
        vm_objXML.m_F_b_RemoveNods(sGroup, QString::asprintf("Ch%03d", c));
        vm_objXML.m_F_b_SetValue(sCell, QStringLiteral("Dev"), LONG(nDev));
        if (nDev >= 0 && CDivGroupDoc::s_F_b_IsFishEyeDevice(&vm_objXML, nDev))
            CDivGroupDoc::s_S_WriteFishEye(&vm_objXML, sCell, CDivGroupDoc::s_F_st_DefaultFishEye());
    }
    if (vm_pTargetXML)
    {
        // The target is replaced as a whole, so changes made in it after the working copy was
        // taken are overwritten.
        vm_pTargetXML->m_F_b_Close();
        vm_pTargetXML->m_F_b_LoadXML(vm_objXML.m_F_s_GetXML());
    }
    // The copy must be loaded again before the dialog is reused; until then the IsOpen test above
    // rejects OK.
    vm_objXML.m_F_b_Close();
    accept();
}

void CDlg_GroupSetting::OnBnClickedCancel()
{
    vm_objXML.m_F_b_Close();
    reject();
}

QMessageBox *CDlg_GroupSetting::m_F_p_ErrorBox() const
{
    return vm_pErrorBox.data();
}
