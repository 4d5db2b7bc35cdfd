/*
 * Builds the system settings page, fills it from the XML configuration document and writes the
 * edits back on request. The constructor makes widgets without captions; the first show after the
 * sheet has opened runs the loading once, and captions are then looked up by object name in the
 * current language. Until m_F_b_SaveSetting is called, edits live in the widgets, and that method
 * validates everything before its first write. The folder list keeps vm_vUsedDisks beside it, so
 * that a disk is not added twice. The QORV test runs on a worker thread that shares a
 * reference-counted record with the page.
 */
#include "console/setup/CSetupPage_System.h"

#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/shell/CConsoleAccount.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CGFunc.h"
#include "global/env/CLangXML.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "gui/core/CFitText.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "setupcore/CSetupHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace
{
    const QString kSys = QStringLiteral("/root/System");
    const QString kPaths = QStringLiteral("/root/RecordPath");
    // The day counts offered for each log combo. s_S_FillLogCombo selects nothing for a stored
    // value outside this table, and a save then leaves that value alone.
    const long kLogDays[5] = {30, 60, 90, 180, 360};
    // Used when the attribute is missing from the document. The position matches vs_szCheckKeys,
    // so the single 1 belongs to AutoMonitorAll; both tables must be reordered together.
    const int kCheckDefaults[CSetupPage_System::vs_nChecks] = {0, 1, 0, 0, 0, 0};
    const char *const kDefaultLang = "lang_english.xml";

    // The page's labels: language key, default text, and the label's own name.
    struct stDef_Label
    {
        // Serves both as the language key and as the widget's object name, so it must equal the
        // string given to the label or group lambda in the constructor, character for character.
        // "Language_Config " keeps its trailing space in both places for that reason.
        const char *pKey;
        const char *pDefault;
    };
    const stDef_Label kLabels[] = {
        {"StartUp_Config", ""},     {"Language_Config ", ""}, {"Language", ""},        {"UID", ""},
        {"PWD", ""},                {"AutoSwitch_Interval", ""}, {"second", ""},     {"SystemStatus", ""},
        {"HostName", ""},           {"System_Log", ""},        {"Event_Log", ""},      {"Bitrate_Log", ""},
        {"RenderType", "Render Type"}, {"KeepSpaceOver", "Keep Space Over"}, {"KeepTimeOver", "Keep Time Over"},
        {"SavePeopleCountInterval", "Save PeopleCount Interval(Sec)"},
    };
    // The group frames: key, default.
    const stDef_Label kGroups[] = {
        {"AutoLogin", ""}, {"AutoSwitch", ""}, {"Storage_Config", ""}, {"KeepDay", ""}, {"Record", "Record"},
    };

    // Attributes "Path<N>" of the record-path node with their numbers, in number order.
    std::map<long, QString> StoredPaths(CXmlObj *pl_pDoc)
    {
        // A map keeps the numbers sorted by value, so Path10 follows Path9. m_S_LoadPaths relies
        // on this order to stop at the first number that reaches Count.
        std::map<long, QString> out;
        auto doc = pl_pDoc ? pl_pDoc->m_F_p_GetDOC() : nullptr;
        if (!doc)
            return out;
        const pugi::xml_node node = doc->document_element().child("RecordPath");
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        {
            const char *name = a.name();
            if (std::strncmp(name, "Path", 4) != 0 || !name[4])
                continue;
            bool ok = false;
            // The number must read back as the same text, so that one number has one spelling:
            // "Path7" gives 7, while "Path07" and "Path+7" are skipped because 7 prints as "7".
            // Negative numbers and suffixes that are not numbers are skipped too.
            const long n = QString::fromLatin1(name + 4).toLong(&ok);
            if (ok && n >= 0 && QString::number(n) == QString::fromLatin1(name + 4))
                out[n] = QString::fromUtf8(a.value());
        }
        return out;
    }
}

// Attribute names under /root/System. The index is shared with vm_pChk, kCheckDefaults and the
// checkTexts table in m_S_ReloadLanguage; m_F_b_SaveSetting also relies on AutoLogin being at
// index 4.
const char *const CSetupPage_System::vs_szCheckKeys[vs_nChecks] = {"AutoStartAP", "AutoMonitorAll", "AutoFullScreen",
                                                                    "AutoMinimize", "AutoLogin",     "AutoStartUI"};

// This and the functions below are assignable statics, so another implementation can be put in
// place of the host calls. The serial and free space functions are called without a test and must
// therefore hold a target; the other two may be empty.
std::function<QString(const QString &)> CSetupPage_System::vs_fnDiskSerial = [](const QString &vl_sPath) {
    return CSetupHost::s_F_s_DiskSerial(vl_sPath);
};
std::function<uint64_t(const QString &)> CSetupPage_System::vs_fnFreeMB = [](const QString &vl_sPath) {
    return CSetupHost::s_F_n_FreeMB(vl_sPath);
};
std::function<QString(QWidget *, const QString &)> CSetupPage_System::vs_fnPickFolder = [](QWidget *pl_pOwner,
                                                                                           const QString &vl_sTitle) {
    QFileDialog dlg(pl_pOwner, vl_sTitle);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // An empty string stands for a cancelled dialog, and m_S_OnAddPath then leaves the list
    // untouched.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
};
// The installation's first-run account ("admin" unless it names another) with its password,
// as the console's own login accepts it.
std::function<bool(const QString &, const QString &)> CSetupPage_System::vs_fnFirstRunMatch =
    [](const QString &vl_sUser, const QString &vl_sPassword) {
        // The typed password is encrypted and the two cipher texts are handed to the account class
        // for comparison, so the stored one is not decrypted here. An empty stored cipher refuses
        // every login, whatever was typed.
        const QString stored = CConsoleAccount::s_F_s_FirstRunCipher();
        return !stored.isEmpty() && vl_sUser == CConsoleAccount::s_F_s_FirstRunUser() &&
               CConsoleAccount::s_F_b_SameCipher(CWinAES_QX::s_F_sz_Encrypt(vl_sPassword), stored);
    };

