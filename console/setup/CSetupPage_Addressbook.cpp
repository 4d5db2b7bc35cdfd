/*
 * Shows the address book entries of the set-up document in a list and lets the user add, change
 * and delete them and give each a photo. The widgets are built at the first show, once the sheet
 * is open. After that a list selection leads from the row's e-mail address to the entry's element
 * in the document, and from there to the edit fields and the picture. Row and element share no
 * index, so the address in column 2 is the link between them and has to stay unique. Changes are
 * written to the document first and then repeated in the list. Handlers that alter the selection
 * themselves block the list's signals, because a selection change reloads the fields.
 */
#include "console/setup/CSetupPage_Addressbook.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace SetupPageAddressbookText
{
    // Parent of the entries; an entry's path is this, a slash and the element name, for example
    // "/root/AddressBook/ABUser007".
    const QString kBook = QStringLiteral("/root/AddressBook");
    // Attributes of an entry, in the order of the fields and the list's columns.
    const char *const kAttrs[4] = {"Name", "Phone", "E_Mail", "Remark"};
    // First the key for the language table, then the English text used when no translation is
    // loaded. The order must match kAttrs, since one index serves labels, fields and columns.
    const char *const kLabels[4][2] = {{"Name", "Name"}, {"Phone", "Phone"}, {"E_MAIL", "E-Mail"}, {"Remark", "Remark"}};
    const int kWidths[4] = {100, 100, 200, 320};

    // A stored photo name is a plain file name inside the photo folder, nothing else.
    bool PlainName(const QString &vl_sName)
    {
        // An entry without a photo has an empty name and fails here too, which leads
        // m_S_DrawEntryPhoto to the default picture. "a.bmp" passes, "../a.bmp" fails on the
        // slash.
        return !vl_sName.isEmpty() && vl_sName != QLatin1String(".") && vl_sName != QLatin1String("..") &&
               !vl_sName.contains(QLatin1Char('/')) && !vl_sName.contains(QLatin1Char('\\')) &&
               !vl_sName.contains(QChar(0));
    }
}

using namespace SetupPageAddressbookText;

// Kept in a replaceable static function so that the choice of a file can be supplied without a
// dialog. Cancelling and an empty selection both give an empty string, which m_S_OnPhotoCommand
// takes as "change nothing".
std::function<QString(QWidget *)> CSetupPage_Addressbook::vs_fnChoosePhoto = [](QWidget *pl_pParent) {
    QFileDialog dlg(pl_pParent);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("BMP Files (*.bmp)"), QStringLiteral("JPEG Files (*.jpg)")});
    dlg.setDefaultSuffix(QStringLiteral("bmp"));
    dlg.selectFile(QStringLiteral("*.bmp;*.jpg;"));
    dlg.setOption(QFileDialog::ReadOnly, false);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
};

// Builds no widgets; that is left to OnInitDialog. The three pointers are borrowed and not deleted
// here, and the document must be there before the page is first shown, as it is used without a
// null test.
CSetupPage_Addressbook::CSetupPage_Addressbook(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
    const QString program = QString::fromStdString(QxInstance::ProgramDir()) + QLatin1Char('/');
    vm_sInstallFolder = program;
    vm_sDefaultPhoto = program + QStringLiteral("skin/user.jpg");
}

// The list is a child widget and is destroyed by the QWidget destructor, after this class's own
// part is gone. Cutting the connection first keeps a late selection signal from reaching
// m_S_OnListClick.
CSetupPage_Addressbook::~CSetupPage_Addressbook()
{
    if (vm_pList)
        disconnect(vm_pList, nullptr, this, nullptr);
}

// m_F_s_PhotoFolder appends "www/ImgTmp" directly, so the slash is added here when missing:
// "/opt/app" is stored as "/opt/app/".
void CSetupPage_Addressbook::m_S_SetFolders(const QString &vl_sInstallFolder, const QString &vl_sDefaultPhoto)
{
    vm_sInstallFolder = vl_sInstallFolder.endsWith(QLatin1Char('/')) ? vl_sInstallFolder : vl_sInstallFolder + QLatin1Char('/');
    vm_sDefaultPhoto = vl_sDefaultPhoto;
}

