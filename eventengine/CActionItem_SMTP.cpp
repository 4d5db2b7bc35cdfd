/*
 * Prepares one e-mail per alarm on a thread of its own, because the clips take time to write. The
 * alarm copies the event data and starts the main run; that run starts one writer per target,
 * waits for all of them, then builds the mail from the event and system XML and hands it to the
 * mail pipe. The run uses vm_lstTarget and the copied fields, so a new alarm is dropped while it
 * is alive, and init and the destructor stop it before they change or free anything it needs.
 */
#include "eventengine/CActionItem_SMTP.h"

#include "base/CSFunc.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventItem_Base.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
    CActionItem_Base *NewSMTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_SMTP(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(1, &NewSMTP), true);

    // Indexed by event type, so the order is fixed: types 1 to 4 share "DI_Alarm", and 19 is the
    // HTTP-notify event.
    const char *const kAlarmKeys[] = {"Motion_Alarm",   "DI_Alarm",          "DI_Alarm",       "DI_Alarm",
                                      "DI_Alarm",       "HDD_Err_Alarm",     "Disconnect_Alarm", "Schedule_Trigger",
                                      "PIR_Alarm",      "CameraTamper",      "AudioDetection", "SMART_Event",
                                      "IVS",            "Face_Detection",    "Object_Detection", "Cross_Line",
                                      "External_DI_Alarm", "Extended_Field", "Snapshot",       "HttpNotifyEvent"};
}

CActionItem_SMTP::CActionItem_SMTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 1;
    vm_pSystemXml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
}

// The run has to be over before the folder is removed, since it creates that folder itself. Files
// still waiting to be mailed keep the folder in place.
CActionItem_SMTP::~CActionItem_SMTP()
{
    m_S_CleanBuf();
    m_S_RemoveEmptyFolder();
}

CPipeClient_SMTP &CActionItem_SMTP::s_F_o_PipeClient()
{
    // Created at the first call; C++ guarantees a single construction even when several mail
    // actions get here at once.
    static CPipeClient_SMTP client(CPreDef_QX::vs_sPipeNameSMTP.toString(), 1024);
    return client;
}

// Type 6 gives "Disconnect_Alarm"; -1 and 20 lie outside the table and give an empty string.
QString CActionItem_SMTP::s_F_s_AlarmKey(int vl_nEventType)
{
    if (vl_nEventType < 0 || vl_nEventType >= int(std::size(kAlarmKeys)))
        return QString();
    return QString::fromLatin1(kAlarmKeys[vl_nEventType]);
}

// The stop flags come first, so that the writers end early and the main run, which waits for them,
// can end too. A flag also keeps that run from sending a mail.
void CActionItem_SMTP::m_S_CleanBuf()
{
    for (auto &target : vm_lstTarget)
        target->stInfo.bStop = true;
    vm_thMain.m_F_n_CloseThread(100);
    {
        // A main run that outlived the wait ends within one writer pass.
        std::lock_guard main(vm_mtxMain);
    }
    // The main run walks this list and holds plain pointers to its targets, so the list is emptied
    // only after the waits above.
    vm_lstTarget.clear();
}

bool CActionItem_SMTP::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    // Must come before the settings below are replaced, because a main run still at work reads the
    // file type, the clip window and the picture switch.
    m_S_CleanBuf();
    vm_sActionResult.clear();
    vm_bSendWithoutPicture =
        vm_pSystemXml &&
        vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/Notification/SMTP"), QStringLiteral("SendWithoutPicture"), 0) != 0;
    m_S_BuildTargets(QStringLiteral("RecordCount"), QStringLiteral("Record%03d"));
    vm_nFileType = m_F_n_ReadClipWindow(vm_nPreAlarm, vm_nPostAlarm);
    return true;
}