// Creates and arranges the widgets but reads neither settings nor texts; OnInitDialog does that
// later. The sheet, environment and document are kept as plain pointers that this class does not
// delete, so they must outlive their use by the page.
CSetupPage_System::CSetupPage_System(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
    // The object name is what m_S_ReloadLanguage searches for later. The label starts as a child
    // of the page and moves to a group box when it is added to that group's layout, which the
    // recursive findChild still covers.
    auto label = [this](const char *pl_szKey) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(pl_szKey));
        return l;
    };
    auto group = [this](const char *pl_szKey) {
        auto *g = new QGroupBox(this);
        g->setObjectName(QString::fromLatin1(pl_szKey));
        return g;
    };
    auto *grid = new QGridLayout(this);

    // Start-up.
    auto *boxStart = new QVBoxLayout;
    boxStart->addWidget(label("StartUp_Config"));
    for (int i = 0; i < vs_nChecks; ++i)
    {
        vm_pChk[i] = new QCheckBox(this);
        vm_pChk[i]->setObjectName(QString::fromLatin1(vs_szCheckKeys[i]));
        boxStart->addWidget(vm_pChk[i]);
    }
    vm_pChkHide = new QCheckBox(this);
    boxStart->addWidget(label("SystemStatus"));
    boxStart->addWidget(vm_pChkHide);
    auto *host = new QHBoxLayout;
    host->addWidget(label("HostName"));
    vm_pEdHost = new QLineEdit(this);
    host->addWidget(vm_pEdHost);
    boxStart->addLayout(host);
    grid->addLayout(boxStart, 0, 0);

    // Language, automatic login, auto scan.
    auto *boxLang = new QGridLayout;
    boxLang->addWidget(label("Language_Config "), 0, 0, 1, 2);
    boxLang->addWidget(label("Language"), 1, 0);
    vm_pCbLanguage = new QComboBox(this);
    boxLang->addWidget(vm_pCbLanguage, 1, 1);
    auto *grpLogin = group("AutoLogin");
    auto *gl = new QGridLayout(grpLogin);
    vm_pEdUID = new QLineEdit(grpLogin);
    vm_pEdPWD = new QLineEdit(grpLogin);
    vm_pEdUID->setMaxLength(64);
    vm_pEdPWD->setMaxLength(64);
    vm_pEdPWD->setEchoMode(QLineEdit::Password);
    gl->addWidget(label("UID"), 0, 0);
    gl->addWidget(vm_pEdUID, 0, 1);
    gl->addWidget(label("PWD"), 1, 0);
    gl->addWidget(vm_pEdPWD, 1, 1);
    boxLang->addWidget(grpLogin, 2, 0, 1, 2);
    auto *grpScan = group("AutoSwitch");
    auto *gs = new QHBoxLayout(grpScan);
    vm_pEdScan = new QLineEdit(grpScan);
    gs->addWidget(label("AutoSwitch_Interval"));
    gs->addWidget(vm_pEdScan);
    gs->addWidget(label("second"));
    boxLang->addWidget(grpScan, 3, 0, 1, 2);
    boxLang->addWidget(label("RenderType"), 4, 0);
    vm_pCbRender = new QComboBox(this);
    boxLang->addWidget(vm_pCbRender, 4, 1);

    // Storage.
    auto *grpStore = group("Storage_Config");
    auto *st = new QVBoxLayout(grpStore);
    vm_pList = new CListCtrlEx(grpStore);
    st->addWidget(vm_pList);
    // Two rows of two, so that each caption has its room.
    auto *btns = new QGridLayout;
    for (int i = 0; i < 4; ++i)
    {
        // The index fixes the role: 0 adds, 1 deletes, 2 moves up, 3 moves down. The connections
        // below, the icons in OnInitDialog and the captions in m_S_ReloadLanguage follow the same
        // order. Button 3 lands in row 1, column 1.
        vm_pBtnPath[i] = new QPushButton(grpStore);
        btns->addWidget(vm_pBtnPath[i], i / 2, i % 2);
    }
    st->addLayout(btns);
    grid->addWidget(grpStore, 1, 0);
    connect(vm_pBtnPath[0], &QPushButton::clicked, this, &CSetupPage_System::m_S_OnAddPath);
    connect(vm_pBtnPath[1], &QPushButton::clicked, this, &CSetupPage_System::m_S_OnDeletePath);
    connect(vm_pBtnPath[2], &QPushButton::clicked, this, &CSetupPage_System::m_S_OnMovePathUp);
    connect(vm_pBtnPath[3], &QPushButton::clicked, this, &CSetupPage_System::m_S_OnMovePathDown);

    // Logs and recording limits: under the language settings in a column of its own, so that
    // its groups do not share their height with the rows on the left.
    auto *right = new QVBoxLayout;
    right->addLayout(boxLang);
    auto *grpLog = group("KeepDay");
    auto *lg = new QGridLayout(grpLog);
    const char *logKeys[3] = {"System_Log", "Event_Log", "Bitrate_Log"};
    for (int i = 0; i < 3; ++i)
    {
        vm_pCbLog[i] = new QComboBox(grpLog);
        lg->addWidget(label(logKeys[i]), i, 0);
        lg->addWidget(vm_pCbLog[i], i, 1);
    }
    right->addWidget(grpLog);
    auto *grpRec = group("Record");
    auto *rg = new QGridLayout(grpRec);
    vm_pEdKeepSpace = new QLineEdit(grpRec);
    vm_pEdKeepTime = new QLineEdit(grpRec);
    vm_pEdPeople = new QLineEdit(grpRec);
    rg->addWidget(label("KeepSpaceOver"), 0, 0);
    rg->addWidget(vm_pEdKeepSpace, 0, 1);
    rg->addWidget(new QLabel(QStringLiteral("GB"), grpRec), 0, 2);
    rg->addWidget(label("KeepTimeOver"), 1, 0);
    rg->addWidget(vm_pEdKeepTime, 1, 1);
    rg->addWidget(new QLabel(QStringLiteral("Day"), grpRec), 1, 2);
    rg->addWidget(label("SavePeopleCountInterval"), 2, 0);
    rg->addWidget(vm_pEdPeople, 2, 1);
    right->addWidget(grpRec);
    vm_pGrpQorv = new QGroupBox(QStringLiteral("QORV"), this);
    auto *qg = new QHBoxLayout(vm_pGrpQorv);
    vm_pChkQorv = new QCheckBox(QStringLiteral("QORV"), vm_pGrpQorv);
    vm_pEdQorvID = new QLineEdit(vm_pGrpQorv);
    vm_pEdQorvID->setReadOnly(true);
    vm_pBtnQorvTest = new QPushButton(vm_pGrpQorv);
    qg->addWidget(vm_pChkQorv);
    qg->addWidget(vm_pEdQorvID);
    qg->addWidget(vm_pBtnQorvTest);
    // The QORV group sits under the storage list, which gives up the room.
    grid->addWidget(vm_pGrpQorv, 2, 0);
    right->addStretch(1);
    // Spans all three rows of the left side (start-up, storage, QORV), so the heights of the right
    // column are not tied to a single row. The stretch on row 1 gives spare height to the storage
    // list.
    grid->addLayout(right, 0, 1, 3, 1);
    grid->setRowStretch(1, 1);
    // The clicked signal comes from the user and not from setChecked, which is why m_S_LoadSetting
    // calls m_S_OnUseQorv itself after setting the box.
    connect(vm_pChkQorv, &QCheckBox::clicked, this, &CSetupPage_System::m_S_OnUseQorv);
    connect(vm_pBtnQorvTest, &QPushButton::clicked, this, &CSetupPage_System::m_S_OnQorvTest);
}

