// Dynamic address, folders, system options, users, address book, notification, displays,
// joystick, device control and documents; the system, language, notification, display
// and joystick page texts.
#include "webworker/websetup/CRequestProcWS.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/env/CGFunc.h"
#include "global/env/CLangXML.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "global/shm/CShmSystem.h"
#include "webworker/CWebSecrets.h"
#include "webworker/websetup/CSetupMsg.h"
#include "setupcore/CSetupUsers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace
{
    using CSetupMsg::s_F_n_Number;
    using CSetupMsg::s_F_s_Field;

    // The upper limit for the count in m_F_b_SaveUsers. With it the field index 1 + 7 * i stays
    // below 7001, so the casts to int there lose nothing.
    constexpr long kMaxUsers = 1000;
    constexpr int kMaxDisplays = 64;
    const QString kSystem = QStringLiteral("/root/System");
    // At run time this is two backslash characters. They part the items inside a group, while a
    // single "|" parts the groups of a reply.
    const QString kSep = QStringLiteral("\\\\");

    QString Amp(const QString &v) { return v + QLatin1Char('&'); }
    QStringList Bar(const QString &t) { return CSetupMsg::s_F_v_Fields(t, QLatin1Char('|')); }

    // Items of one bar-style group.
    struct Group
    {
        // The page gets bare values without keys, so an item is known by its position alone. An
        // item without a value must still be added as an empty string, or the ones after it move
        // up.
        QStringList items;
        Group &operator<<(const QString &v)
        {
            items << v;
            return *this;
        }
        QString Text() const { return items.join(kSep); }
    };

    // Element names that a child list may hold (no text or comment nodes).
    QStringList Elements(const CXmlObj *doc, const QString &path)
    {
        // Child keys that begin with "#" are left out. The result can therefore serve both as a
        // list of element names to append to a path and as a count of real entries.
        QStringList names, out;
        doc->m_F_n_GetChildKey(path, names);
        for (const QString &n : names)
            if (!n.startsWith(QLatin1Char('#')))
                out << n;
        return out;
    }

    // N is deduced from the destination array, so the size cannot be passed wrongly. At most N - 1
    // bytes are copied into the zeroed array, which keeps a closing zero; longer text is cut
    // without notice.
    template <size_t N>
    void Copy(char (&dst)[N], const QByteArray &src)
    {
        std::memset(dst, 0, N);
        std::memcpy(dst, src.constData(), std::min(N - 1, size_t(src.size())));
    }

    // Reads one text value under the settings key. Return code 2 selects the built-in default, 0
    // the value that was read, and any other code gives an empty string instead of the default.
    QString Setting(const char *name, const char *def)
    {
        // The buffer starts zeroed and the call is offered one char16_t less than its size, 1022
        // of 1024 bytes. The last unit thus stays zero, and QString::fromUtf16, which gets no
        // length, finds an end.
        char16_t buf[512] = {};
        const int rc = CSFunc::s_F_RegGetKeyValue(QString::fromLatin1(CGFunc::vs_szSettingsKey), CSFunc::REG_SZ,
                                                  QString::fromLatin1(name), buf, sizeof buf - sizeof buf[0]);
        return rc == 2 ? QString::fromLatin1(def) : rc == 0 ? QString::fromUtf16(buf) : QString();
    }

    // A plain name of one folder level: no separators, no "." or "..", no control characters.
    bool PlainName(const QString &name)
    {
        // An empty name is refused as well as the two dot names, since it would stand for the
        // parent folder itself once joined to a path.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        for (QChar c : name)
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
        return true;
    }
}

// Changes the value in vm_objDoc and leaves the saving to the caller. Because empty text is
// skipped, this route can replace a stored password but cannot clear it.
void CRequestProcWS::m_S_SetPassword(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sPlain)
{
    // The pages never receive a stored password, so an empty field means "unchanged".
    if (!vl_sPlain.isEmpty())
        vm_objDoc.m_F_b_SetValue(vl_sPath, vl_sAttr, CWinAES_QX::s_F_sz_Encrypt(vl_sPlain));
}

// Builds the registration record from shared memory, the system document and the settings, then
// makes one update call. Each missing precondition ends in the same "Fail" text as a refused
// registration.
QString CRequestProcWS::m_F_s_RegisterQorv()
{
    CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    if (!shm || !shm->m_F_p_GetData() || !vm_pEnv->m_F_n_GetQorvID())
        return QStringLiteral("Fail");
    CGFunc::stDef_QorvInfo info{};
    char ip[16] = {};
    // Copies 15 of the 16 bytes, so the last one stays zero and the local copy is terminated
    // whatever the shared memory holds.
    std::memcpy(ip, shm->m_F_p_GetData()->szPublicIP, sizeof ip - 1);
    std::memcpy(info.szIP, ip, sizeof info.szIP);
    info.nPort = int(vm_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("HttpPort"), 80));
    info.nID = vm_pEnv->m_F_n_GetQorvID();
    Copy(info.szServer, Setting("ServerHost", g_szQorvServerHost).toUtf8());
    info.nServerPort = 80;
    Copy(info.szScript, Setting("ServerScript", g_szQorvServerScript).toUtf8());
    Copy(info.szSuccess, QByteArrayLiteral("ok"));
    // An empty public address means there is nothing to register, so the update call is skipped.
    if (ip[0] == 0)
        return QStringLiteral("Fail");
    return CGFunc().m_F_n_UpdateQORV(info) == CGFunc::QORV_REGISTERED ? QStringLiteral("Successful")
                                                                       : QStringLiteral("Fail");
}