bool CActionItem_SMTP::m_F_b_Alarm()
{
    // Besides limiting the action to one mail at a time, this check protects the fields filled
    // below, which the running thread reads. The dropped alarm is not made up for later.
    if (vm_thMain.m_F_b_IsCreate() || !vm_pEventItem || !vm_pEnv)
        return true;
    vm_stEvent = *vm_pEventItem->m_F_p_GetEventInfoData();
    vm_sIdentity = vm_pEventItem->m_F_s_GetEventIdenifyStr();
    // Device 1, channel 0, set 0, schedule 2 and action 0 give the folder "001000000002000". The
    // name does not depend on the single alarm; the event identity goes into the file names
    // instead.
    vm_sFolder = vm_pEnv->m_F_s_GetTmpFolder() +
                 QString::asprintf("%03d%03d%03d%03d%03d", vm_pEventItem->m_F_n_GetDeviceID(),
                                   vm_pEventItem->m_F_n_GetCnannelID(), vm_nSetIndex, vm_pEventItem->m_F_n_GetSchID(),
                                   vm_nActionIndex);
    for (auto &target : vm_lstTarget)
        target->stInfo.stEvent = vm_stEvent;
    vm_thMain.m_F_n_CreaetThreadByCount(1, &CActionItem_SMTP::s_F_n_ThreadRunMain, this);
    return true;
}

// Holding the mutex for the whole run lets m_S_CleanBuf wait for its end even after its own thread
// wait has run out.
unsigned long CActionItem_SMTP::s_F_n_ThreadRunMain(void *pl_pSelf)
{
    auto *self = static_cast<CActionItem_SMTP *>(pl_pSelf);
    std::lock_guard main(self->vm_mtxMain);
    self->m_S_MainThread();
    return 0;
}

void CActionItem_SMTP::m_S_RemoveEmptyFolder() const
{
    if (!vm_sFolder.isEmpty())
        QDir().rmdir(vm_sFolder); // only an empty folder goes
}

void CActionItem_SMTP::m_S_MainThread()
{
    const QString ext = vm_nFileType == 0 ? QStringLiteral(".snap") : QStringLiteral(".eimg");
    // 1. The clips.
    std::vector<stDef_ClipTarget *> started;
    for (auto &target : vm_lstTarget)
    {
        // With pictures switched off no target is filled, so the list of started writers stays
        // empty and the mail goes out as text only.
        if (vm_bSendWithoutPicture || target->stInfo.bStop || !m_F_b_FillTarget(*target, vm_nPreAlarm, vm_nPostAlarm))
            continue;
        target->stInfo.sFileName = vm_sFolder + QLatin1Char('/') + QString::asprintf("%03d", target->nDev) +
                                   vm_sIdentity + ext;
        // No temporary name is needed: the file is not looked at until its writer has ended.
        target->stInfo.sTempName.clear();
        if (!QDir().mkpath(vm_sFolder))
        {
            CSFunc::s_S_Debug("Kvl_EventEngine: cannot create %s", vm_sFolder.toUtf8().constData());
            continue;
        }
        s_S_StartWriter(*target);
        started.push_back(target.get());
    }
    // 2. Wait for the writers (each ends by its window, its deadline or its stop flag).
    for (stDef_ClipTarget *target : started)
        while (target->thWriter.m_F_b_IsCreate())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 3. Re-initialised or destroyed meanwhile: no mail.
    for (auto &target : vm_lstTarget)
        if (target->stInfo.bStop)
            return;
    // 4 to 7.
    const QString key = s_F_s_AlarmKey(vm_stEvent.nEventType);
    QString alarmName;
    // The key also serves as the fallback text. For an unknown event type the name stays empty,
    // and the subject then ends in " - ".
    if (!key.isEmpty())
        vm_pEnv->m_F_n_LoadString(key, alarmName, key);
    CXmlObj *event = vm_pEnv->m_F_p_GetEventXML();
    CXmlObj *sys = vm_pSystemXml;
    const QString notify = QStringLiteral("/root/Notification");
    const QString smtp = QStringLiteral("/root/Notification/SMTP");
    CPipeClient_SMTP::stDef_MailInfo mail;
    mail.vm_sRecipients = event->m_F_s_GetValue(m_F_s_GetActionKey(), QStringLiteral("SendTo"));
    mail.vm_sSubject = sys->m_F_s_GetValue(notify, QStringLiteral("MailSubject")) + QStringLiteral(" - ") + alarmName;
    for (stDef_ClipTarget *target : started)
    {
        const QString &file = target->stInfo.sFileName;
        // A missing file also has size 0 here, so clips that were never written are left out just
        // like empty ones. Each path kept is followed by a semicolon: two files give
        // "a.snap;b.snap;".
        if (QFileInfo(file).size() > 0)
            mail.vm_sAttachments += file + QLatin1Char(';');
        else
            QFile::remove(file);
    }
    // Without attachments the mail service has nothing to delete in the folder, so it can go now.
    // Otherwise it has to outlive this run, until the files are sent.
    if (mail.vm_sAttachments.isEmpty())
        m_S_RemoveEmptyFolder();
    // 8, 9.
    mail.vm_sBody = m_F_s_Body(alarmName);
    // The server settings are read for each mail and not at init, unlike the picture switch.
    mail.vm_sServer = sys->m_F_s_GetValue(smtp, QStringLiteral("SMTPServer"));
    mail.vm_sUserID = sys->m_F_s_GetValue(smtp, QStringLiteral("SMTPUID"));
    // The password is stored encrypted and is decrypted only while the mail is being put together.
    mail.vm_sPassword = CWinAES_QX::s_F_sz_Decrypt(sys->m_F_s_GetValue(smtp, QStringLiteral("SMTPPWD")));
    mail.vm_sSender = sys->m_F_s_GetValue(smtp, QStringLiteral("SMTPFrom"));
    // A missing port falls back to 25, and encryption and login are off unless switched on.
    mail.vm_nPort = int(sys->m_F_n_GetValueInt(smtp, QStringLiteral("SMTPPort"), 25));
    mail.vm_bSSL = sys->m_F_n_GetValueInt(smtp, QStringLiteral("SMTPSSL"), 0) != 0;
    mail.vm_bAuth = sys->m_F_n_GetValueInt(smtp, QStringLiteral("SMTPRequestAuth"), 0) != 0;
    // 10. Handed over; the answer is not awaited. A connection left from a mail service that
    // has since restarted fails the first write: that one write is tried once more.
    if (s_F_o_PipeClient().m_F_n_SendMail(&mail) == 0)
        s_F_o_PipeClient().m_F_n_SendMail(&mail);
}