// Asks a running test to stop and waits a bounded time for it. The worker uses its own share of
// the test record and does not touch the page, so a worker that outlasts the wait still has its
// data.
CSetupPage_System::~CSetupPage_System()
{
    vm_objQorvThread.m_S_SetStopFlag();
    vm_objQorvThread.m_F_n_CloseThread(1000);
}

// vm_bCreated makes the loading happen once, so hiding and showing the page again keeps unsaved
// edits. A page without a sheet counts as opened.
void CSetupPage_System::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    // The sheet lays out every page before it opens; only a page the user opens is created.
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
}

QString CSetupPage_System::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Starting from the default means the caller gets a usable text even when there is no
    // environment to ask.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

QLabel *CSetupPage_System::m_F_p_Label(const char *pl_szKey) const
{
    return findChild<QLabel *>(QString::fromLatin1(pl_szKey));
}

void CSetupPage_System::m_S_Box(const QString &vl_sCaption, const QString &vl_sText)
{
    QMessageBox box(QMessageBox::Warning, vl_sCaption, vl_sText, QMessageBox::Ok, this);
    box.exec();
}

QString CSetupPage_System::m_F_s_LanguageFolder() const
{
    // The folder name is appended directly, so the environment's path has to end with a slash; the
    // fallback adds one itself.
    const QString ap = vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() : QString::fromStdString(QxInstance::ProgramDir()) + '/';
    return ap + QStringLiteral("language/");
}

void CSetupPage_System::OnInitDialog()
{
    // Set before the loading starts, so that another show event arriving meanwhile does not load
    // the page a second time.
    vm_bCreated = true;
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    const char *icons[4] = {"add_16.png", "del_16.png", "arrow-up_16.png", "arrow-down_16.png"};
    for (int i = 0; i < 4; ++i)
        vm_pBtnPath[i]->setIcon(QIcon(skin + QString::fromLatin1(icons[i])));
    vm_pBtnQorvTest->setIcon(QIcon(skin + QStringLiteral("update_16.png")));
    // Loading must come first: it hands the stored language to the environment and creates the
    // list columns. m_S_ReloadLanguage then reads captions from that language and renames columns
    // that already exist.
    m_S_LoadSetting();
    m_S_ReloadLanguage();
}

