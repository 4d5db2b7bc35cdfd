/*
 * Gives the current actions their common parts: a factory table by type number, the reading of
 * target channels from the event XML, and the writing of event clips. A clip's target is made by
 * m_S_BuildTargets, gets its ring and time window in m_F_b_FillTarget, and is handed to a thread
 * by s_S_StartWriter, which copies frames from shared memory into a file. Owner and thread share
 * the target's stInfo: bStop asks the writer to end, and mtxPass is held for as long as a run
 * lasts.
 */
#include "eventengine/CActionItem_Base.h"

#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "base/CSFunc.h"
#include "record/stDef_RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <atomic>

namespace
{
    // Static storage starts each slot as null, so a type nobody registered yields no action. The
    // slots are atomic because registration and lookup may happen on different threads.
    std::atomic<CActionItem_Base::FnNew> g_pfnNew[CActionItem_Base::vs_nTypeCount];
}

CActionItem_Base::CActionItem_Base(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : vm_pEventItem(pl_pItem), vm_pEngineEnv(pl_pEnv), vm_pEnv(pl_pEnv ? pl_pEnv->m_F_p_GetEnvObj() : nullptr)
{
    // Counterparts made for the older family come without an event item; COlderCurrent then sets
    // the event type itself after this constructor.
    if (!vm_pEventItem)
        return;
    vm_sSchKey = vm_pEventItem->m_F_s_GetXMLActionKey();
    vm_sDeviceKey = vm_pEventItem->m_F_s_GetXMLDevicKey();
    vm_nEventType = vm_pEventItem->m_F_n_GetEventType();
    vm_nSetIndex = vm_pEventItem->m_F_n_GetEventID();
    // Only event type 19 looks up this id, in the set's own node, for example ".../Set002" for set
    // index 2.
    if (vm_nEventType == 19 && vm_pEnv)
        vm_nHttpNotifyEventID = int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(
            QString::asprintf("%s/Set%03d", vm_sDeviceKey.toUtf8().constData(), vm_nSetIndex),
            QStringLiteral("HttpNotifyEventID"), -1));
}

CActionItem_Base::~CActionItem_Base() = default;

void CActionItem_Base::m_S_DeleteSelf(CActionItem_Base **pl_pSelf)
{
    if (!pl_pSelf)
        return;
    CActionItem_Base *self = *pl_pSelf;
    *pl_pSelf = nullptr;
    delete self;
}

QString CActionItem_Base::m_F_s_GetActionKey() const
{
    return QString::asprintf("%s/Action%03d", vm_sSchKey.toUtf8().constData(), vm_nActionIndex);
}

CActionItem_Base::FnNew CActionItem_Base::s_F_p_SetFactory(int vl_nType, FnNew pl_pFn)
{
    if (vl_nType < 0 || vl_nType >= vs_nTypeCount)
        return nullptr;
    // The former function is returned so that a caller can put it back. Null means either an empty
    // slot or a type out of range.
    return g_pfnNew[vl_nType].exchange(pl_pFn);
}