QString CSetupPage_Addressbook::m_F_s_PhotoFolder() const
{
    return vm_sInstallFolder + QStringLiteral("www/ImgTmp");
}

// Without an environment object the English default is returned as it stands.
QString CSetupPage_Addressbook::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Takes both texts as key and default pairs and blocks until the box is closed.
void CSetupPage_Addressbook::m_S_Warn(const char *pl_szCaptionKey, const char *pl_szCaptionDefault, const char *pl_szKey,
                                      const char *pl_szDefault)
{
    QMessageBox box(QMessageBox::Warning, m_F_s_Text(pl_szCaptionKey, pl_szCaptionDefault),
                    m_F_s_Text(pl_szKey, pl_szDefault), QMessageBox::Ok, this);
    box.exec();
}

// Creation waits until the sheet reports itself open; a show before that builds nothing and starts
// no timer. A page without a sheet is created at its first show.
void CSetupPage_Addressbook::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
    if (vm_bCreated)
    {
        // A timer still pending from an earlier show is dropped, so at most one is running and the
        // default photo is drawn once per show.
        if (vm_nTimer)
            killTimer(vm_nTimer);
        vm_nTimer = startTimer(10);
    }
}

// Makes the repeating Qt timer a single shot: it is killed at its first tick, and vm_nTimer goes
// back to 0, meaning none is pending.
void CSetupPage_Addressbook::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() != vm_nTimer)
        return;
    killTimer(vm_nTimer);
    vm_nTimer = 0;
    m_S_DrawDefault();
}

// Names starting with '#' are left out, so such nodes neither become rows nor take up an entry
// number in m_S_OnAdd.
QStringList CSetupPage_Addressbook::m_F_v_Entries() const
{
    QStringList names, out;
    vm_pDoc->m_F_n_GetChildKey(kBook, names);
    for (const QString &n : names)
        if (!n.startsWith(QLatin1Char('#')))
            out << n;
    return out;
}

// Searches the document, not the list. The comparison is exact, so "A@x" and "a@x" count as two
// addresses.
QString CSetupPage_Addressbook::m_F_s_FindEntry(const QString &vl_sMail) const
{
    for (const QString &c : m_F_v_Entries())
        if (vm_pDoc->m_F_s_GetValue(kBook + QLatin1Char('/') + c, QStringLiteral("E_Mail")) == vl_sMail)
            return c;
    return QString();
}