void CSetupPage_System::m_S_LoadSetting()
{
    if (!vm_pDoc)
        return;
    for (int i = 0; i < vs_nChecks; ++i)
        vm_pChk[i]->setChecked(vm_pDoc->m_F_n_GetValueInt(kSys, QString::fromLatin1(vs_szCheckKeys[i]), kCheckDefaults[i]) != 0);

    // Languages: every file of the language folder that is a language document with a name.
    const QString current = vm_pDoc->m_F_s_GetValue(kSys, QStringLiteral("CurrentLanguage"), QString::fromLatin1(kDefaultLang));
    // Holds every file of the folder, including those that turn out not to be language documents.
    // Combo rows and positions here can therefore differ, and each combo item carries its position
    // as data: with notes.txt before lang_a.xml, row 0 carries 1.
    vm_vLangFiles.clear();
    vm_pCbLanguage->blockSignals(true);
    vm_pCbLanguage->clear();
    const QDir dir(m_F_s_LanguageFolder());
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        vm_vLangFiles << dir.filePath(name);
    for (int i = 0; i < vm_vLangFiles.size(); ++i)
    {
        CLangXML lang;
        if (!lang.vm_objXml.m_F_b_LoadXMLFile(vm_vLangFiles[i]))
            continue;
        const QString name = lang.m_F_s_GetLanguageName();
        if (name.isEmpty())
            continue;
        vm_pCbLanguage->addItem(name, i);
        // Qt makes the first item added to an empty combo current by itself. Undoing that leaves
        // the combo without a selection when no file matches, which m_F_b_SaveSetting takes as a
        // reason to keep the stored name.
        if (vm_pCbLanguage->count() == 1)
            vm_pCbLanguage->setCurrentIndex(-1);
        // A stored name that is not a plain file name selects nothing.
        const QString lower = vm_vLangFiles[i].toLower();
        // The slash in front makes the whole file name count: a stored "english.xml" does not
        // select ".../lang_english.xml", although the path ends with those letters.
        if (CEnvObj::s_F_b_IsPlainFileName(current) && lower.indexOf(current) > 0 &&
            lower.endsWith(QLatin1Char('/') + current))
        {
            vm_pCbLanguage->setCurrentIndex(vm_pCbLanguage->count() - 1);
            if (vm_pEnv)
                vm_pEnv->m_F_p_GetLangXml(vm_vLangFiles[i]);
        }
    }
    vm_pCbLanguage->blockSignals(false);
    // The unique connection keeps a repeated load from making one choice run the slot twice. The
    // activated signal reports choices made by the user, not the setCurrentIndex calls above.
    connect(vm_pCbLanguage, qOverload<int>(&QComboBox::activated), this, &CSetupPage_System::m_S_OnLanguageChange,
            Qt::UniqueConnection);

    vm_pEdUID->setText(vm_pDoc->m_F_s_GetValue(kSys, QStringLiteral("AutoUserID"), QStringLiteral("admin")));
    // The fallback is encrypted as well, because whatever m_F_s_GetValue returns goes through the
    // decryption.
    vm_pEdPWD->setText(CWinAES_QX::s_F_sz_Decrypt(
        vm_pDoc->m_F_s_GetValue(kSys, QStringLiteral("AutoPassword"), CWinAES_QX::s_F_sz_Encrypt(QString()))));
    vm_pEdScan->setText(QString::number(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("AutoScanInterval"), 1)));

    // QORV: shown only when the installation names a registration server and page.
    char16_t buf[512] = {};
    // Reads one registry text into the shared buffer. Clearing it first and offering 1022 of its
    // 1024 bytes leaves a zero at the end, which fromUtf16 needs to find the end of the text.
    // Return code 2 selects the built-in default, 0 the stored text, even an empty one, and any
    // other code an empty string.
    auto setting = [&buf](const char *pl_szName, const char *pl_szDefault) {
        std::fill(std::begin(buf), std::end(buf), u'\0');
        const int rc = CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, QString::fromLatin1(pl_szName),
                                                  buf, sizeof buf - sizeof buf[0]);
        return rc == 2 ? QString::fromLatin1(pl_szDefault) : rc == 0 ? QString::fromUtf16(buf) : QString();
    };
    // Both names must be non-empty. A value stored as empty does not fall back to the default, so
    // it switches the group off; m_F_b_SaveSetting uses this flag as well.
    vm_bQorvShown = !setting("ServerHost", g_szQorvServerHost).isEmpty() &&
                    !setting("ServerScript", g_szQorvServerScript).isEmpty();
    if (vm_bQorvShown)
    {
        vm_pEdQorvID->setText(QString::number(qlonglong(vm_pEnv ? vm_pEnv->m_F_n_GetQorvID() : 0)));
        vm_pChkQorv->setChecked(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("UseQORV"), 0) != 0);
        m_S_OnUseQorv();
    }
    vm_pGrpQorv->setVisible(vm_bQorvShown);

    m_S_LoadPaths();

    // The box is filled although it is hidden right after, because m_F_b_SaveSetting writes its
    // state back; left unfilled, it would turn a stored 1 into 0.
    vm_pChkHide->setChecked(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("Hide_when_Mini"), 0) != 0);
    vm_pChkHide->hide();

    vm_pCbRender->clear();
    vm_pCbRender->addItem(QStringLiteral("GDI"), 0);
    vm_pCbRender->addItem(QStringLiteral("Direct Draw"), 1);
    vm_pCbRender->addItem(QStringLiteral("Direct 3D"), 2);
    // Item data and row number are the same here, 0 to 2, so the stored value can serve as the
    // row. Another value, such as 5, selects nothing and survives a save unchanged.
    const long render = vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("RenderType"), 1);
    vm_pCbRender->setCurrentIndex(render >= 0 && render <= 2 ? int(render) : -1);

    vm_pEdHost->setText(vm_pDoc->m_F_s_GetValue(kSys, QStringLiteral("HostName"), QString()));
    // Numbers are shown as stored, without a range check. A stored KeepSpace of 5 appears as 5 and
    // is refused at the next save, where the minimum is 10.
    vm_pEdKeepSpace->setText(QString::number(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("KeepSpace"), 10)));
    s_S_FillLogCombo(vm_pCbLog[0], vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("SystemLogKeepDay"), 180));
    s_S_FillLogCombo(vm_pCbLog[1], vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("EventLogKeepDay"), 30));
    s_S_FillLogCombo(vm_pCbLog[2], vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("BitrateLogKeepDay"), 180));
    vm_pEdPeople->setText(QString::number(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("PeopleCountInterval"), 10)));
    vm_pEdKeepTime->setText(QString::number(vm_pDoc->m_F_n_GetValueInt(kSys, QStringLiteral("KeepTime"), 365)));
}