CActionItem_Base *CActionItem_Base::s_F_p_New(int vl_nType, CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
{
    if (vl_nType < 0 || vl_nType >= vs_nTypeCount)
        return nullptr;
    // One load serves both the test and the call, so a swap in between cannot turn a checked
    // pointer into null.
    FnNew fn = g_pfnNew[vl_nType].load();
    return fn ? fn(pl_pItem, pl_pEnv) : nullptr;
}

// -- clip targets and event image files --

CActionItem_Base::stDef_FileInfo::~stDef_FileInfo()
{
    if (pRing)
        pRing->m_S_DeleteSelf(&pRing);
}

CActionItem_Base::stDef_ClipTarget::~stDef_ClipTarget()
{
    // The flag goes up before the wait, or the writer would carry on to the end of its clip while
    // the destructor waits.
    stInfo.bStop = true;
    thWriter.m_F_n_CloseThread(3000);
    // A writer never outlives its record: a run that outlasted the wait is waited for.
    std::lock_guard pass(mtxPass);
}

void CActionItem_Base::s_S_StartWriter(stDef_ClipTarget &vl_target)
{
    // The thread keeps the raw address, so a target must not move while it runs. Targets in
    // vm_lstTarget are held by pointer, so growing the list leaves them in place.
    vl_target.thWriter.m_F_n_CreaetThreadByCount(1, &CActionItem_Base::s_F_n_WriterRun, &vl_target);
}

unsigned long CActionItem_Base::s_F_n_WriterRun(void *pl_pTarget)
{
    auto *target = static_cast<stDef_ClipTarget *>(pl_pTarget);
    // Held for the whole run, which makes the target's destructor wait and keeps two runs on one
    // target from overlapping.
    std::lock_guard pass(target->mtxPass);
    stDef_FileInfo &info = target->stInfo;
    m_F_b_CreateEventImgFile(info);
    // The file decides here, not the return value above: a stopped clip goes, and so does an empty
    // one. A missing file has size 0 and the remove then does nothing.
    if (info.bStop || QFileInfo(info.sFileName).size() <= 0)
        QFile::remove(info.sFileName);
    // After a successful rename there is nothing under this name; after a stop this is what clears
    // the partial file away.
    if (!info.sTempName.isEmpty())
        QFile::remove(info.sTempName);
    return 0;
}

void CActionItem_Base::m_S_CleanTargets(int vl_nWaitMs)
{
    // All the flags go up before the first wait, so the writers wind down side by side. In a
    // single loop the second writer would start to stop only after the first had been waited for.
    for (auto &target : vm_lstTarget)
        target->stInfo.bStop = true;
    for (auto &target : vm_lstTarget)
        target->thWriter.m_F_n_CloseThread(vl_nWaitMs);
    vm_lstTarget.clear();
}

void CActionItem_Base::m_S_BuildTargets(const QString &vl_sCountAttr, const QString &vl_sChildFormat)
{
    if (!vm_pEnv)
        return;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const QString node = m_F_s_GetActionKey();
    // A negative count gives no targets and a count of 5000 reads as 1000, so a bad value in the
    // XML cannot make the loop run away.
    const int count = int(std::clamp<LONG>(xml->m_F_n_GetValueInt(node, vl_sCountAttr, 0), 0, 1000));
    for (int i = 0; i < count; ++i)
    {
        // The child format is used as a printf format, so it must hold exactly one integer
        // conversion for the index.
        const QString child = node + QLatin1Char('/') + QString::asprintf(vl_sChildFormat.toUtf8().constData(), i);
        const int dev = int(xml->m_F_n_GetValueInt(child, QStringLiteral("Dev"), -1));
        const int ch = int(xml->m_F_n_GetValueInt(child, QStringLiteral("DevCh"), -1));
        // Devices 0 to 65 and channels 0 to 63 are taken; an entry outside is left out of both the
        // list and the result text.
        if (dev < 0 || ch < 0 || dev > 65 || ch > 63)
            continue;
        auto target = std::make_unique<stDef_ClipTarget>();
        target->nDev = dev;
        target->nCh = ch;
        target->pOwner = this;
        target->stInfo.sCamName = vm_pEnv->m_F_p_GetSystemXML()
                                      ->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", dev, ch),
                                                       QStringLiteral("Name"), QStringLiteral("No Camera"))
                                      .toUtf8()
                                      .toStdString();
        // Device 2, channel 5 adds "2:5,". The text is appended to, so a second build without
        // clearing it first would name the channels twice.
        vm_sActionResult += QString::asprintf("%d:%d,", dev, ch);
        vm_lstTarget.push_back(std::move(target));
    }
}

// Gives the same "dev:ch," text as m_S_BuildTargets but makes no targets and sets no upper limit
// on the numbers.
QString CActionItem_Base::m_F_s_ReadTargetText(const QString &vl_sNode, const QString &vl_sCountAttr,
                                               const QString &vl_sChildFormat) const
{
    QString text;
    if (!vm_pEnv)
        return text;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const int count = int(std::clamp<LONG>(xml->m_F_n_GetValueInt(vl_sNode, vl_sCountAttr, 0), 0, 1000));
    for (int i = 0; i < count; ++i)
    {
        const QString child = vl_sNode + QLatin1Char('/') + QString::asprintf(vl_sChildFormat.toUtf8().constData(), i);
        const int dev = int(xml->m_F_n_GetValueInt(child, QStringLiteral("Dev"), -1));
        const int ch = int(xml->m_F_n_GetValueInt(child, QStringLiteral("DevCh"), -1));
        if (dev >= 0 && ch >= 0)
            text += QString::asprintf("%d:%d,", dev, ch);
    }
    return text;
}

// Returns 0 for the fixed snapshot window and 1 for a window read from the action's node. Both
// outputs are in milliseconds and are set in either case.
int CActionItem_Base::m_F_n_ReadClipWindow(uint64_t &vl_nPre, uint64_t &vl_nPost) const
{
    vl_nPre = uint64_t(vs_nSnapshotPreAlarmSec) * 1000;
    vl_nPost = uint64_t(vs_nSnapshotPostAlarmSec) * 1000;
    if (!vm_pEnv)
        return 0;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const QString node = m_F_s_GetActionKey();
    if (xml->m_F_n_GetValueInt(node, QStringLiteral("FileType"), 0) == 0)
        return 0;
    // Taken as unsigned: a negative value is as large as it gets.
    const auto seconds = [&](const char *attr, LONG def, int max) {
        // The limit is applied before the change to milliseconds: -1 reads as 4294967295 and comes
        // out as the maximum times 1000.
        return uint64_t(std::min<unsigned long>(unsigned(xml->m_F_n_GetValueInt(node, QString::fromLatin1(attr), def)),
                                                unsigned(max))) * 1000;
    };
    vl_nPre = seconds("PreAlarmSec", 2, vs_nMaxPreAlarmSec);
    vl_nPost = seconds("PostAlarmSec", 1, vs_nMaxPostAlarmSec);
    return 1;
}