// Runs once; the flag is set before the work starts, so a second call returns at once.
void CSetupPage_Addressbook::OnInitDialog()
{
    if (vm_bCreated)
        return;
    vm_bCreated = true;

    vm_pList = new CListCtrlEx(this);
    for (int i = 0; i < 4; ++i)
        vm_pList->InsertColumn(i, QString::fromLatin1(kLabels[i][1]), 0, kWidths[i]);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const QString &c : m_F_v_Entries())
    {
        QStringList fields;
        for (const char *a : kAttrs)
            fields << vm_pDoc->m_F_s_GetValue(kBook + QLatin1Char('/') + c, QLatin1String(a));
        // All four columns are written again by m_S_SetRow. Column 2, the address, is what later
        // leads from the row back to its entry.
        m_S_SetRow(vm_pList->InsertItem(vm_pList->GetItemCount(), fields[0]), fields);
    }
    // Connected after the rows are in, so filling the list cannot call m_S_OnListClick while the
    // fields and buttons are still null.
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, &CSetupPage_Addressbook::m_S_OnListClick);

    auto *form = new QGridLayout;
    for (int i = 0; i < 4; ++i)
    {
        vm_pLbl[i] = new QLabel(this);
        vm_pEd[i] = new QLineEdit(this);
        // Qt applies this limit to text set by code as well, so a longer stored value is shown cut
        // to 64 characters.
        vm_pEd[i]->setMaxLength(64);
        form->addWidget(vm_pLbl[i], i, 0);
        form->addWidget(vm_pEd[i], i, 1);
    }
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    const char *const pngs[4] = {"add_16.png", "del_16.png", "update_16.png", "file_16.png"};
    // Same order as the pictures above. The index is used elsewhere too: 1 and 2 are switched with
    // the selection, and 3 is the photo button.
    void (CSetupPage_Addressbook::*handlers[4])() = {&CSetupPage_Addressbook::m_S_OnAdd, &CSetupPage_Addressbook::m_S_OnDelete,
                                                     &CSetupPage_Addressbook::m_S_OnModify,
                                                     &CSetupPage_Addressbook::m_S_OnPhotoButton};
    auto *buttons = new QHBoxLayout;
    for (int i = 0; i < 4; ++i)
    {
        vm_pBtn[i] = new CPngBtn(this);
        vm_pBtn[i]->m_S_SetPng(skin + QLatin1String(pngs[i]), QString(), QString(), QString());
        connect(vm_pBtn[i], &QPushButton::clicked, this, handlers[i]);
        // The fourth button is left out of this row because it is placed under the photo frame
        // below.
        if (i < 3)
            buttons->addWidget(vm_pBtn[i]);
    }
    form->addLayout(buttons, 4, 0, 1, 2);
    vm_pPhoto = new QLabel(this);
    // The size is fixed because m_F_b_Draw makes its pixmap exactly as large as this label.
    vm_pPhoto->setFixedSize(120, 140);
    vm_pPhoto->setFrameShape(QFrame::Box);
    auto *photo = new QVBoxLayout;
    photo->addWidget(vm_pPhoto);
    photo->addWidget(vm_pBtn[3]);
    auto *top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addLayout(photo);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(vm_pList, 1);

    m_S_ReloadLanguage();
    m_S_ClearFields();
}

// Before creation there are no labels to set. OnInitDialog calls this itself, so a language chosen
// earlier still takes effect.
void CSetupPage_Addressbook::m_S_ReloadLanguage()
{
    if (!vm_bCreated)
        return;
    for (int i = 0; i < 4; ++i)
        vm_pLbl[i]->setText(m_F_s_Text(kLabels[i][0], kLabels[i][1]));
    vm_pBtn[0]->setText(m_F_s_Text("Add", "Add"));
    vm_pBtn[1]->setText(m_F_s_Text("Delete", "Delete"));
    vm_pBtn[2]->setText(m_F_s_Text("Modify", "Modify"));
    for (int i = 0; i < 4; ++i)
        vm_pList->m_S_SetColumnText(i, m_F_s_Text(kLabels[i][0], kLabels[i][1]));
}

// Gives 0 until OnInitDialog has built the list.
int CSetupPage_Addressbook::m_F_n_RowCount() const
{
    return vm_pList ? vm_pList->GetItemCount() : 0;
}

// An item can stay current after its selection is cleared, so both are tested; -1 means no row.
int CSetupPage_Addressbook::m_F_n_SelectedRow() const
{
    QTreeWidgetItem *it = vm_pList->currentItem();
    return it && it->isSelected() ? vm_pList->indexOfTopLevelItem(it) : -1;
}

// Searches the list, since m_S_OnAdd needs a row it can highlight; m_F_s_FindEntry is the
// counterpart for the document.
int CSetupPage_Addressbook::m_F_n_RowOfMail(const QString &vl_sMail) const
{
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        if (vm_pList->GetItemText(i, 2) == vl_sMail)
            return i;
    return -1;
}

// A list with fewer than four texts is allowed: value() gives an empty string for the missing
// ones.
void CSetupPage_Addressbook::m_S_SetRow(int vl_nRow, const QStringList &vl_fields)
{
    for (int i = 0; i < 4; ++i)
        vm_pList->SetItemText(vl_nRow, i, vl_fields.value(i));
}

