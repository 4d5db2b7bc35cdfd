/*
 * Lets the user list, filter, add, change and remove division groups in a working document,
 * vm_objXML, and puts the result into vm_pTargetXML only on OK. Nothing here loads vm_objXML, so
 * it must hold the whole document, and vm_pTargetXML must be set, before DoModal runs. Accepted
 * edits and removals end in m_S_ReloadList, which rebuilds the rows and settles the button states
 * through OnRowClick. Column 1 of the list carries the group key that Modify and Remove read back.
 */
#include "console/liveview/group/CDlg_GroupManagement.h"

#include "console/liveview/group/CDivGroupDoc.h"
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/toolbox/CToolList.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <vector>

// Only creates and places the controls; texts, columns and rows come with OnInitDialog, so the
// dialog has to be opened through DoModal.
CDlg_GroupManagement::CDlg_GroupManagement(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QString::number(vs_nIDD));
    setModal(true);
    setFixedSize(600, 420);
    vm_pListLabel = new QLabel(this);
    vm_pListLabel->setObjectName(QStringLiteral("1419"));
    vm_pListLabel->setGeometry(10, 8, 400, 20);
    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(10, 30, 580, 300);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    vm_pNameLabel = new QLabel(this);
    vm_pNameLabel->setObjectName(QStringLiteral("1420"));
    vm_pNameLabel->setGeometry(10, 340, 110, 22);
    vm_pFilterText = new QLineEdit(this);
    vm_pFilterText->setObjectName(QString::number(vs_nIdFilterText));
    vm_pFilterText->setGeometry(120, 340, 160, 22);
    auto box = [this](int vl_nId, const QRect &vl_rc) {
        auto *p = new QCheckBox(this);
        p->setObjectName(QString::number(vl_nId));
        p->setGeometry(vl_rc);
        return p;
    };
    vm_pFilter = box(vs_nIdFilter, QRect(290, 340, 130, 22));
    vm_pAutoSwitch = box(vs_nIdAutoSwitch, QRect(430, 340, 160, 22));
    auto button = [this](int vl_nId, const QRect &vl_rc, const char *pl_szPng) {
        auto *p = new CPngBtn(this);
        p->m_S_Create(this, DWORD(vl_nId), CRect(vl_rc), QString(), QString(), false);
        p->setObjectName(QString::number(vl_nId));
        p->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(pl_szPng)), QString(), QString(), QString());
        return p;
    };
    vm_pAdd = button(vs_nIdAdd, QRect(10, 380, 90, 26), "add_16.png");
    vm_pRemove = button(vs_nIdRemove, QRect(105, 380, 90, 26), "del_16.png");
    vm_pModify = button(vs_nIdModify, QRect(200, 380, 90, 26), "update_16.png");
    vm_pOK = button(vs_nIdOK, QRect(400, 380, 90, 26), "OK_16.png");
    vm_pCancel = button(vs_nIdCancel, QRect(500, 380, 90, 26), "Cancel_16.png");
    connect(vm_pAdd, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(vm_pRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(vm_pModify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(vm_pOK, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(vm_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    connect(vm_pFilter, &QCheckBox::clicked, this, [this] { OnFilter(); });
    connect(vm_pList, &QTreeWidget::itemClicked, this, [this] { OnRowClick(); });
    // The first click of a double click has already run OnRowClick, so vm_nSelRow is set when
    // OnModify reads it.
    connect(vm_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnModify(); });
}

CDlg_GroupManagement::~CDlg_GroupManagement() = default;

QString CDlg_GroupManagement::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

CPngBtn *CDlg_GroupManagement::m_F_p_Btn(int vl_nId) const
{
    switch (vl_nId)
    {
    case vs_nIdAdd: return vm_pAdd;
    case vs_nIdRemove: return vm_pRemove;
    case vs_nIdModify: return vm_pModify;
    case vs_nIdOK: return vm_pOK;
    case vs_nIdCancel: return vm_pCancel;
    default: return nullptr;
    }
}

QMessageBox *CDlg_GroupManagement::m_F_p_ErrorBox() const
{
    return vm_pErrorBox.data();
}

bool CDlg_GroupManagement::OnInitDialog()
{
    vm_pList->DeleteAllItems();
    // Old columns go first, from the last one down, so that a second opening does not add them
    // twice.
    while (vm_pList->m_F_n_ColumnCount() > 0)
        vm_pList->DeleteColumn(vm_pList->m_F_n_ColumnCount() - 1);
    vm_pList->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    vm_pList->InsertColumn(0, QString(), 0, 21, -1, true);
    vm_pList->InsertColumn(1, m_F_s_Text("ID", "ID"), 0, 40, -1, false);
    vm_pList->InsertColumn(2, m_F_s_Text("Name", "Name"), 0, 200, -1, false);
    vm_pList->InsertColumn(3, m_F_s_Text("Type", "Division type"), 0, 70, -1, false);
    vm_pList->InsertColumn(4, m_F_s_Text("Remark", "Remark"), 0, 200, -1, false);
    m_S_ReloadList();
    setWindowTitle(m_F_s_Text("GroupManagement", "Division Management"));
    vm_pNameLabel->setText(m_F_s_Text("GroupName", "Division Name") + QStringLiteral(" : "));
    vm_pListLabel->setText(m_F_s_Text("GroupList", "Division List"));
    vm_pAdd->setText(m_F_s_Text("Add", "Add"));
    vm_pRemove->setText(m_F_s_Text("Remove", "Remove"));
    vm_pModify->setText(m_F_s_Text("Modify", "Modify"));
    vm_pFilter->setText(m_F_s_Text("GroupFilter", "Group Filter"));
    vm_pOK->setText(m_F_s_Text("OK", "OK"));
    vm_pCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    vm_pAutoSwitch->setText(m_F_s_Text("AutoSwitch", "AutoSwitch"));
    vm_pAutoSwitch->setChecked(vm_objXML.m_F_s_GetValue(CDivGroupDoc::s_F_s_Root(), QStringLiteral("AutoScan"),
                                                        QStringLiteral("0")) == QLatin1String("1"));
    return true;
}

int CDlg_GroupManagement::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDlg_GroupManagement::m_S_ReloadList()
{
    vm_pList->DeleteAllItems();
    const QStringList keys = CDivGroupDoc::s_F_l_Keys(&vm_objXML);
    const QString sFilter = vm_pFilterText->text().toUpper();
    int nCount = 0;
    bool bList = false;
    if (!vm_bFilterOn)
    {
        bList = vm_objXML.m_F_b_IsOpen();
        nCount = int(keys.size());
    }
    else if (vm_pFilter->isChecked() && !sFilter.isEmpty() && vm_objXML.m_F_b_IsOpen())
    {
        bList = true;
        nCount = int(keys.size());
    }
    if (bList)
        for (const QString &k : keys)
        {
            const QString sGroup = CDivGroupDoc::s_F_s_GroupPath(k);
            const QString sName = vm_objXML.m_F_s_GetValue(sGroup, QStringLiteral("Name"));
            if (vm_bFilterOn && !sName.toUpper().contains(sFilter))
                continue;
            const int nRow = vm_pList->InsertItem(vm_pList->GetItemCount(), QString());
            vm_pList->SetItemText(nRow, 0, false, QString());
            vm_pList->SetItemText(nRow, 1, k);
            vm_pList->SetItemText(nRow, 2, sName);
            // A layout outside 0..8 has no name to show.
            vm_pList->SetItemText(
                nRow, 3, CDivGroupDoc::s_F_s_DivisionName(int(vm_objXML.m_F_n_GetValueInt(sGroup, QStringLiteral("DivType"), 0))));
            vm_pList->SetItemText(nRow, 4, vm_objXML.m_F_s_GetValue(sGroup, QStringLiteral("Remark")));
        }
    // nCount is the number of groups in the document, not of rows shown: with 100 groups and 3
    // filter matches, Add is disabled.
    vm_pAdd->setEnabled(nCount < CDivGroupDoc::vs_nMaxGroups);
    const bool bAny = nCount > 0;
    vm_pRemove->setEnabled(bAny);
    vm_pModify->setEnabled(bAny);
    vm_pFilter->setEnabled(bAny);
    // Once the last group is gone the switch is cleared and locked, so OK then stores AutoScan as
    // 0.
    if (!bAny)
        vm_pAutoSwitch->setChecked(false);
    vm_pAutoSwitch->setEnabled(bAny);
    // The selection is restored by row number, not by key: when row 2 was removed, the row that
    // moved up into its place is selected. For -1 or a row past the end topLevelItem gives null
    // and this step is skipped.
    if (QTreeWidgetItem *p = vm_pList->topLevelItem(vm_nSelRow))
    {
        vm_pList->setCurrentItem(p);
        p->setSelected(true);
    }
    // Runs last because it has the final say: Remove and Modify stay enabled only when a row is
    // selected, whatever the count allowed above.
    OnRowClick();
}

void CDlg_GroupManagement::OnRowClick()
{
    const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
    const bool bRow = !sel.isEmpty();
    vm_nSelRow = bRow ? vm_pList->indexOfTopLevelItem(sel.front()) : -1;
    vm_pRemove->setEnabled(bRow);
    vm_pModify->setEnabled(bRow);
}

void CDlg_GroupManagement::OnFilter()
{
    // A ticked box with no text counts as no filter, so all groups are listed.
    vm_bFilterOn = vm_pFilter->isChecked() && !vm_pFilterText->text().isEmpty();
    m_S_ReloadList();
}

void CDlg_GroupManagement::m_S_ShowError(const QString &vl_sText, const QString &vl_sCaption)
{
    // An error box that is still open gets the new text and caption instead of a second box on
    // top. open() returns at once, so the callers do not wait for it to be closed.
    if (!vm_pErrorBox)
    {
        vm_pErrorBox = new QMessageBox(QMessageBox::Critical, vl_sCaption, vl_sText, QMessageBox::Ok, this);
        vm_pErrorBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    vm_pErrorBox->setWindowTitle(vl_sCaption);
    vm_pErrorBox->setText(vl_sText);
    vm_pErrorBox->open();
}

void CDlg_GroupManagement::m_S_RunEditor(int vl_nMode, const QString &vl_sKey)
{
    CDlg_GroupSetting dlg(vm_pEnv, this);
    dlg.vm_nOpenMode = vl_nMode;
    // The target is this dialog's working document, not vm_pTargetXML, and the editor starts from
    // a copy of its text. vm_objXML outlives the editor, which is local to this method.
    dlg.vm_pTargetXML = &vm_objXML;
    dlg.vm_sGroupKey = vl_sKey;
    dlg.vm_objXML.m_F_b_LoadXML(vm_objXML.m_F_s_GetXML());
    if (dlg.DoModal() == QDialog::Accepted)
        m_S_ReloadList();
    else
        OnRowClick();
}

void CDlg_GroupManagement::OnAdd()
{
    if (!vm_objXML.m_F_b_IsOpen())
        return;
    if (CDivGroupDoc::s_F_l_Keys(&vm_objXML).size() >= CDivGroupDoc::vs_nMaxGroups)
    {
        m_S_ShowError(m_F_s_Text("DivisionLimMax", "Division Max!"), m_F_s_Text("Error", "Error"));
        return;
    }
    // The smallest free number fills gaps: with G000 and G002 the new key is G001. Below the limit
    // of 100 groups it is at most 99, so the group stays within the numbers the auto scan looks
    // at.
    m_S_RunEditor(0, CDivGroupDoc::s_F_s_Key(CDivGroupDoc::s_F_n_FirstFree(&vm_objXML)));
}

void CDlg_GroupManagement::OnModify()
{
    // A double click gets here without the Modify button, so its enabled state cannot be relied on
    // and the row is checked again.
    if (vm_pList->GetItemCount() == 0 || vm_nSelRow < 0)
        return;
    const QString sKey = vm_pList->GetItemText(vm_nSelRow, 1);
    if (CDivGroupDoc::s_F_n_KeyNumber(sKey) < 0)
        return;
    m_S_RunEditor(1, sKey);
}

void CDlg_GroupManagement::OnRemove()
{
    if (vm_pList->GetItemCount() == 0 || !vm_objXML.m_F_b_IsOpen())
        return;
    // The question runs its own event loop, in which this dialog may be destroyed; the pointer
    // then turns null and no member is touched afterwards.
    QPointer<CDlg_GroupManagement> self(this);
    const int nAnswer = QMessageBox::question(this, vm_pRemove->text(),
                                              m_F_s_Text("DletetDivision", "Are you sure want to delete the data ?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (nAnswer != QMessageBox::Yes || !self)
        return;
    // Ticked rows are removed together; the selected row counts only when none is ticked. Rows
    // hidden by the filter are not in the list and so are not collected.
    std::vector<QString> keys;
    for (int r = 0; r < vm_pList->GetItemCount(); ++r)
        if (vm_pList->GetCheck(r, 0))
            keys.push_back(vm_pList->GetItemText(r, 1));
    if (keys.empty())
    {
        const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
        if (!sel.isEmpty())
            keys.push_back(vm_pList->GetItemText(vm_pList->indexOfTopLevelItem(sel.front()), 1));
    }
    for (const QString &k : keys)
        if (CXmlObj::s_F_b_IsValidName(k))
            vm_objXML.m_F_b_RemoveNods(CDivGroupDoc::s_F_s_Root(), k);
    m_S_ReloadList();
}

void CDlg_GroupManagement::OnBnClickedOk()
{
    if (!vm_pTargetXML)
        return;
    // The old text is kept because the target is overwritten before the save is known to work.
    const QString sOld = vm_pTargetXML->m_F_s_GetXML();
    vm_pTargetXML->m_F_b_Close();
    // This replaces the whole document, not just the groups, so vm_objXML has to be complete.
    vm_pTargetXML->m_F_b_LoadXML(vm_objXML.m_F_s_GetXML());
    // Set after the load, which would otherwise overwrite it; the state of the box is not kept in
    // vm_objXML.
    vm_pTargetXML->m_F_b_SetValue(CDivGroupDoc::s_F_s_Root(), QStringLiteral("AutoScan"),
                                  vm_pAutoSwitch->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const QString sFile = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml") : QString();
    if (sFile.isEmpty() || !vm_pTargetXML->m_F_b_Save(sFile))
    {
        // The document goes back to what the file holds; the dialog stays open.
        vm_pTargetXML->m_F_b_Close();
        vm_pTargetXML->m_F_b_LoadXML(sOld);
        // vm_objXML is still open at this point, so the user can press OK again without losing the
        // edits.
        m_S_ShowError(m_F_s_Text("SaveFail", "The settings could not be saved.") + QStringLiteral("\n") + sFile,
                      m_F_s_Text("Error", "Error"));
        return;
    }
    vm_objXML.m_F_b_Close();
    accept();
}

void CDlg_GroupManagement::OnBnClickedCancel()
{
    // Closing the working document is enough to drop the edits, as only OK writes to the target.
    vm_objXML.m_F_b_Close();
    reject();
}