bool CActionItem_Base::m_F_b_FillTarget(stDef_ClipTarget &vl_target, uint64_t vl_nPre, uint64_t vl_nPost)
{
    stDef_FileInfo &info = vl_target.stInfo;
    // The ring is opened once and kept in the target for later fills.
    if (!info.pRing && vm_pEnv)
        info.pRing = vm_pEnv->m_F_p_NewShmEncVideo(vl_target.nDev, vl_target.nCh, vl_target.nStream, false);
    if (!info.pRing || !info.pRing->m_F_p_GetData())
    {
        // A ring without data is closed and nulled, so the next fill tries to open it again.
        if (info.pRing)
            info.pRing->m_S_DeleteSelf(&info.pRing);
        return false;
    }
    const stDef_EncVideoInfo *head = info.pRing->m_F_p_GetData();
    char16_t codec[8];
    // Works on a copy with a forced end, because the field in shared memory need not be
    // terminated. Seven characters remain, just enough for "MP4V-ES".
    std::memcpy(codec, head->szCodec, sizeof codec);
    codec[7] = 0;
    const bool jpeg = QString::fromUtf16(codec) == QLatin1String("JPEG");
    info.nCam = vl_target.nDev;
    info.nPreAlarm = jpeg ? 0 : vl_nPre;
    info.nPostAlarm = vl_nPost;
    // A flag left from an earlier stop would make the writer leave its loop at the first turn, so
    // the fill must come before the start.
    info.bStop = false;
    return true;
}

namespace
{
    // The result has four bytes in every case, as the caller copies exactly four; an unknown codec
    // gives zeros.
    QByteArray FourCC(const stDef_EncVideoInfo &vl_head)
    {
        char16_t codec[8];
        std::memcpy(codec, vl_head.szCodec, sizeof codec);
        codec[7] = 0;
        const QString text = QString::fromUtf16(codec);
        if (text == QLatin1String("H264"))
            return "H264";
        if (text == QLatin1String("H265"))
            return "H265";
        if (text == QLatin1String("JPEG"))
            return "MJPG";
        if (text == QLatin1String("MP4V-ES"))
            return "XVID";
        return QByteArray(4, '\0');
    }
}