// Delete and Modify act on a selected entry, so they go off together with the fields. The picture
// is left to the caller.
void CSetupPage_Addressbook::m_S_ClearFields()
{
    for (QLineEdit *e : vm_pEd)
        e->clear();
    vm_pBtn[1]->setEnabled(false);
    vm_pBtn[2]->setEnabled(false);
}

// Runs on each selection change, including those made by code unless the list's signals are
// blocked. The fields are read from the document rather than from the row.
void CSetupPage_Addressbook::m_S_OnListClick()
{
    const int row = m_F_n_SelectedRow();
    const QString entry = row < 0 ? QString() : m_F_s_FindEntry(vm_pList->GetItemText(row, 2));
    // Covers both no selection and a row whose address is not in the document.
    if (entry.isEmpty())
    {
        m_S_ClearFields();
        m_S_DrawDefault();
        return;
    }
    const QString path = kBook + QLatin1Char('/') + entry;
    for (int i = 0; i < 4; ++i)
        vm_pEd[i]->setText(vm_pDoc->m_F_s_GetValue(path, QLatin1String(kAttrs[i])));
    m_S_DrawEntryPhoto(entry);
    vm_pBtn[1]->setEnabled(true);
    vm_pBtn[2]->setEnabled(true);
}

// All checks come before the first write, so a refused entry leaves document and list as they
// were. The new row is not selected, and the typed text stays in the fields.
void CSetupPage_Addressbook::m_S_OnAdd()
{
    QStringList fields;
    for (QLineEdit *e : vm_pEd)
        fields << e->text();
    if (fields[0].isEmpty() || fields[2].isEmpty())
        return m_S_Warn("Add", "Add", "NameOrMailEmpty", "Name or E-Mail is empty");
    if (!fields[2].contains(QLatin1Char('@')))
        return m_S_Warn("Add", "Add", "EmailFormatError", "E-Mail format is error!");
    const int same = m_F_n_RowOfMail(fields[2]);
    if (same >= 0)
    {
        {
            // The row is only pointed out: the fields keep what was typed.
            const QSignalBlocker block(vm_pList);
            // With the signals blocked, m_S_OnListClick does not run and so cannot load the stored
            // entry over the typed one.
            vm_pList->setCurrentItem(vm_pList->topLevelItem(same));
            vm_pList->topLevelItem(same)->setSelected(true);
        }
        return m_S_Warn("Add", "Add", "MailRepeat", "You add the same E-Mail. Please change it!");
    }
    // The lowest number that no entry's name ends in.
    QSet<int> used;
    // "ABUser007" gives 7; a name that does not end in three digits reserves no number.
    static const QRegularExpression digits(QStringLiteral("([0-9]{3})$"));
    for (const QString &c : m_F_v_Entries())
    {
        const auto m = digits.match(c);
        if (m.hasMatch())
            used.insert(m.captured(1).toInt());
    }
    int n = 0;
    // With 0, 1 and 3 in use the loop stops at 2, and the new element is "ABUser002". With 0 to
    // 999 all in use it stops at the limit, which the next test reports as full.
    while (n < vs_nMaxEntries && used.contains(n))
        ++n;
    if (n >= vs_nMaxEntries)
        return m_S_Warn("Add", "Add", "AddressBookFull", "The address book is full.");
    const QString path = kBook + QStringLiteral("/ABUser%1").arg(n, 3, 10, QLatin1Char('0'));
    for (int i = 0; i < 4; ++i)
        vm_pDoc->m_F_b_SetValue(path, QLatin1String(kAttrs[i]), fields[i]);
    m_S_SetRow(vm_pList->InsertItem(vm_pList->GetItemCount(), fields[0]), fields);
}