// Refills the combo with kLogDays and selects the row equal to the value: for 180 the fourth item
// has just been added, so the index becomes 3.
void CSetupPage_System::s_S_FillLogCombo(QComboBox *pl_pCombo, long vl_nValue)
{
    pl_pCombo->clear();
    pl_pCombo->setCurrentIndex(-1);
    for (long d : kLogDays)
    {
        pl_pCombo->addItem(QString::number(d), qlonglong(d));
        if (d == vl_nValue)
            pl_pCombo->setCurrentIndex(pl_pCombo->count() - 1);
    }
    // The first item added becomes current automatically, so without this reset a stored 45 would
    // show as 30 and be saved as 30.
    if (std::find(std::begin(kLogDays), std::end(kLogDays), vl_nValue) == std::end(kLogDays))
        pl_pCombo->setCurrentIndex(-1);
}

// Changes the language of the display at once, while the document keeps its old entry until the
// page is saved. The combo row is turned into a position in vm_vLangFiles through the item data; a
// position outside the list gives an empty path and is ignored.
void CSetupPage_System::m_S_OnLanguageChange(int vl_nIndex)
{
    if (vl_nIndex < 0 || !vm_pEnv)
        return;
    const QString path = vm_vLangFiles.value(vm_pCbLanguage->itemData(vl_nIndex).toInt());
    if (path.isEmpty())
        return;
    vm_pEnv->m_F_p_GetLangXml(path);
    m_S_ReloadLanguage();
}

void CSetupPage_System::m_S_ReloadLanguage()
{
    if (vm_pSheet)
        vm_pSheet->m_S_ReloadLanguage();
    for (const stDef_Label &l : kLabels)
        if (QLabel *w = m_F_p_Label(l.pKey))
            w->setText(m_F_s_Text(l.pKey, l.pDefault));
    // The search is by type as well as by name, since the AutoLogin check box carries the same
    // object name as the AutoLogin group.
    for (const stDef_Label &g : kGroups)
        if (auto *w = findChild<QGroupBox *>(QString::fromLatin1(g.pKey)))
            w->setTitle(m_F_s_Text(g.pKey, g.pDefault));
    // Language keys, which differ from the attribute names in vs_szCheckKeys for some boxes
    // (AutoStart_AP against AutoStartAP). The order must stay the same in both.
    const char *checkTexts[vs_nChecks] = {"AutoStart_AP", "AutoMonitor_All", "AutoFullScreen",
                                          "MinimizedAtStarted", "AutoLogin", "AutoStart_UI"};
    for (int i = 0; i < vs_nChecks; ++i)
        vm_pChk[i]->setText(m_F_s_Text(checkTexts[i]));
    vm_pChkHide->setText(m_F_s_Text("HideWhenMinimized"));
    vm_pBtnQorvTest->setText(m_F_s_Text("Test", "Test"));
    const char *pathKeys[4] = {"Add", "Delete", "MoveUp", "MoveDown"};
    for (int i = 0; i < 4; ++i)
    {
        vm_pBtnPath[i]->setText(m_F_s_Text(pathKeys[i]));
        // Measured after the caption is set, because the needed width depends on the text of the
        // new language.
        vm_pBtnPath[i]->setMinimumWidth(CFitText::s_F_n_Need(vm_pBtnPath[i]));
    }
    // The columns are made by m_S_LoadPaths, so a page that has no document reaches this point
    // without them.
    if (vm_pList->m_F_n_ColumnCount() >= 2)
    {
        vm_pList->m_S_SetColumnText(0, m_F_s_Text("Path"));
        vm_pList->m_S_SetColumnText(1, m_F_s_Text("FreeSpace"));
    }
}

// Reads a whole number from the field and accepts both limits. On refusal it shows a box, then
// focuses the field and selects its text for retyping. For limits 1 and 60, "60" passes, "61" gets
// the range message and "abc" the integer message. The output is written on refusal too, so
// callers must use it only after true.
bool CSetupPage_System::m_F_b_Exchange(QLineEdit *pl_pEdit, long vl_nMin, long vl_nMax, long &vl_nValue)
{
    bool ok = false;
    // toLong also fails for a number too large for long, so such input gets the integer message
    // instead of the range message.
    vl_nValue = pl_pEdit->text().trimmed().toLong(&ok);
    QString text;
    if (!ok)
        text = QStringLiteral("Please enter an integer.");
    else if (vl_nValue < vl_nMin || vl_nValue > vl_nMax)
        text = QStringLiteral("Please enter an integer between %1 and %2.").arg(vl_nMin).arg(vl_nMax);
    if (text.isEmpty())
        return true;
    m_S_Box(window()->windowTitle(), text);
    pl_pEdit->setFocus();
    pl_pEdit->selectAll();
    return false;
}