QString CActionItem_SMTP::m_F_s_Body(const QString &vl_sAlarmName) const
{
    // Looks a label up in the language texts and passes the English wording as the fallback.
    const auto label = [this](const char *key, const char *def) {
        QString text;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), text, QString::fromLatin1(def));
        return text;
    };
    // Zeroed first: without an engine environment the time line shows 0000-00-00 00:00:00.000
    // instead of random values.
    SYSTEMTIME local{}, utc{};
    if (vm_pEngineEnv)
    {
        vm_pEngineEnv->m_S_GetLocalTime(vm_stEvent.nAlarmTime, local);
        vm_pEngineEnv->m_S_GetUtcTime(vm_stEvent.nAlarmTime, utc);
    }
    // The number after the source's letter ("C%03d", "I%03d"), counted from 1.
    char source[sizeof vm_stEvent.szSource + 1] = {};
    // szSource may fill its array without a closing zero; the copy is one byte longer and zeroed,
    // so atoi finds an end.
    std::memcpy(source, vm_stEvent.szSource, sizeof vm_stEvent.szSource);
    const int number = source[0] ? std::atoi(source + 1) : 0;

    QString body = vm_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/Notification"), QStringLiteral("MailBody"));
    body += QStringLiteral("\n\n");
    body += label("NVR_ID", "NVR ID") + QString::asprintf(" : %lld\n", (long long)vm_pEnv->m_F_n_GetQorvID());
    body += label("DeviceTitle", "Device Title") + QStringLiteral(" : ") + vm_pEnv->m_F_s_GetsHostName() + QLatin1Char('\n');
    body += label("Event_Time", "Event Time") +
            QString::asprintf(" : %04d-%02d-%02d %02d:%02d:%02d.%03d(UTC %04d-%02d-%02d %02d:%02d:%02d.%03d)\n",
                              local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                              local.wMilliseconds, utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                              utc.wSecond, utc.wMilliseconds);
    body += label("Event_Type", "Event Type") + QStringLiteral(" - ") + vl_sAlarmName + QLatin1Char('\n');
    // Source "C004" gives 4 and is shown as CH005; an empty source gives 0 and is shown as CH001.
    body += label("Device", "Device") + QString::asprintf(" : CH%03d\n", number + 1);
    return body;
}