// Writes the fields over the selected entry. The element keeps its name, and the stored photo is
// not touched.
void CSetupPage_Addressbook::m_S_OnModify()
{
    const int row = m_F_n_SelectedRow();
    if (row < 0)
        return;
    QStringList fields;
    for (QLineEdit *e : vm_pEd)
        fields << e->text();
    if (fields[0].isEmpty() || fields[2].isEmpty())
        return m_S_Warn("Modify", "Modify", "NameOrMailEmpty", "Name or E-Mail is empty");
    if (!fields[2].contains(QLatin1Char('@')))
        return m_S_Warn("Modify", "Modify", "EmailFormatError", "E-Mail format is error!");
    // The old address comes from the row because the edit field may already hold a new one.
    const QString oldMail = vm_pList->GetItemText(row, 2);
    // An unchanged address is exempt, as the search would find the entry itself and report it as a
    // duplicate.
    if (fields[2] != oldMail && !m_F_s_FindEntry(fields[2]).isEmpty())
        return m_S_Warn("Modify", "Modify", "MailRepeat", "You add the same E-Mail. Please change it!");
    const QString entry = m_F_s_FindEntry(oldMail);
    if (entry.isEmpty())
        return;
    for (int i = 0; i < 4; ++i)
        vm_pDoc->m_F_b_SetValue(kBook + QLatin1Char('/') + entry, QLatin1String(kAttrs[i]), fields[i]);
    m_S_SetRow(row, fields);
}

// The entry is looked up before the row goes, since the row holds its address. The photo file on
// disk is not removed here.
void CSetupPage_Addressbook::m_S_OnDelete()
{
    const int row = m_F_n_SelectedRow();
    if (row < 0)
        return;
    const QString entry = m_F_s_FindEntry(vm_pList->GetItemText(row, 2));
    if (!entry.isEmpty())
        vm_pDoc->m_F_b_RemoveNods(kBook, entry);
    {
        // Deleting a row can move the selection to a neighbour. The signals are blocked so that
        // this neighbour is not loaded, and the selection is then cleared by hand.
        const QSignalBlocker block(vm_pList);
        vm_pList->DeleteItem(row);
        vm_pList->clearSelection();
        vm_pList->setCurrentItem(nullptr);
    }
    m_S_ClearFields();
    m_S_DrawDefault();
}

// Gives null when no row is selected. Each action carries its command number for
// m_S_OnPhotoCommand, and "Remove" is enabled only if a photo name is stored.
QMenu *CSetupPage_Addressbook::m_F_p_PhotoMenu()
{
    const int row = m_F_n_SelectedRow();
    if (row < 0)
        return nullptr;
    const QString entry = m_F_s_FindEntry(vm_pList->GetItemText(row, 2));
    auto *menu = new QMenu(this);
    QAction *change = menu->addAction(m_F_s_Text("ChangePhoto", "Change Photo"));
    change->setData(vs_nCmdChangePhoto);
    QAction *remove = menu->addAction(m_F_s_Text("RemovePhoto", "Remove Photo"));
    remove->setData(vs_nCmdRemovePhoto);
    remove->setEnabled(!entry.isEmpty() &&
                       !vm_pDoc->m_F_s_GetValue(kBook + QLatin1Char('/') + entry, QStringLiteral("PicturePath")).isEmpty());
    return menu;
}

void CSetupPage_Addressbook::m_S_OnPhotoButton()
{
    QMenu *menu = m_F_p_PhotoMenu();
    if (!menu)
        return;
    QPointer<CSetupPage_Addressbook> self(this);
    QAction *chosen = menu->exec(vm_pBtn[3]->mapToGlobal(vm_pBtn[3]->rect().bottomLeft()));
    // A dismissed menu gives no action and so 0, which is neither of the two command numbers.
    const int cmd = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (self && cmd)
        m_S_OnPhotoCommand(cmd);
}