// Tells whether the name and password belong to a known account. As soon as UserCount is above
// zero only stored users are tried, and the first-run account no longer matches. The document must
// not be null; m_F_b_SaveSetting checks that before calling.
bool CSetupPage_System::m_F_b_AutoLoginMatches(const QString &vl_sUser, const QString &vl_sPassword) const
{
    const long count = vm_pDoc->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
    if (count > 0)
    {
        // Bounded by the entries that exist, so a huge count cannot stall the page.
        QStringList entries;
        vm_pDoc->m_F_n_GetChildKey(QStringLiteral("/root/User"), entries);
        // The smaller of the two numbers limits the loop: a count of 1000000 with 3 entries tries
        // User000 to User002.
        for (long i = 0; i < std::min<long>(count, entries.size()); ++i)
        {
            // The number is padded to three digits, so 7 gives User007; from 1000 on it simply
            // grows longer.
            const QString path = QStringLiteral("/root/User/User%1").arg(i, 3, 10, QLatin1Char('0'));
            if (vm_pDoc->m_F_s_GetValue(path, QStringLiteral("UID"), QString()) == vl_sUser &&
                CWinAES_QX::s_F_sz_Decrypt(vm_pDoc->m_F_s_GetValue(path, QStringLiteral("PWD"), QString())) == vl_sPassword)
                return true;
        }
        return false;
    }
    // No user stored: only the installation's first-run account.
    return vs_fnFirstRunMatch && vs_fnFirstRunMatch(vl_sUser, vl_sPassword);
}

// Works in three stages: read and check the numbers, check the automatic login, then write. False
// means that nothing was written, and true that all the writes were made.
bool CSetupPage_System::m_F_b_SaveSetting()
{
    long scan = 0, space = 0, time = 0, people = 0;
    if (!vm_pDoc || !vm_pDoc->m_F_b_IsOpen())
        return false;
    // Evaluation stops at the first field refused, so the user sees one message at a time and the
    // focus stays on that field.
    if (!m_F_b_Exchange(vm_pEdScan, 1, 60, scan) || !m_F_b_Exchange(vm_pEdKeepSpace, 10, 99999999, space) ||
        !m_F_b_Exchange(vm_pEdKeepTime, 0, 99999, time) || !m_F_b_Exchange(vm_pEdPeople, 10, 999, people))
        return false;
    const QString user = vm_pEdUID->text();
    const QString password = vm_pEdPWD->text();
    // The result matters only while the AutoLogin box, index 4, is ticked. With the box clear, a
    // name and password that match no account are still stored.
    const bool match = m_F_b_AutoLoginMatches(user, password);
    // The check comes before any write, so a refused save leaves the document as it was.
    if (!match && vm_pChk[4]->isChecked())
    {
        m_S_Box(m_F_s_Text("AutoLogin", "AutoLogin"), m_F_s_Text("AutoLogin_ChkUID_Error", "Please Check AutoLogin UID and PWD"));
        return false;
    }
    for (int i = 0; i < vs_nChecks; ++i)
        vm_pDoc->m_F_b_SetValue(kSys, QString::fromLatin1(vs_szCheckKeys[i]), vm_pChk[i]->isChecked() ? 1L : 0L);
    // No language chosen keeps the stored one.
    if (vm_pCbLanguage->currentIndex() >= 0)
        vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("CurrentLanguage"),
                                QFileInfo(vm_vLangFiles.value(vm_pCbLanguage->currentData().toInt())).fileName());
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("AutoUserID"), user);
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("AutoPassword"), CWinAES_QX::s_F_sz_Encrypt(password));
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("AutoScanInterval"), scan);
    // While the QORV group is hidden this writes 0, even if the document held 1 before.
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("UseQORV"), vm_bQorvShown && vm_pChkQorv->isChecked() ? 1L : 0L);
    m_S_SavePaths();
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("Hide_when_Mini"), vm_pChkHide->isChecked() ? 1L : 0L);
    // A combo without selection keeps the stored value.
    if (vm_pCbRender->currentIndex() >= 0)
        vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("RenderType"), long(vm_pCbRender->currentData().toLongLong()));
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("HostName"), vm_pEdHost->text());
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("KeepSpace"), space);
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("KeepTime"), time);
    // The order must match vm_pCbLog as filled in m_S_LoadSetting: system, event, bitrate. A combo
    // left without a selection is skipped and its stored value stays.
    const char *logKeys[3] = {"SystemLogKeepDay", "EventLogKeepDay", "BitrateLogKeepDay"};
    for (int i = 0; i < 3; ++i)
        if (vm_pCbLog[i]->currentIndex() >= 0)
            vm_pDoc->m_F_b_SetValue(kSys, QString::fromLatin1(logKeys[i]), long(vm_pCbLog[i]->currentData().toLongLong()));
    vm_pDoc->m_F_b_SetValue(kSys, QStringLiteral("PeopleCountInterval"), people);
    return true;
}

// -- record folders --