// True means that the writing loop was reached, not that a clip exists: a failed write or a window
// without frames returns true as well. False comes before anything has been written.
bool CActionItem_Base::m_F_b_CreateEventImgFile(stDef_FileInfo &vl_stFileInfo)
{
    CShmEncVideo_QX *ring = vl_stFileInfo.pRing;
    const stDef_EncVideoInfo *head = ring ? ring->m_F_p_GetData() : nullptr;
    if (!head || head->nWidth.Load() == 0 || head->nHeight.Load() == 0 || head->nStatus.Load() != 2 ||
        vl_stFileInfo.sFileName.isEmpty())
        return false;
    // With a temporary name given, the final name appears only once the clip is complete, so no
    // reader meets a half-written file there.
    const QString writeName = vl_stFileInfo.sTempName.isEmpty() ? vl_stFileInfo.sFileName : vl_stFileInfo.sTempName;
    QFile file(writeName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    {
        CSFunc::s_S_Debug("m_F_n_Open err");
        return false;
    }
    // A failed write (a full or failing disk) ends the file where it stands.
    bool failed = false;
    // After the first failure each later call does nothing and returns false, so the steps below
    // need no checks of their own.
    const auto put = [&](const void *pl_pData, qint64 vl_nLen) {
        if (!failed && file.write(static_cast<const char *>(pl_pData), vl_nLen) != vl_nLen)
        {
            failed = true;
            CSFunc::s_S_Debug("cam=%d, FileName = %s, write err", vl_stFileInfo.nCam,
                              vl_stFileInfo.sFileName.toUtf8().constData());
        }
        return !failed;
    };
    put(&vl_stFileInfo.stEvent, sizeof(EVENT_FILE_DATA_S));
    nsRecord::stDef_FileHeader header{};
    const QByteArray name = QByteArray::fromStdString(vl_stFileInfo.sCamName).left(65);
    std::memcpy(header.szDevName, name.constData(), size_t(name.size()));
    header.nChannel = BYTE(vl_stFileInfo.nCam & 0xFF);
    header.nRecMode = 4;
    header.nWidthOrBitRate = WORD(head->nWidth.Load());
    header.nHeightOrRate = WORD(head->nHeight.Load());
    header.nDepthOrChannels = 24;
    std::memcpy(header.szCodec, FourCC(*head).constData(), 4);

    const uint64_t alarm = vl_stFileInfo.stEvent.nAlarmTime;
    CShmEncVideo::stDef_GetPeriodFrame req;
    // The times are unsigned: an alarm at 1000 with 2000 before it would wrap to a huge start, so
    // it becomes 0.
    req.nStartTm = alarm >= vl_stFileInfo.nPreAlarm ? alarm - vl_stFileInfo.nPreAlarm : 0;
    req.nEndTm = alarm + vl_stFileInfo.nPostAlarm;
    // In whole seconds, one and a half times the post-alarm span from now: 10000 ms allow 15 s,
    // and 1000 ms allow 1 s after rounding down.
    const uint64_t deadline = CSFunc::s_F_n_GetCurTm() / 1000 + vl_stFileInfo.nPostAlarm * 3 / 2000;
    std::vector<BYTE> buf(size_t(ring->m_F_n_GetGopSize()));
    bool delivered = false;
    bool headerWritten = false;
    int r = ring->m_F_n_ReadPeriodFrame(req, nullptr, true, buf.data(), int(buf.size()));
    // As the loop takes the result, 2 ends the clip and 1 brings a frame in req.pFrame; -1 ends it
    // too once a frame has been seen. With other values it sleeps 2 ms and asks again.
    while (r != 2 && !failed)
    {
        if (vl_stFileInfo.bStop)
            break;
        if (r == -1)
        {
            // A window that begins after the newest frame (an MJPEG clip starts at the alarm)
            // has nothing yet: wait for its first frame until the deadline.
            if (delivered || CSFunc::s_F_n_GetCurTm() / 1000 > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            r = ring->m_F_n_ReadPeriodFrame(req, nullptr, true, buf.data(), int(buf.size()));
            continue;
        }
        // Also ends a clip whose stream has stalled. The frames written so far are kept and the
        // header is still completed below.
        if (CSFunc::s_F_n_GetCurTm() / 1000 > deadline)
        {
            CSFunc::s_S_Debug("cam=%d, FileName = %s, time(0) > vl_stFileInfo.nTimeOutSec", vl_stFileInfo.nCam,
                              vl_stFileInfo.sFileName.toUtf8().constData());
            break;
        }
        // A local copy, because two fields are changed for the file below while the frame in
        // req.pFrame must keep its own values.
        nsRecord::stDef_FrameHeader fh{};
        if (r == 1)
            std::memcpy(&fh, req.pFrame, sizeof fh);
        // The clip begins with the first key frame at or after the window's start.
        if (r == 1 && !headerWritten && (fh.nTm < req.nStartTm || !(fh.byFlag & nsRecord::QX_FRAME_KEY)))
            delivered = true;
        else if (r == 1)
        {
            // The first accepted frame puts the header in place ahead of the frames. Its last time
            // is still 0 then and is filled in after the loop.
            if (header.nFirstTime == 0)
            {
                header.nFirstTime = fh.nTm;
                file.seek(128);
                put(&header, sizeof header);
                headerWritten = true;
            }
            header.nLastTime = fh.nTm;
            // Set only now, because the key frame test above needs the flags as they came from the
            // ring.
            fh.nGopFilePos = 224;
            fh.byFlag = 4;
            put(&fh, sizeof fh);
            // nSize counts the data behind the frame header, not the header itself.
            put(reinterpret_cast<const char *>(req.pFrame) + sizeof fh, qint64(fh.nSize));
            delivered = true;
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Once a frame has been seen, the next read continues from a copy of this request, since
        // req itself is overwritten. Skipped frames count as seen; otherwise the read would keep
        // asking from the start of the window and never get past them.
        CShmEncVideo::stDef_GetPeriodFrame prev = req;
        r = ring->m_F_n_ReadPeriodFrame(req, delivered ? &prev : nullptr, true, buf.data(), int(buf.size()));
    }
    // Writes the header a second time, now with the last frame's time. Without an accepted frame
    // there is no header to complete.
    if (headerWritten && !failed)
    {
        file.seek(128);
        put(&header, sizeof header);
    }
    // Closed before the remove and rename below, as Windows refuses both on a file that is still
    // open.
    file.close();
    if (failed)
    {
        // Half a clip is of no use to anyone: it goes.
        QFile::remove(writeName);
        return true;
    }
    if (!vl_stFileInfo.sTempName.isEmpty() && !vl_stFileInfo.bStop)
    {
        // QFile::rename does not replace an existing file, so an older clip of the same name has
        // to go first.
        QFile::remove(vl_stFileInfo.sFileName);
        QFile::rename(writeName, vl_stFileInfo.sFileName);
    }
    return true;
}