// Turns a path from the page into its canonical form, or into an empty string if it may not be
// used. The folder commands work on the returned path and not on the text received, because the
// checks hold for the resolved path.
QString CRequestProcWS::m_F_s_UnderRoot(const QString &vl_sPath, bool vl_bMustExist) const
{
    if (vl_sPath.isEmpty() || !vl_sPath.startsWith(QLatin1Char('/')))
        return QString();
    // Each part is checked before cleanPath runs, since cleanPath would fold ".." away and hide
    // it. Empty parts are skipped, so "/data//rec/" passes and "/data/../etc" does not.
    for (const QString &part : vl_sPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (!PlainName(part))
            return QString();
    // Drops doubled and closing slashes, so "/data//rec/" becomes "/data/rec". Without this,
    // fileName() below would be empty for a path that ends in a slash.
    QString path = QDir::cleanPath(vl_sPath);
    // The folder itself must exist, or for a new one its parent; links are resolved.
    const QFileInfo fi(path);
    QString real;
    if (fi.exists())
        real = fi.canonicalFilePath();
    else if (!vl_bMustExist)
    {
        // canonicalFilePath is empty for a path that does not exist. A new folder is therefore
        // accepted just one level below an existing one: with only "/data" present, "/data/a"
        // resolves but "/data/a/b" does not.
        const QString parent = QFileInfo(fi.absolutePath()).canonicalFilePath();
        if (!parent.isEmpty())
            real = parent + QLatin1Char('/') + fi.fileName();
    }
    if (real.isEmpty())
        return QString();
    // Under a root by name, and on that root's own file system (not a mount inside it).
    struct stat here;
    // A folder that is yet to be created has no device number, so its parent is asked instead; the
    // new folder will lie on the same file system.
    const QString existing = QFileInfo::exists(real) ? real : QFileInfo(real).absolutePath();
    if (stat(existing.toUtf8().constData(), &here) != 0)
        return QString();
    for (QString root : vm_stOptions.fnRoots())
    {
        // The roots are resolved too, because a root reached through a link would otherwise not
        // match the link-free path it is compared with.
        root = QFileInfo(root).canonicalFilePath();
        struct stat top;
        // A root that cannot be resolved or read is passed over and the next one tried. A path on
        // another device can still be accepted if its own mount point is listed as a root.
        if (root.isEmpty() || stat(root.toUtf8().constData(), &top) != 0 || top.st_dev != here.st_dev)
            continue;
        // The added slash makes the match end at a folder border: with root "/data", "/data/rec"
        // matches and "/data2" does not. The root "/" is taken as it is, since "//" would not
        // match ordinary paths.
        if (real == root || real.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
            return real;
    }
    return QString();
}

// Handles one command of the form "operation|path", with a second path for ChangeName. Every path
// taken from the text goes through m_F_s_UnderRoot first, and an unknown operation gives an empty
// reply.
QString CRequestProcWS::m_F_s_Folder(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    const QString op = s_F_s_Field(f, 0), a = s_F_s_Field(f, 1);
    auto result = [&](bool ok) { return op + (ok ? QStringLiteral("|Success") : QStringLiteral("|Fail")); };
    if (op == QLatin1String("LoadFolder"))
    {
        // "Root" is a keyword here and not a path, so it is answered before the path check, which
        // would refuse it for lacking a leading slash.
        if (a == QLatin1String("Root"))
        {
            QString out = QStringLiteral("LoadFolder|Root");
            // The serial follows the closing slash directly. A root "/data" with serial "S1" is
            // sent as "|/data/S1", and a root that already ends in a slash does not get a second
            // one.
            for (const QString &root : vm_stOptions.fnRoots())
                out += QLatin1Char('|') + (root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')) +
                       CSetupHost::s_F_s_DiskSerial(root);
            return out;
        }
        QString out = QStringLiteral("LoadFolder|Path");
        const QString dir = m_F_s_UnderRoot(a, true);
        if (dir.isEmpty())
            return QStringLiteral("LoadFolder|Fail");
        QStringList names;
        // An empty folder still answers "LoadFolder|Path", just without names, which tells it
        // apart from the "Fail" of a refused path.
        CSFunc::s_S_EnumerateFolder(dir, names, false);
        for (const QString &n : names)
            out += QLatin1Char('|') + n;
        return out;
    }
    if (op == QLatin1String("CreateFolder"))
    {
        // The check accepts an existing folder as well as a new one, so the test for existence in
        // the next line is what turns a repeated create into "Fail".
        const QString dir = m_F_s_UnderRoot(a, false);
        return result(!dir.isEmpty() && !QFileInfo::exists(dir) && QDir().mkdir(dir));
    }
    if (op == QLatin1String("DeleteFolder"))
    {
        const QString dir = m_F_s_UnderRoot(a, true);
        bool isRoot = false;
        // m_F_s_UnderRoot accepts a root itself, so a root has to be ruled out here. Both sides
        // are canonical paths, which makes the plain comparison enough.
        for (const QString &root : vm_stOptions.fnRoots())
            isRoot = isRoot || QFileInfo(root).canonicalFilePath() == dir;
        // QDir::rmdir removes a folder only when it is empty, so one that still holds recordings
        // or subfolders is kept and reported as "Fail".
        return result(!dir.isEmpty() && !isRoot && QFileInfo(dir).isDir() && QDir().rmdir(dir));
    }
    if (op == QLatin1String("ChangeName"))
    {
        // Both ends are checked on their own: the source must exist, the target may be new. The
        // target is a full path, so the command can move a folder to another parent as well as
        // rename it.
        const QString from = m_F_s_UnderRoot(a, true), to = m_F_s_UnderRoot(s_F_s_Field(f, 2), false);
        bool isRoot = false;
        for (const QString &root : vm_stOptions.fnRoots())
            isRoot = isRoot || QFileInfo(root).canonicalFilePath() == from;
        return result(!from.isEmpty() && !to.isEmpty() && !isRoot && !QFileInfo::exists(to) && QDir().rename(from, to));
    }
    if (op == QLatin1String("FolderFreeSpace"))
    {
        const QString dir = m_F_s_UnderRoot(a, true);
        // A refused or missing path is reported as "0 MB"; this operation has no "Fail" reply.
        return QStringLiteral("FolderFreeSpace|") + QString::number(dir.isEmpty() ? 0 : CSetupHost::s_F_n_FreeMB(dir)) +
               QStringLiteral(" MB");
    }
    return QString();
}

// Stores the system page by field position: 0 to 7 go to the first table, 8 is the password, 9 and
// 10 are single options, 11 holds the storage paths and 12 to 17 go to the second table.
// Reordering a table changes which value lands in which attribute.
QString CRequestProcWS::m_F_s_SaveSystem(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    static const char *const first[] = {"AutoStartAP", "AutoMonitorAll", "AutoFullScreen", "AutoMinimize",
                                        "AutoLogin",   "AutoStartUI",    "CurrentLanguage", "AutoUserID"};
    for (int i = 0; i < 8; ++i)
        vm_objDoc.m_F_b_SetValue(kSystem, QLatin1String(first[i]), s_F_s_Field(f, i));
    m_S_SetPassword(kSystem, QStringLiteral("AutoPassword"), s_F_s_Field(f, 8));
    vm_objDoc.m_F_b_SetValue(kSystem, QStringLiteral("AutoScanInterval"), s_F_s_Field(f, 9));
    vm_objDoc.m_F_b_SetValue(kSystem, QStringLiteral("UseQORV"), s_F_s_Field(f, 10));
    const QString rec = QStringLiteral("/root/RecordPath");
    // The old count comes from the document and is limited to 0 to 1000, so a damaged value cannot
    // make the clearing loop run away or turn negative.
    const long count = std::clamp(long(vm_pSystem->m_F_n_GetValueInt(rec, QStringLiteral("Count"), 0)), 0L, 1000L);
    // The old paths are blanked before new ones are written. If three paths were stored and one
    // comes in, Path1 and Path2 end up empty instead of keeping their old folders.
    for (long i = 0; i < count; ++i)
        vm_objDoc.m_F_b_SetValue(rec, QStringLiteral("Path%1").arg(i), QString());
    vm_objDoc.m_F_b_SetValue(rec, QStringLiteral("Count"), QStringLiteral("0"));
    const QString paths = s_F_s_Field(f, 11);
    // The marker must be compared exactly as it is spelled here. When it arrives, the path list
    // stays cleared with a count of 0.
    if (paths != QLatin1String("NoStoragePatth"))
    {
        long n = 0;
        for (const QString &p : paths.split(QLatin1Char('*'), Qt::SkipEmptyParts))
            vm_objDoc.m_F_b_SetValue(rec, QStringLiteral("Path%1").arg(n++), p);
        vm_objDoc.m_F_b_SetValue(rec, QStringLiteral("Count"), n);
    }
    static const char *const last[] = {"RenderType", "HostName", "KeepSpace", "SystemLogKeepDay", "EventLogKeepDay",
                                       "BitrateLogKeepDay"};
    for (int i = 0; i < 6; ++i)
        vm_objDoc.m_F_b_SetValue(kSystem, QLatin1String(last[i]), s_F_s_Field(f, 12 + i));
    // One save after the last change writes the whole set together, so no half-updated settings
    // are saved in between.
    m_S_Save(emVal_SaveStamp);
    return QStringLiteral("SetSystemDataOK");
}

// Checks the complete list before the document is touched. On false nothing has been saved, and
// the caller can tell the page that the list was refused.
bool CRequestProcWS::m_F_b_SaveUsers(const QString &vl_sText)
{
    QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    // The text is the user count followed by seven fields per user, all parted by "&". Two users
    // make 15 fields, or 16 when a closing "&" leaves an empty one at the end.
    const long n = s_F_n_Number(s_F_s_Field(f, 0));
    // The count must match the fields (a closing "&" allowed) and every user needs a name:
    // an empty user name would let in anyone with empty credentials.
    if (f.size() == 2 + 7 * n && f.last().isEmpty())
        f.removeLast();
    // This exact size check is what makes the direct indexing below valid: for n users the highest
    // index used is 7 * n, the last field of the list.
    if (n < 0 || n > kMaxUsers || f.size() != 1 + 7 * n)
        return false;
    // Names are checked in a loop of their own, so one bad entry refuses the list before any
    // account is built.
    for (long i = 0; i < n; ++i)
        if (f[int(1 + 7 * i)].isEmpty())
            return false;
    // Fields per user: name, password, Preview, Privilege, DisableUser, Description, Group.
    QList<CSetupUsers::stDef_Account> accounts;
    for (long i = 0; i < n; ++i)
    {
        const int at = int(1 + 7 * i);
        CSetupUsers::stDef_Account a;
        a.sUID = f[at];
        a.sPassword = f[at + 1];
        // Set for every account, whether or not the password field is filled; the password itself
        // is handed over as received.
        a.bKeepStoredPassword = true;
        a.sPreview = f[at + 2];
        a.sPrivilege = f[at + 3];
        a.bDisabled = s_F_n_Number(f[at + 4]) != 0;
        a.sDescription = f[at + 5];
        // Only "0", with blanks around it allowed, selects group 0. Any other text, an empty field
        // included, becomes group 1.
        a.nGroup = f[at + 6].trimmed() == QLatin1String("0") ? 0 : 1;
        accounts << a;
    }
    // Entries beyond the count stay: readers go by "UserCount".
    if (!CSetupUsers::s_F_b_Write(vm_objDoc.m_F_p_Doc(), accounts, false))
        return false;
    // Reached only after a successful write, so a failed one is not saved.
    m_S_Save(emVal_SaveStamp);
    return true;
}

// Returns one flat list in which every item is closed by "&": 18 labels, the number of entries,
// then five values per entry. With two entries that makes 18 + 1 + 10 = 29 items.
QString CRequestProcWS::m_F_s_AddressBookTexts()
{
    QString out;
    for (const char *key : {"Name", "Phone", "E_MAIL", "Remark", "Add", "Delete", "Modify", "ChangePhoto", "RemovePhoto",
                            "Cancel", "Apply", "Restore", "NameOrMailEmpty", "EmailFormatError", "MailRepeat", "Wait",
                            "ReloadWithoutSave", "FileExtError"})
        out += Amp(m_F_s_Text(QLatin1String(key), QString()));
    // The number sent is that of the elements found, not the stored "UserCount", so it always fits
    // the values that follow.
    const QStringList children = Elements(vm_pSystem, QStringLiteral("/root/AddressBook"));
    out += Amp(QString::number(children.size()));
    for (const QString &c : children)
        for (const char *attr : {"Name", "Phone", "E_Mail", "Remark", "PicturePath"})
            out += Amp(vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/AddressBook/") + c, QLatin1String(attr)));
    return out;
}

// Replaces the whole address book with the list received: the old entries are removed, then the
// new ones are written from ABUser000 upwards.
void CRequestProcWS::m_S_SaveAddressBook(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const QString book = QStringLiteral("/root/AddressBook");
    // The count is limited by the number of fields, so a huge value cannot create a huge number of
    // entries. With 11 fields the limit is 10 / 5 + 1 = 3; the extra one leaves room for an entry
    // with fewer than five fields.
    const long n = std::clamp(s_F_n_Number(s_F_s_Field(f, 0)), 0L, long((f.size() - 1) / 5 + 1));
    vm_objDoc.m_F_b_SetValue(book, QStringLiteral("UserCount"), s_F_s_Field(f, 0));
    // The names are gathered from vm_pSystem and the removal is done in vm_objDoc. Without this
    // step a shorter list would leave old entries behind, and readers here go by the elements they
    // find.
    for (const QString &c : Elements(vm_pSystem, book))
        vm_objDoc.m_F_b_RemoveNods(book, c);
    static const char *const attrs[] = {"Name", "Phone", "E_Mail", "Remark", "PicturePath"};
    // Field 0 is the count, so entry i starts at 1 + 5 * i. The E_Mail of the second entry (i = 1,
    // k = 2) is field 8 and goes to ABUser001.
    for (long i = 0; i < n; ++i)
        for (int k = 0; k < 5; ++k)
            vm_objDoc.m_F_b_SetValue(QString::asprintf("/root/AddressBook/ABUser%03ld", i), QLatin1String(attrs[k]),
                                     s_F_s_Field(f, int(1 + 5 * i + k)));
    m_S_Save(emVal_SaveStamp);
}

// Sends a test mail with the values on the page, which need not be saved yet, and waits for the
// outcome. The calling thread is held until a result arrives or the time limit passes.
QString CRequestProcWS::m_F_s_TestMail(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    CPipeClient_SMTP::stDef_MailInfo mail;
    mail.vm_sServer = s_F_s_Field(f, 0);
    mail.vm_nPort = int(s_F_n_Number(s_F_s_Field(f, 1)));
    mail.vm_sUserID = s_F_s_Field(f, 2);
    mail.vm_sPassword = s_F_s_Field(f, 3);
    // An empty password field: the stored one (the page never receives it).
    if (mail.vm_sPassword.isEmpty())
    {
        const QString stored = vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/Notification/SMTP"), QStringLiteral("SMTPPWD"));
        // The password is stored encrypted, so it must be decrypted before it goes into the mail
        // record. Password text typed on the page is plain already and skips this step.
        if (!stored.isEmpty())
            mail.vm_sPassword = CWinAES_QX::s_F_sz_Decrypt(stored);
    }
    mail.vm_sSender = s_F_s_Field(f, 4);
    mail.vm_bAuth = s_F_s_Field(f, 5) == QLatin1String("1");
    mail.vm_bSSL = s_F_s_Field(f, 6) == QLatin1String("1");
    mail.vm_sSubject = s_F_s_Field(f, 7);
    mail.vm_sBody = s_F_s_Field(f, 8);
    // The test mail goes back to the sender address, so no separate recipient is needed.
    mail.vm_sRecipients = mail.vm_sSender;
    CPipeClient_SMTP pipe(CPreDef_QX::vs_sPipeNameSMTP.toString(), 1024);
    if (!pipe.m_F_n_SendMail(&mail))
        return QStringLiteral("Fail");
    // A steady clock is used so that setting the system time during the wait neither shortens nor
    // stretches the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vm_stOptions.nMailWaitMs);
    // A return value of 0 means that no result has come yet. The value is polled every 100 ms, so
    // the wait can overrun the limit by about one such pause.
    while (pipe.m_F_n_GetReturn() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only 1 counts as success. After a timeout the value is normally still 0, which gives "Fail"
    // just like a reported error.
    return pipe.m_F_n_GetReturn() == 1 ? QStringLiteral("Successful") : QStringLiteral("Fail");
}

// Fields 0 to 7 belong to SMTP, 8 to 12 to FTP, 13 and 14 to the mail text.
// m_F_s_NotificationTexts sends its values in this same order, so the two must be changed
// together.
QString CRequestProcWS::m_F_s_SaveNotification(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    const QString smtp = QStringLiteral("/root/Notification/SMTP"), ftp = QStringLiteral("/root/Notification/FTP");
    static const char *const s[] = {"SMTPServer", "SMTPPort", "SMTPUID", "SMTPPWD", "SMTPFrom", "SMTPRequestAuth",
                                    "SMTPSSL", "SendWithoutPicture"};
    // Index 3 is the SMTP password. It takes the encrypting path, where an empty field keeps the
    // stored value; the plain path would overwrite it with nothing.
    for (int i = 0; i < 8; ++i)
        if (i == 3)
            m_S_SetPassword(smtp, QLatin1String(s[i]), s_F_s_Field(f, i));
        else
            vm_objDoc.m_F_b_SetValue(smtp, QLatin1String(s[i]), s_F_s_Field(f, i));
    vm_objDoc.m_F_b_SetValue(ftp, QStringLiteral("FTPServer"), s_F_s_Field(f, 8));
    vm_objDoc.m_F_b_SetValue(ftp, QStringLiteral("FTPPort"), s_F_s_Field(f, 9));
    vm_objDoc.m_F_b_SetValue(ftp, QStringLiteral("FTPUID"), s_F_s_Field(f, 10));
    m_S_SetPassword(ftp, QStringLiteral("FTPPWD"), s_F_s_Field(f, 11));
    QString path = s_F_s_Field(f, 12);
    // The stored FTP path begins with a slash in every case: "rec" becomes "/rec" and an empty
    // field becomes "/".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    vm_objDoc.m_F_b_SetValue(ftp, QStringLiteral("FTPPath"), path);
    const QString subject = s_F_s_Field(f, 13), body = s_F_s_Field(f, 14);
    // An empty subject or body is replaced by a fixed English text before it is stored, so the
    // page shows that text at the next load.
    vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Notification"), QStringLiteral("MailSubject"),
                             subject.isEmpty() ? QStringLiteral("Alarm triggered notice") : subject);
    vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Notification"), QStringLiteral("MailBody"),
                             body.isEmpty() ? QStringLiteral("Please review attached snapshot image") : body);
    m_S_Save(emVal_SaveStamp);
    return QStringLiteral("SetNotificationDataOK");
}

// Field 0 holds the displays, each closed by ";", with ten values parted by "?". Fields 1 and 2
// choose the displays for playback and for the alarm report.
QString CRequestProcWS::m_F_s_SaveDisplays(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    const QStringList list = s_F_s_Field(f, 0).split(QLatin1Char(';'));
    static const char *const attrs[] = {"DeviceDisplayInfo", "left", "top", "right", "bottom", "PRIMARY",
                                        "BitsPerPel", "DisplayFrequency", "Playback", "AlarmEventReport"};
    // The loop runs one step past the limit on purpose. With 64 displays the empty entry after the
    // last ";" has index 64 and must still be seen for the count to be written.
    for (int i = 0; i < list.size() && i <= kMaxDisplays; ++i)
    {
        // The first empty entry ends the list, and its index is the number of displays: "A;B;"
        // splits into "A", "B" and "", which stores a count of 2. The count is written only here,
        // so the list needs its closing ";".
        if (list[i].isEmpty())
        {
            vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Display"), QStringLiteral("MonitorCount"), long(i));
            break;
        }
        if (i == kMaxDisplays)
            break;
        // The ten values have the same order as those m_F_s_DisplayTexts sends for a display, so a
        // change to one order needs the same change in the other.
        const QStringList v = list[i].split(QLatin1Char('?'));
        for (int k = 0; k < 10; ++k)
            vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Display/Display%1").arg(i), QLatin1String(attrs[k]),
                                     s_F_s_Field(v, k));
    }
    vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Display"), QStringLiteral("RunPlayback"), s_F_s_Field(f, 1));
    vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/Display"), QStringLiteral("RunAlarmReport"), s_F_s_Field(f, 2));
    m_S_Save(emVal_SaveStamp);
    return QStringLiteral("SetMultiMonitorDataOK");
}

QString CRequestProcWS::m_F_s_SaveJoystick(const QString &vl_sText)
{
    const QStringList f = Bar(vl_sText);
    // Fields count from 0 and the attributes from 1: field 0 is stored as Button1 and field 11 as
    // Button12. m_F_s_JoystickTexts reads them back in this order.
    for (int i = 0; i < 12; ++i)
        vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button%1").arg(i + 1), s_F_s_Field(f, i));
    m_S_Save(emVal_SaveStamp);
    return QStringLiteral("SetJoystickDataOK");
}

// Runs one command given as text, for example "Dev=3,Cmd=12,Value=5", which calls device 3 with
// command 12 and value 5. There is no reply, and an unknown device is passed over silently.
void CRequestProcWS::m_S_DeviceCommand(const QString &vl_sText)
{
    // Finds a key and returns what follows the next "=" up to the comma. With toEnd set the rest
    // of the text is taken, commas included, so "Value" has to come last. A missing key or "="
    // gives an empty string.
    auto part = [&](const char *key, bool toEnd) {
        const qsizetype at = vl_sText.indexOf(QLatin1String(key));
        if (at < 0)
            return QString();
        const qsizetype end = toEnd ? -1 : vl_sText.indexOf(QLatin1Char(','), at);
        const QString piece = end < 0 ? vl_sText.mid(at) : vl_sText.mid(at, end - at);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        return eq < 0 ? QString() : piece.mid(eq + 1);
    };
    const long d = s_F_n_Number(part("Dev", false)), c = s_F_n_Number(part("Cmd", false)),
               v = s_F_n_Number(part("Value", true));
    // Device numbers outside 0 to 63 are dropped before the lookup, and a missing environment
    // gives a null device.
    CDevice_Base *dev = (vm_pEnv && d >= 0 && d < 64) ? vm_pEnv->m_F_p_GetObjDevice(int(d)) : nullptr;
    // The cast by way of int64_t keeps the sign bits, so -1 arrives as a 64-bit value with all
    // bits set.
    if (dev)
        dev->m_S_ExecCommand(int(c), uint64_t(int64_t(v)), 0, false, -1, -1);
}

// Takes the device number after the first "=" and asks that device for the list selected by
// vl_nKind. A missing device and a failed request both give an empty string.
QString CRequestProcWS::m_F_s_CamList(const QString &vl_sText, int vl_nKind)
{
    const QString field = s_F_s_Field(CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('=')), 1);
    const long d = s_F_n_Number(field);
    CDevice_Base *dev = (vm_pEnv && d >= 0 && d < 64) ? vm_pEnv->m_F_p_GetObjDevice(int(d)) : nullptr;
    if (!dev)
        return QString();
    QString text = field;
    // The address of the local string is passed as an integer, so the device can work on it
    // directly. The string holds the number field on entry, and its content after the call is the
    // reply. It must stay alive until the call returns.
    if (dev->m_F_n_GetCamInfo(vl_nKind, 0, int64_t(reinterpret_cast<intptr_t>(&text))) < 0)
        return QString();
    return text;
}

// The document goes out by way of CWebSecrets and not straight from vm_pSystem; the kind passed
// along has to fit the document.
QString CRequestProcWS::m_F_s_SystemDocument() { return CWebSecrets::s_F_s_Document(vm_pSystem, CWebSecrets::emDef_System); }

QString CRequestProcWS::m_F_s_ExternalIODocument()
{
    return vm_pEnv ? CWebSecrets::s_F_s_Document(vm_pEnv->m_F_p_GetExternalIOXML(), CWebSecrets::emDef_ExternalIO) : QString();
}

// Builds the text groups that m_F_s_SystemTexts and m_F_s_LanguageTexts have in common. The
// callback t gets a key and a default text, so the same tables serve the current language and any
// language file.
QString CRequestProcWS::m_F_s_SystemGroups(const std::function<QString(const QString &, const QString &)> &t)
{
    // The page receives these texts by position. AutoLogin stands here twice because two places
    // need it, and removing one would shift every later text.
    static const char *const g1[][2] = {
        {"StartUp_Config", "Start Up Configuration"}, {"AutoStart_AP", "Auto Start"},
        {"AutoMonitor_All", "Auto Monitor All"},     {"AutoFullScreen", "Auto Full Screen"},
        {"MinimizedAtStarted", "Minimized At Started"}, {"AutoLogin", "Auto Login"},
        {"AutoStart_UI", "Auto Start Console"},      {"Language_Config", "Language Configuration"},
        {"Language", "Language"},                    {"AutoLogin", "Auto Login"},
        {"UID", "User Name"},                        {"PWD", "Password"},
        {"AutoSwitch", "Auto Switch"},               {"AutoSwitch_Interval", "Auto Switch Interval"},
        {"second", "Second"},                        {"Test", "Test"},
        {"Storage_Config", "Storage Configuration"}, {"Path", "Path"},
        {"FreeSpace", "Free Space"},                 {"Add", "Add"},
        {"Delete", "Delete"},                        {"MoveUp", "Move Up"},
        {"MoveDown", "Move Down"},                   {"SystemStatus", "System Status"},
        {"RenderType", "Render Type"},               {"HostName", "Host Name"},
        {"KeepSpace", "Keep Space"},                 {"KeepSpaceOver", "Keep space over"},
        {"KeepDay", "Keep Day"},                     {"System_Log", "System Log"},
        {"Event_Log", "Event Log"},                  {"Bitrate_Log", "Bitrate Log"},
        {"Apply", "Apply"},                          {"Restore", "Restore"},
        {"Wait", "Please Wait!"}};
    static const char *const g2[][2] = {
        {"GetLanguageFail", "Get Language Fail"},
        {"TestSuccessful", "Test Successful"},
        {"TestFail", "Test Fail"},
        {"AutoLogin_ChkUID_Error", "Please Check AutoLogin UID and PWD"},
        {"ReloadWithoutSave", "Restore setting will make the current setting lost,continue?"},
        {"ConnectFail", "Connect Failed. Please tyr again later."}};
    static const char *const g3[][2] = {
        {"AddStoragePath", "Add Storage Path"}, {"CreateFolder", "Create Folder"}, {"DeleteFolder", "Delete Folder"},
        {"Rename", "Rename"},                   {"OK", "OK"},                      {"Cancel", "Cancel"},
        {"CreateFolderFail", "Create Folder Fail"}, {"DeleteFolderFail", "Delete Folder Fail"},
        {"RenameFail", "Rename Fail"},
        {"RedundanceDisk", "The hard disk already exists, please choose another!"}};
    static const char *const menu[][2] = {
        {"System_Setting", "System Setting"}, {"LiveView", "Live View"},       {"System", "System"},
        {"Camera", "Camera"},                 {"User", "User"},                {"Address_Book", "Address Book"},
        {"Notification", "Notification"},     {"Muti_Monitor", "MultiMonitor"}, {"Joystick", "Joystick"},
        {"MotionDetection", "Motion Detection"}};
    QStringList groups;
    // The table is taken by reference to keep its array type. Passed by value it would decay to a
    // pointer, and the range loop could not tell where it ends.
    auto group = [&](const auto &table) {
        Group out;
        for (const auto &kv : table)
            out << t(QLatin1String(kv[0]), QLatin1String(kv[1]));
        return out.Text();
    };
    groups << group(g1) << group(g2) << group(g3) << group(menu);
    return groups.join(QLatin1Char('|'));
}

// The reply has six parts joined by "|": the four text groups, the current settings, and the user
// names, each closed by ":;".
QString CRequestProcWS::m_F_s_SystemTexts()
{
    QString out = m_F_s_SystemGroups([this](const QString &k, const QString &d) { return m_F_s_Text(k, d); });
    auto sys = [&](const char *attr, const char *def) {
        return vm_pSystem->m_F_s_GetValue(kSystem, QLatin1String(attr), QLatin1String(def));
    };
    // Items 0 to 10 have the order of the fields in m_F_s_SaveSystem. Item 11, the ID, is not sent
    // back there, so from the storage item on the position here is one higher than in the save.
    Group g5;
    for (const char *attr : {"AutoStartAP", "AutoMonitorAll", "AutoFullScreen", "AutoMinimize", "AutoLogin", "AutoStartUI"})
        g5 << sys(attr, "0");
    // The language in use, then every installed language as "?name:file".
    QString lang = m_F_s_Text(QStringLiteral("LanguageName"), QStringLiteral("English"));
    QStringList files;
    // The folder name is appended without a slash, so the application folder is expected to end in
    // one. Without an environment the path is relative to the working directory.
    const QString folder = (vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() : QString()) + QStringLiteral("language");
    CSFunc::s_S_EnumerateFiles(folder, QStringLiteral("*.*"), files, false);
    for (const QString &path : files)
    {
        CLangXML table;
        // A file that does not load as XML is skipped, and so is one without a language name, so
        // stray files in the folder do not show up as languages.
        if (!table.vm_objXml.m_F_b_LoadXMLFile(path))
            continue;
        const QString name = table.m_F_s_GetLanguageName();
        // Only the part after the last slash is sent, which is the plain file name that
        // m_F_s_LanguageTexts accepts.
        if (!name.isEmpty())
            lang += QLatin1Char('?') + name + QLatin1Char(':') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    g5 << lang << sys("AutoUserID", "admin") << QString() /* the auto-login password stays on the recorder */
       << sys("AutoScanInterval", "5") << sys("UseQORV", "0");
    QString storage;
    const QString rec = QStringLiteral("/root/RecordPath");
    const long count = std::clamp(long(vm_pSystem->m_F_n_GetValueInt(rec, QStringLiteral("Count"), 0)), 0L, 1000L);
    for (long i = 0; i < count; ++i)
    {
        const QString path = vm_pSystem->m_F_s_GetValue(rec, QStringLiteral("Path%1").arg(i));
        // Each storage path becomes "path////free MB////serial?", for example "/data////500
        // MB////S1?". The closing "?" follows the last entry too.
        storage += path + QStringLiteral("////") + QString::number(CSetupHost::s_F_n_FreeMB(path)) +
                   QStringLiteral(" MB////") + CSetupHost::s_F_s_DiskSerial(path) + QLatin1Char('?');
    }
    // The ID is widened to qulonglong to pick one clear overload of QString::number; it is 0
    // without an environment.
    g5 << QString::number(qulonglong(vm_pEnv ? vm_pEnv->m_F_n_GetQorvID() : 0)) << storage << sys("RenderType", "1")
       << sys("HostName", "") << sys("KeepSpace", "10") << sys("SystemLogKeepDay", "30") << sys("EventLogKeepDay", "30")
       << sys("BitrateLogKeepDay", "30");
    out += QLatin1Char('|') + g5.Text() + QLatin1Char('|');
    for (const QString &c : Elements(vm_pSystem, QStringLiteral("/root/User")))
        out += vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/User/") + c, QStringLiteral("UID")) + QStringLiteral(":;");
    return out;
}

// Returns the same four groups as the start of m_F_s_SystemTexts, but from the named file, so the
// page can show another language before it is saved.
QString CRequestProcWS::m_F_s_LanguageTexts(const QString &vl_sText)
{
    const QString fail = QStringLiteral("GetLanguageFail|");
    // The name comes from the page and is joined to a folder path, so it must be a bare file name.
    // The backslash is tested here in addition to the environment's own check.
    if (!CEnvObj::s_F_b_IsPlainFileName(vl_sText) || vl_sText.contains(QLatin1Char('\\')))
        return fail;
    CLangXML table;
    const QString folder = (vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() : QString()) + QStringLiteral("language/");
    if (!table.vm_objXml.m_F_b_LoadXMLFile(folder + vl_sText))
        return fail;
    // The table is captured by reference, which holds because m_F_s_SystemGroups calls the
    // function only while it runs and does not keep it.
    return m_F_s_SystemGroups([&table](const QString &k, const QString &d) {
        QString text;
        table.m_F_n_GetLangStr(k, text, d);
        return text;
    });
}

// The reply has four parts: labels, messages, the menu and the values. UID and PWD stand twice
// among the labels, once for SMTP and once for FTP.
QString CRequestProcWS::m_F_s_NotificationTexts()
{
    static const char *const g1[][2] = {
        {"SMTP_Config", "SMTP Setting"}, {"SMTP_Server", "Server"}, {"SMTP_Port", "Port"}, {"UID", "Username"},
        {"PWD", "Password"}, {"From", "From"}, {"ServerRequireAuthentication", "Server Require Authentication"},
        {"SSL", "Server Require Secure Conntion(SSL)"}, {"SendMailWithoutPicture", "Send Mail Without Picture"},
        {"Send_Test", "Send Test"}, {"FTP_Config", "FTP Setting"}, {"FTP_Server", "Server"}, {"FTP_Port", "Port"},
        {"UID", "Username"}, {"PWD", "Password"}, {"Path", "Path"}, {"Mail", "Mail"}, {"Subject", "Subject"},
        {"body", "Body"}, {"Send_To", "Send To"}, {"Name", "Name"}, {"E_MAIL", "e-Mail"}, {"Apply", "Apply"},
        {"Restore", "Restore"}, {"Wait", "Please Wait!"}};
    static const char *const g2[][2] = {
        {"TestSuccessful", "Test Successful"}, {"TestFail", "Test Fail"},
        {"ReloadWithoutSave", "Restore setting will make the current setting lost,continue?"},
        {"ConnectFail", "Connect Failed. Please tyr again later."}};
    Group a, b, c;
    for (const auto &kv : g1)
        a << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    for (const auto &kv : g2)
        b << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    const QString smtp = QStringLiteral("/root/Notification/SMTP"), ftp = QStringLiteral("/root/Notification/FTP");
    // The values below match fields 0 to 14 of m_F_s_SaveNotification. Items 3 and 11 are the
    // empty password places; leaving them out would shift the values after them.
    auto get = [&](const QString &path, const char *attr, const char *def = "") {
        return vm_pSystem->m_F_s_GetValue(path, QLatin1String(attr), QLatin1String(def));
    };
    // Stored passwords never leave the recorder: their items stay empty.
    c << get(smtp, "SMTPServer") << get(smtp, "SMTPPort") << get(smtp, "SMTPUID") << QString() << get(smtp, "SMTPFrom")
      << get(smtp, "SMTPRequestAuth", "0") << get(smtp, "SMTPSSL", "0") << get(smtp, "SendWithoutPicture", "0")
      << get(ftp, "FTPServer") << get(ftp, "FTPPort") << get(ftp, "FTPUID") << QString() << get(ftp, "FTPPath")
      << get(QStringLiteral("/root/Notification"), "MailSubject") << get(QStringLiteral("/root/Notification"), "MailBody");
    // The address book is item 15, after the values that are saved. Each entry is written as
    // "name:mail;", so two entries give "A:a@x;B:b@y;".
    QString book;
    for (const QString &e : Elements(vm_pSystem, QStringLiteral("/root/AddressBook")))
        book += get(QStringLiteral("/root/AddressBook/") + e, "Name") + QLatin1Char(':') +
                get(QStringLiteral("/root/AddressBook/") + e, "E_Mail") + QLatin1Char(';');
    c << book;
    return a.Text() + QLatin1Char('|') + b.Text() + QLatin1Char('|') + m_F_v_MenuItems().join(kSep) +
           QLatin1Char('|') + c.Text();
}

QString CRequestProcWS::m_F_s_DisplayTexts()
{
    static const char *const g1[][2] = {
        {"MonitorStatus", "Monitor Status"}, {"RunAtStart", "Run At Start"}, {"Application", "Application"},
        {"Playback", "Playback"}, {"AlarmEventReport", "Alarm Event Report"},
        {"ApplicaitonDisplay", "Applicaiton Display"}, {"RunPlaybackOnDisplay", "Run Playback On Display"},
        {"RunAlarmOnDisplay", "Run Alarm On Display"}, {"Apply", "Apply"}, {"Restore", "Restore"},
        {"Wait", "Please Wait!"}, {"Monitor", "Monitor"}};
    static const char *const g2[][2] = {
        {"ReloadWithoutSave", "Restore setting will make the current setting lost,continue?"},
        {"ConnectFail", "Connect Failed. Please tyr again later."}, {"Resolution", "Resolution"},
        {"PrimaryMonitor", "Primary Monitor"}, {"SlaveMonitor", "Slave Monitor"}};
    Group a, b;
    for (const auto &kv : g1)
        a << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    for (const auto &kv : g2)
        b << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    QString out = a.Text() + QLatin1Char('|') + b.Text() + QLatin1Char('|') +
                  m_F_v_MenuItems().join(kSep) + QLatin1Char('|');
    // Geometry and names come from the displays found now, while the two application flags come
    // from the stored settings.
    const std::vector<CSetupHost::stDef_Display> displays = vm_stOptions.fnDisplays();
    for (size_t n = 0; n < displays.size(); ++n)
    {
        const CSetupHost::stDef_Display &d = displays[n];
        // Stored flags are matched to a display by its position in the list. If the displays are
        // found in another order, the flags go with the index and not with the device.
        const QString disp = QStringLiteral("/root/Display/Display%1").arg(n);
        out += QStringLiteral("%1?%2?%3?%4?%5?%6?%7?%8")
                   .arg(d.sDesc)
                   .arg(d.nLeft)
                   .arg(d.nTop)
                   .arg(d.nRight)
                   .arg(d.nBottom)
                   .arg(d.nFlags)
                   .arg(d.nBits)
                   .arg(d.nHz) +
               QLatin1Char('?') + vm_pSystem->m_F_s_GetValue(disp, QStringLiteral("Playback"), QStringLiteral("0")) +
               QLatin1Char('?') +
               vm_pSystem->m_F_s_GetValue(disp, QStringLiteral("AlarmEventReport"), QStringLiteral("0")) + kSep;
    }
    // The display list is closed by "|" even when it is empty, so the two display choices stay in
    // the last part of the reply.
    out += QLatin1Char('|') +
           vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/Display"), QStringLiteral("RunPlayback"), QStringLiteral("1")) +
           kSep +
           vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/Display"), QStringLiteral("RunAlarmReport"), QStringLiteral("1"));
    return out;
}

QString CRequestProcWS::m_F_s_JoystickTexts()
{
    static const char *const g1[][2] = {
        {"Joystick_Information", "Joystick Information"}, {"Joystick_Model", "Joystick Model"},
        {"Axis_Count", "Axis Count"}, {"Button_Count", "Button Count"},
        {"Joystick_Buttons_Setting", "Joystick Buttons Setting"}, {"Button", "Button"}, {"Apply", "Apply"},
        {"Restore", "Restore"}, {"Wait", "Please Wait!"}};
    static const char *const g2[][2] = {
        {"ReloadWithoutSave", "Restore setting will make the current setting lost,continue?"},
        {"ConnectFail", "Connect Failed. Please tyr again later."}};
    // The order of this table fixes the position of each function in the list the page gets. New
    // functions put in the middle would shift the ones after them.
    static const char *const fn[][2] = {
        {"FullScreen", "Full Screen"}, {"PTZ_UP", "Up"}, {"PTZ_DOWN", "Down"}, {"PTZ_LEFT", "Left"},
        {"PTZ_RIGHT", "Right"}, {"PTZ_UP_LEFT", "Up Left"}, {"PTZ_DOWN_LEFT", "Down Left"},
        {"PTZ_UP_RIGHT", "Up Right"}, {"PTZ_DOWN_RIGHT", "Down Right"}, {"PTZ_ZOOM_IN", "Zoom In"},
        {"PTZ_ZOOM_OUT", "Zoom Out"}, {"PTZ_HOME", "Home"}, {"Next_Division", "Next Division"},
        {"Previous_Division", "Previous Division"}, {"Next_Window", "Next Window"},
        {"Previous_Window", "Previous Window"}, {"Switch_Division_One", "Switch Division One"},
        {"AutoSwitch", "Auto Switch"}, {"PTZ_FOCUS_AUTO", "Auto Focus"}, {"PTZ_IRIS_AUTO", "Auto Iris"}};
    Group a, b, functions, stick, buttons;
    for (const auto &kv : g1)
        a << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    for (const auto &kv : g2)
        b << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    for (const auto &kv : fn)
        functions << m_F_s_Text(QLatin1String(kv[0]), QLatin1String(kv[1]));
    const QString preset = m_F_s_Text(QStringLiteral("Preset"), QStringLiteral("Preset"));
    // The presets follow the 20 named functions, so "Preset 1" is at index 20 and "Preset 16" at
    // index 35. The word is looked up once and the number appended.
    for (int i = 1; i <= 16; ++i)
        functions << preset + QLatin1Char(' ') + QString::number(i);
    const CSetupHost::stDef_Joystick j = vm_stOptions.fnJoystick();
    // Without a joystick this group stays empty, but its "|" is still written, so the button
    // assignments keep their place as the last part.
    if (j.bFound)
        stick << j.sName << QString::number(j.nAxes) << QString::number(j.nButtons);
    // Twelve values are sent whatever number of buttons the joystick reports, and a button without
    // a stored value is sent as "0".
    for (int i = 1; i <= 12; ++i)
        buttons << vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/JoyStick"), QStringLiteral("Button%1").arg(i),
                                              QStringLiteral("0"));
    return a.Text() + QLatin1Char('|') + b.Text() + QLatin1Char('|') +
           m_F_v_MenuItems().join(kSep) + QLatin1Char('|') + functions.Text() +
           QLatin1Char('|') + stick.Text() + QLatin1Char('|') + buttons.Text();
}