void CSetupPage_System::m_S_LoadPaths()
{
    // Serials and rows are rebuilt together from the document, so nothing of an earlier load is
    // left in either.
    vm_vUsedDisks.clear();
    vm_pList->DeleteAllItems();
    // Old columns are removed so that a repeated load does not pile up more. The loop also ends
    // when DeleteColumn reports failure, so it cannot run forever.
    while (vm_pList->m_F_n_ColumnCount() > 0 && vm_pList->DeleteColumn(0))
        ;
    vm_pList->InsertColumn(0, QStringLiteral("Path"), 0, 328);
    vm_pList->InsertColumn(1, QStringLiteral("Free space(MB)"), 0, 100);
    // Both columns in view: the folder column takes what the free space leaves of a list
    // narrower than both widths, so the free space never sits beyond the right edge.
    vm_pList->header()->setStretchLastSection(false);
    vm_pList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    const long count = vm_pDoc->m_F_n_GetValueInt(kPaths, QStringLiteral("Count"), 0);
    // Only the stored attributes below Count: a huge Count costs nothing.
    QStringList withSerial, without;
    for (const auto &[n, path] : StoredPaths(vm_pDoc))
    {
        // Breaking is enough because the map is sorted. With Count 2 and the attributes Path0,
        // Path1 and Path5, the loop stops at 5.
        if (n >= count)
            break;
        // An empty path or one without a serial goes to the second group and adds nothing to
        // vm_vUsedDisks, so that list can be shorter than the rows. As m_S_SavePaths numbers the
        // rows as displayed, an unknown Path0 and a known Path1 change places at the next save.
        const QString serial = path.isEmpty() ? QString() : vs_fnDiskSerial(path);
        if (!serial.isEmpty())
        {
            vm_vUsedDisks << serial;
            withSerial << path;
        }
        else
            without << path;
    }
    // Folders of known disks first; the others after them, in their stored order.
    for (const QString &path : withSerial)
    {
        const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), path);
        vm_pList->SetItemText(row, 1, QStringLiteral("%1 MB").arg(qulonglong(vs_fnFreeMB(path))));
    }
    for (const QString &path : without)
    {
        const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), path);
        vm_pList->SetItemText(row, 1, QStringLiteral("NULL"));
    }
}

void CSetupPage_System::m_S_SavePaths()
{
    const long stored = vm_pDoc->m_F_n_GetValueInt(kPaths, QStringLiteral("Count"), 0);
    // Blanks the old entries before the new ones are written, so that a shorter list leaves no old
    // folder behind: with 3 stored and 1 row, Path1 and Path2 end up empty. StoredPaths returns a
    // copy, so writing to the document does not disturb the loop.
    for (const auto &[n, path] : StoredPaths(vm_pDoc))
        if (n < stored)
            vm_pDoc->m_F_b_SetValue(kPaths, QStringLiteral("Path%1").arg(n), QString());
    const int rows = vm_pList->GetItemCount();
    vm_pDoc->m_F_b_SetValue(kPaths, QStringLiteral("Count"), long(rows));
    // Rows are numbered from 0 in display order, which is how the move buttons take effect in the
    // document.
    for (int i = 0; i < rows; ++i)
        vm_pDoc->m_F_b_SetValue(kPaths, QStringLiteral("Path%1").arg(i), vm_pList->GetItemText(i, 0));
}

void CSetupPage_System::m_S_OnAddPath()
{
    const QString caption = vm_pBtnPath[0]->text();
    const QString folder = vs_fnPickFolder ? vs_fnPickFolder(this, m_F_s_Text("SelectPath", "Select Path...")) : QString();
    if (folder.isEmpty())
        return;
    // The serial, not the folder name, decides: a second folder on a disk already in the list is
    // refused with a box. The list is changed only after this test.
    const QString serial = vs_fnDiskSerial(folder);
    if (vm_vUsedDisks.contains(serial))
    {
        m_S_Box(caption, m_F_s_Text("RedundanceDisk"));
        return;
    }
    vm_vUsedDisks << serial;
    const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), folder);
    vm_pList->SetItemText(row, 1, QStringLiteral("%1 MB").arg(qulonglong(vs_fnFreeMB(folder))));
}

// Reads the serials again from the remaining rows instead of removing one entry. Rows without a
// serial have no entry and moves do not reorder vm_vUsedDisks, so a row number does not point to
// its serial.
void CSetupPage_System::m_S_RebuildUsedDisks()
{
    vm_vUsedDisks.clear();
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
    {
        const QString serial = vs_fnDiskSerial(vm_pList->GetItemText(i, 0));
        if (!serial.isEmpty())
            vm_vUsedDisks << serial;
    }
}

void CSetupPage_System::m_S_OnDeletePath()
{
    QTreeWidgetItem *item = vm_pList->currentItem();
    // In a tree widget an item can stay current after its selection is cleared. Asking for both
    // keeps the button from deleting a row that is not highlighted.
    const int row = item && item->isSelected() ? vm_pList->indexOfTopLevelItem(item) : -1;
    if (row < 0)
        return;
    vm_pList->DeleteItem(row);
    m_S_RebuildUsedDisks();
}

// Exchanges the texts of both columns, so the free space stays with its folder. vm_vUsedDisks
// needs no update because it is searched by content, not by position.
void CSetupPage_System::m_S_SwapRows(int vl_nA, int vl_nB)
{
    for (int col = 0; col < 2; ++col)
    {
        const QString a = vm_pList->GetItemText(vl_nA, col);
        vm_pList->SetItemText(vl_nA, col, vm_pList->GetItemText(vl_nB, col));
        vm_pList->SetItemText(vl_nB, col, a);
    }
}