// Looks the entry up again from the selected row. A change runs in the order pick, test, copy,
// store the name, draw; a failure on the way returns before the document is touched.
void CSetupPage_Addressbook::m_S_OnPhotoCommand(int vl_nCmd)
{
    const int row = m_F_n_SelectedRow();
    const QString entry = row < 0 ? QString() : m_F_s_FindEntry(vm_pList->GetItemText(row, 2));
    if (entry.isEmpty())
        return;
    const QString path = kBook + QLatin1Char('/') + entry;
    if (vl_nCmd == vs_nCmdRemovePhoto)
    {
        // Only the reference is emptied; the picture file stays in the folder.
        vm_pDoc->m_F_b_SetValue(path, QStringLiteral("PicturePath"), QString());
        m_S_DrawDefault();
        return;
    }
    if (vl_nCmd != vs_nCmdChangePhoto)
        return;
    // The file dialog runs its own event loop, in which the page can be destroyed, so the pointer
    // is tested before any member is used again.
    QPointer<CSetupPage_Addressbook> self(this);
    const QString chosen = vs_fnChoosePhoto ? vs_fnChoosePhoto(this) : QString();
    if (!self || chosen.isEmpty())
        return;
    // A file that is no readable picture is reported and changes nothing.
    CPicture probe;
    if (!probe.Load(chosen, true))
        return;
    QFile source(chosen);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = source.readAll();
    const QString folder = m_F_s_PhotoFolder();
    if (!QDir().mkpath(folder))
        return;
    QString ext = QFileInfo(chosen).suffix();
    static const QRegularExpression plainExt(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // "photo.JPG" keeps "JPG"; a file without an extension, or with one longer than eight
    // characters, is stored as "bmp".
    if (!plainExt.match(ext).hasMatch())
        ext = QStringLiteral("bmp");
    // Named after the local time; a name already taken (two changes in one second) gets a
    // number, so no photo ever overwrites another file.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString name;
    // Tries the bare time stamp first, then "_1" up to "_999".
    for (int i = 0; i < 1000 && name.isEmpty(); ++i)
    {
        const QString candidate = stamp + (i ? QStringLiteral("_%1").arg(i) : QString()) + QLatin1Char('.') + ext;
        QFile out(folder + QLatin1Char('/') + candidate);
        // NewOnly makes the test for an existing file and its creation one step. If the file
        // exists the next number is tried; after another failure, such as missing rights, a new
        // name would not help.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        {
            if (out.exists())
                continue;
            return;
        }
        // Written data may still be buffered, so a full disk can show up only at flush(). The
        // partial file is then removed.
        if (out.write(bytes) != bytes.size() || !out.flush())
        {
            out.remove();
            return;
        }
        name = candidate;
    }
    if (name.isEmpty())
        return;
    // The name is stored only once the file is there.
    vm_pDoc->m_F_b_SetValue(path, QStringLiteral("PicturePath"), name);
    m_F_b_Draw(folder + QLatin1Char('/') + name);
}

// Loads into a local picture first, so a file that fails leaves the frame, vm_objPicture and
// vm_sDrawn as they were.
bool CSetupPage_Addressbook::m_F_b_Draw(const QString &vl_sPath)
{
    if (!vm_pPhoto)
        return false;
    CPicture pic;
    if (!pic.Load(vl_sPath, true))
        return false;
    vm_objPicture = pic;
    QPixmap pix(vm_pPhoto->size());
    pix.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&pix);
        vm_objPicture.Show(&painter, CRect(0, 0, pix.width(), pix.height()));
    }
    vm_pPhoto->setPixmap(pix);
    vm_sDrawn = vl_sPath;
    return true;
}

void CSetupPage_Addressbook::m_S_DrawDefault()
{
    m_F_b_Draw(vm_sDefaultPhoto);
}

void CSetupPage_Addressbook::m_S_DrawEntryPhoto(const QString &vl_sEntry)
{
    const QString name = vm_pDoc->m_F_s_GetValue(kBook + QLatin1Char('/') + vl_sEntry, QStringLiteral("PicturePath"));
    // Only a plain name inside the photo folder is read; anything else shows the default.
    if (!PlainName(name))
        return m_S_DrawDefault();
    m_F_b_Draw(m_F_s_PhotoFolder() + QLatin1Char('/') + name);
}