void CSetupPage_System::m_S_OnMovePathUp()
{
    QTreeWidgetItem *item = vm_pList->currentItem();
    const int k = item && item->isSelected() ? vm_pList->indexOfTopLevelItem(item) : -1;
    if (k > 0)
        m_S_SwapRows(k, k - 1);
}

// Needs a selected row with another below it: of 3 rows, 0 and 1 can move down while row 2 stays.
void CSetupPage_System::m_S_OnMovePathDown()
{
    QTreeWidgetItem *item = vm_pList->currentItem();
    const int k = item && item->isSelected() ? vm_pList->indexOfTopLevelItem(item) : -1;
    if (k >= 0 && k + 1 < vm_pList->GetItemCount())
        m_S_SwapRows(k, k + 1);
}

// -- QORV --

void CSetupPage_System::m_S_OnUseQorv()
{
    // Enables the number field and the test button to follow the box. m_S_LoadSetting calls this
    // directly, since setting the box from code does not trigger the slot.
    const bool on = vm_pChkQorv->isChecked();
    vm_pEdQorvID->setEnabled(on);
    vm_pBtnQorvTest->setEnabled(on);
}

namespace
{
    // Shared by the page and the worker through a shared_ptr, so the last of them to finish frees
    // it. The two atomics are what both threads access during the test; info is filled before the
    // worker starts.
    struct stDef_QorvTest
    {
        CGFunc::stDef_QorvInfo info{};
        // The starting value is what m_S_OnQorvTest reads if the wait ends before the worker has
        // stored a result.
        std::atomic<int> nResult{2};
        std::atomic<bool> bDone{false};
    };
}

// Takes ownership of the heap-allocated shared_ptr passed as the argument. The unique_ptr deletes
// it when the function returns, which releases the worker's share of the record. If bDone is
// already set at the start, the update is not run.
unsigned long CSetupPage_System::s_F_n_QorvTestThread(void *pl_pArg)
{
    std::unique_ptr<std::shared_ptr<stDef_QorvTest>> own(static_cast<std::shared_ptr<stDef_QorvTest> *>(pl_pArg));
    stDef_QorvTest &test = **own;
    if (!test.bDone)
    {
        // The result is stored before bDone, so whoever sees bDone as true also finds the final
        // result.
        test.nResult = CGFunc().m_F_n_UpdateQORV(test.info);
        test.bDone = true;
    }
    return 100;
}

void CSetupPage_System::m_S_OnQorvTest()
{
    auto test = std::make_shared<stDef_QorvTest>();
    CGFunc::stDef_QorvInfo &info = test->info;
    CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    // One byte less than the array is copied. The record starts zeroed, so the last byte remains
    // the terminator; the server and script copies below use the same limit and cut off longer
    // texts.
    if (shm && shm->m_F_p_GetData())
        std::memcpy(info.szIP, shm->m_F_p_GetData()->szPublicIP, sizeof info.szIP - 1);
    info.nPort = int(vm_pDoc->m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("HttpPort"), 80));
    info.nID = vm_pEnv ? vm_pEnv->m_F_n_GetQorvID() : 0;
    char16_t buf[512] = {};
    // Same lookup rules as in m_S_LoadSetting, but converted to UTF-8 bytes for the char arrays of
    // the record.
    auto setting = [&buf](const char *pl_szName, const char *pl_szDefault) {
        std::fill(std::begin(buf), std::end(buf), u'\0');
        const int rc = CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, QString::fromLatin1(pl_szName),
                                                  buf, sizeof buf - sizeof buf[0]);
        return (rc == 2 ? QString::fromLatin1(pl_szDefault) : rc == 0 ? QString::fromUtf16(buf) : QString()).toUtf8();
    };
    const QByteArray server = setting("ServerHost", g_szQorvServerHost);
    const QByteArray script = setting("ServerScript", g_szQorvServerScript);
    std::memcpy(info.szServer, server.constData(), std::min<size_t>(server.size(), sizeof info.szServer - 1));
    std::memcpy(info.szScript, script.constData(), std::min<size_t>(script.size(), sizeof info.szScript - 1));
    info.nServerPort = 80;
    std::strcpy(info.szSuccess, "ok");
    // The worker holds its own share of the record, so a wait that is cancelled or runs out
    // frees nothing under it.
    vm_objQorvThread.m_S_SetStopFlag();
    // A non-zero result ends the click without a message, so no new worker is started on this
    // thread object while the earlier one has not been closed.
    if (vm_objQorvThread.m_F_n_CloseThread(1000) != 0)
        return;
    // The shared_ptr is copied to the heap because the thread takes a plain pointer;
    // s_F_n_QorvTestThread deletes that copy.
    vm_objQorvThread.m_F_n_CreaetThreadByCount(1, s_F_n_QorvTestThread, new std::shared_ptr<stDef_QorvTest>(test));
    // Waits on bDone inside the shared record, which the local pointer keeps alive until this
    // method returns, whichever way the wait ends.
    gDlg_S_WaitForFinish(QStringLiteral("QORV"), m_F_s_Text("Wait", "Wait"), &test->bDone, this);
    vm_objQorvThread.m_F_n_CloseThread(1000);
    // Only the registered code counts as success; another result, or a wait that ended before one
    // was stored, is judged by the same comparison.
    const bool ok = test->nResult == CGFunc::QORV_REGISTERED;
    m_S_Box(QStringLiteral("QORV"), ok ? m_F_s_Text("TestSuccessful", "Test Successful") : m_F_s_Text("TestFail", "Test Fail"));
}
