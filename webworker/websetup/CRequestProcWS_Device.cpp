// Devices (read, write, remove, detect, list, copy), LAN search, the camera template, the
// advanced camera pages and the camera and account page texts.
#include "webworker/websetup/CRequestProcWS.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "setupcore/CSetupDevice.h"
#include "webworker/websetup/CSetupMsg.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
    using CSetupMsg::s_F_n_Number;
    using CSetupMsg::s_F_s_Field;

    // Device numbers run from 0 to kDevices - 1; the handlers that write or remove a numbered
    // entry check this range first.
    constexpr long kDevices = CSetupDevice::vs_nDevices;
    // The entry outside the normal work on devices: m_F_s_DetectDevice fills and removes it, and
    // each temporary driver gets its number as its own index.
    constexpr long kScratch = CSetupDevice::vs_nWorkNode;
    constexpr long kMaxUsers = 1000; // bounds a stored count before it sizes a reply
    const QString &kDeviceRoot = CSetupDevice::vs_sDeviceRoot;
    const QString &kTemplate = CSetupDevice::vs_sTemplate;

    QString Entry(long d) { return CSetupDevice::s_F_s_Entry(int(d)); }
    QString EntryName(long d) { return CSetupDevice::s_F_s_EntryName(int(d)); }
    // Ends an item instead of separating two, so an empty value still holds its place: "a", "" and
    // "b" give "a&&b&".
    QString Amp(const QString &v) { return v + QLatin1Char('&'); }
    // A text a camera may have supplied: it must not cut the reply into other items.
    QString Item(const QString &v) { return Amp(CSetupMsg::s_F_s_Item(v, QLatin1Char('&'))); }
}

// One run of code 26: the cameras found, in arrival order, and the end flag of each kind.
struct CRequestProcWS::stDef_Search
{
    // Guards found and ended, which the drivers' callbacks may change while the request thread
    // waits. The drivers list is touched by the request thread alone and needs no lock.
    std::mutex mx;
    std::vector<stDef_SearchCamInfo> found;
    bool ended[4] = {false, false, false, false};
    std::vector<CDevice *> drivers;

    // Serves two kinds of report: an entry with an IP is a camera, one without an IP says that the
    // search of kind vl_nType is over. It is static because the driver takes a plain function
    // pointer; the search itself comes back through pl_pUser.
    static int s_F_n_Callback(int vl_nType, void *pl_pUser, stDef_SearchCamInfo *pl_pInfo)
    {
        auto *self = static_cast<stDef_Search *>(pl_pUser);
        if (!self || !pl_pInfo)
            return 0;
        std::lock_guard lock(self->mx);
        if (pl_pInfo->sIP.isEmpty())
        {
            // The kind comes from the driver, so it is checked before it indexes the four flags.
            if (vl_nType >= 0 && vl_nType < 4)
                self->ended[vl_nType] = true;
            return 0;
        }
        // A camera may answer more than once or to both drivers; the MAC address identifies it and
        // the first report wins.
        for (const stDef_SearchCamInfo &f : self->found)
            if (f.sMac == pl_pInfo->sMac)
                return 0;
        self->found.push_back(*pl_pInfo);
        return 0;
    }

    // Takes the mutex itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    bool AllEnded()
    {
        std::lock_guard lock(mx);
        return ended[0] && ended[1] && ended[2] && ended[3];
    }
};

// The caller owns the result and has to give it to s_S_Release. The driver receives the live
// system document, not a copy, so the order in which callers write an entry and create or run the
// driver matters.
CDevice *CRequestProcWS::m_F_p_TempDriver(long vl_nType, long vl_nDev)
{
    if (vl_nType < 0 || vl_nType > 3)
        return nullptr;
    CDevice *dev = vm_stOptions.fnCreateDriver(int(vl_nType));
    if (!dev)
        return nullptr;
    nsBase::stDef_DevInit_For_Setting init;
    // The device being set goes into nSetting, while the driver's own index is the scratch number,
    // even when a real device is meant.
    init.nSetting = int(vl_nDev);
    init.nDevIndex = int(kScratch);
    init.pSystemXml = vm_pSystem;
    init.pDevChIndex = nullptr;
    dev->m_F_b_Init(init);
    return dev;
}

void CRequestProcWS::s_S_Release(CDevice *&pl_pDev) { CDevice::s_S_DeleteSelf(&pl_pDev); }

// Uses Model and IP as they are stored at the moment of the call, so callers run it after the
// detection, which may have filled in the model.
QString CRequestProcWS::m_F_s_DefaultName(const QString &vl_sEntry) const
{
    return CSetupDevice::s_F_s_DefaultName(vm_pSystem->m_F_s_GetValue(vl_sEntry, QStringLiteral("Model")),
                                           vm_pSystem->m_F_s_GetValue(vl_sEntry, QStringLiteral("IP")));
}

// Counts stored entries, not the highest number: with devices 0 and 5 the result is 2. Child names
// starting with '#' are not entries and are left out.
int CRequestProcWS::m_F_n_DeviceChildren() const
{
    QStringList names;
    vm_pSystem->m_F_n_GetChildKey(kDeviceRoot, names);
    int n = 0;
    for (const QString &name : names)
        if (!name.startsWith(QLatin1Char('#')))
            ++n;
    return n;
}

// Takes six fields in a row from vl_nFirst: name, IP, HTTP port, RTSP port, user and password.
// With device number and type in front vl_nFirst is 2 and the password is field 7; for a
// detection, with the type alone in front, it is 1 and the password is field 6.
void CRequestProcWS::m_S_WriteEntry(const QString &vl_sEntry, const QStringList &f, int vl_nFirst, bool vl_bKeepPwd)
{
    const QString name = s_F_s_Field(f, vl_nFirst);
    vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("Name"), name);
    // The name is kept twice, on the device and on its channel C000; whoever changes one has to
    // change the other.
    vm_objDoc.m_F_b_SetValue(vl_sEntry + QStringLiteral("/C000"), QStringLiteral("Name"), name);
    vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("IP"), s_F_s_Field(f, vl_nFirst + 1));
    vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("HttpPort"), s_F_s_Field(f, vl_nFirst + 2));
    vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("RtspPort"), s_F_s_Field(f, vl_nFirst + 3));
    vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("UID"), s_F_s_Field(f, vl_nFirst + 4));
    // The pages never see a stored password: an empty field keeps it.
    const QString pwd = s_F_s_Field(f, vl_nFirst + 5);
    // Without vl_bKeepPwd an empty field is written as an empty password, so nothing older can
    // stay in the entry. Only a non-empty password is encrypted.
    if (!pwd.isEmpty() || !vl_bKeepPwd)
        vm_objDoc.m_F_b_SetValue(vl_sEntry, QStringLiteral("PWD"), pwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Encrypt(pwd));
}

// The reply is read by position: eight device values, the empty password, the protocol and one
// last item that depends on the device type, eleven in all.
QString CRequestProcWS::m_F_s_ReadDevice(const QString &vl_sText)
{
    if (vl_sText.isEmpty())
        return QString();
    const QString e = Entry(s_F_n_Number(vl_sText));
    const QString ch = e + QStringLiteral("/C000");
    auto get = [&](const QString &path, const char *attr, const char *def) {
        return vm_pSystem->m_F_s_GetValue(path, QLatin1String(attr), QLatin1String(def));
    };
    QString out;
    out += Amp(get(e, "DevType", "0"));
    out += Amp(get(e, "Model", ""));
    out += Amp(get(e, "Name", ""));
    out += Amp(get(e, "QORV", ""));
    out += Amp(get(e, "IP", ""));
    out += Amp(get(e, "HttpPort", "80"));
    out += Amp(get(e, "RtspPort", "554"));
    out += Amp(get(e, "UID", "admin"));
    out += Amp(QString()); // the password stays on the recorder
    const QString protocol = get(ch, "Protocol", "1");
    out += Amp(protocol);
    // Each branch adds exactly one item, the default one by repeating the protocol, so the length
    // of the reply is the same for every type.
    switch (vm_pSystem->m_F_n_GetValueInt(e, QStringLiteral("DevType"), 2))
    {
    case 0:
        out += Amp(get(ch, "ProfileMain", "Profile1"));
        break;
    case 1:
        out += Amp(get(e, "URL_Main", ""));
        break;
    case 2:
        out += Amp(get(ch, "MainStreamURL", ""));
        break;
    default:
        out += Amp(protocol);
        break;
    }
    return out;
}

// Stores a device in a fixed order: type, driver, remaining fields, detection, default name,
// enable flag. Bad numbers or types end it before anything is written, and no reply tells the
// page.
void CRequestProcWS::m_S_WriteDevice(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const QString first = s_F_s_Field(f, 0);
    const long d = s_F_n_Number(first);
    // An empty first field is refused by itself, so that it cannot pass for a device number.
    if (first.isEmpty() || d < 0 || d >= kDevices)
        return;
    const QString e = Entry(d);
    const QString type = s_F_s_Field(f, 1);
    const long t = s_F_n_Number(type);
    if (t < 0 || t > 3)
        return;
    // Written before the driver is made, so that the driver is initialised on a document that
    // already holds the new type.
    vm_objDoc.m_F_b_SetValue(e, QStringLiteral("DevType"), type);
    CDevice *dev = m_F_p_TempDriver(t, d);
    if (!dev)
        return;
    m_S_WriteEntry(e, f, 2, true);
    // The new address and account are in the document by now. The result is not looked at: the
    // device is kept and enabled even when the camera does not answer.
    dev->m_F_n_DetectDev(2);
    // Comes after the detection because the default name is built from the model, which the
    // detection may have supplied. A name the user typed is not replaced.
    if (vm_pSystem->m_F_s_GetValue(e, QStringLiteral("Name")).isEmpty())
    {
        const QString name = m_F_s_DefaultName(e);
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("Name"), name);
        vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), name);
    }
    vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Enable"), 1);
    s_S_Release(dev);
}

// Only the one entry goes; the others are not renumbered, so removing 3 from 0 to 5 leaves a gap.
// A number out of range is ignored.
void CRequestProcWS::m_S_RemoveDevice(const QString &vl_sText)
{
    const long d = s_F_n_Number(vl_sText);
    if (d >= 0 && d < kDevices)
        vm_objDoc.m_F_b_RemoveNods(kDeviceRoot, EntryName(d));
}

// Like m_S_WriteDevice, but it reports the outcome and neither fills in a default name nor sets
// the enable flag. An empty first field gives an empty reply, a bad number or type "Update
// Failed".
QString CRequestProcWS::m_F_s_WriteUpdateDevice(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const QString first = s_F_s_Field(f, 0);
    if (first.isEmpty())
        return QString();
    const long d = s_F_n_Number(first);
    const long t = s_F_n_Number(s_F_s_Field(f, 1));
    if (d < 0 || d >= kDevices || t < 0 || t > 3)
        return QStringLiteral("Update Failed");
    const QString e = Entry(d);
    vm_objDoc.m_F_b_SetValue(e, QStringLiteral("DevType"), s_F_s_Field(f, 1));
    CDevice *dev = m_F_p_TempDriver(t, d);
    if (!dev)
        return QStringLiteral("Update Failed");
    m_S_WriteEntry(e, f, 2, true);
    const int r = dev->m_F_n_DetectDev(3);
    s_S_Release(dev);
    // A positive result becomes "1", zero "0" and a negative one "Update Failed". The fields
    // written above stay in the document in all three cases.
    return r > 0 ? QStringLiteral("1") : r == 0 ? QStringLiteral("0") : QStringLiteral("Update Failed");
}

// Tries a camera without touching a real device: the fields go into the scratch entry, the
// detection runs on it, the values are read back for the reply and the entry is removed.
QString CRequestProcWS::m_F_s_DetectDevice(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const QString e = Entry(kScratch);
    vm_objDoc.m_F_b_SetValue(e, QStringLiteral("DevType"), s_F_s_Field(f, 0));
    // The fields start at 1 because no device number is sent. The false makes an empty password
    // count as empty.
    m_S_WriteEntry(e, f, 1, false);
    CDevice *dev = m_F_p_TempDriver(s_F_n_Number(s_F_s_Field(f, 0)), kScratch);
    QString out = QStringLiteral("Detect Failed");
    // No driver for the type and a detection below 1 both leave the failure text as the reply.
    if (dev && dev->m_F_n_DetectDev(0) >= 1)
    {
        if (vm_pSystem->m_F_s_GetValue(e, QStringLiteral("Name")).isEmpty())
        {
            const QString name = m_F_s_DefaultName(e);
            vm_objDoc.m_F_b_SetValue(e, QStringLiteral("Name"), name);
            vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), name);
        }
        out.clear();
        // The detection may have written any of them from what the camera answered.
        for (const char *attr : {"DevType", "Model", "Name", "QORV", "IP", "HttpPort", "RtspPort", "UID"})
            out += Item(vm_pSystem->m_F_s_GetValue(e, QLatin1String(attr)));
        out += Amp(QString()); // no password in a reply
    }
    // Reached on success and failure alike, and only after the reply has been read from the entry;
    // a leftover would be counted as a device by m_F_n_DeviceChildren.
    vm_objDoc.m_F_b_RemoveNods(kDeviceRoot, EntryName(kScratch));
    s_S_Release(dev);
    return out;
}

// Numbers may have gaps, so each name is sent with its own: devices 0 and 5 named Door and Yard
// give "2&0&Door&5&Yard&".
QString CRequestProcWS::m_F_s_ListDevices()
{
    QString out = Amp(QString::number(m_F_n_DeviceChildren()));
    for (long d = 0; d < kDevices; ++d)
    {
        const QString e = Entry(d);
        if (vm_pSystem->m_F_s_GetValue(e, QStringLiteral("IP")).isEmpty())
            continue;
        out += Amp(QString::number(d)) + Item(vm_pSystem->m_F_s_GetValue(e, QStringLiteral("Name")));
    }
    return out;
}

// Field 0 is the source and field 1 the target, where "-1" means every other stored device.
void CRequestProcWS::m_S_CopyDevice(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const long src = s_F_n_Number(s_F_s_Field(f, 0));
    const bool all = s_F_s_Field(f, 1) == QLatin1String("-1");
    const long dst = s_F_n_Number(s_F_s_Field(f, 1));
    // A missing source would blank its targets.
    if (src < 0 || src >= kDevices || (!all && (dst < 0 || dst >= kDevices)) ||
        vm_pSystem->m_S_SelectNodesByKey(QStringLiteral("/*/Device/") + EntryName(src)).isEmpty())
        return;
    if (!all)
    {
        // A copy to one device takes over everything, address and credentials included; copying a
        // device onto itself is skipped.
        if (dst != src)
            vm_objDoc.m_F_b_CopyNods(kDeviceRoot, EntryName(src), kDeviceRoot, EntryName(dst));
        return;
    }
    // To every other device: the settings, but each keeps its own camera and credentials.
    const char *const *identity = CSetupDevice::vs_szIdentity;
    for (long d = 0; d < kDevices; ++d)
    {
        // Only entries that exist are targets, so no new devices appear: with 0, 2 and 5 stored
        // and source 2, the copy goes to 0 and 5.
        if (d == src || vm_pSystem->m_S_SelectNodesByKey(QStringLiteral("/*/Device/") + EntryName(d)).isEmpty())
            continue;
        const QString e = Entry(d);
        // The copy replaces these values, so they are read before it and put back after it. The
        // channel name needs its own variable because it lies in C000 below the entry.
        QStringList kept;
        for (int i = 0; i < CSetupDevice::vs_nIdentity; ++i)
            kept << vm_pSystem->m_F_s_GetValue(e, QLatin1String(identity[i]));
        const QString chName = vm_pSystem->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"));
        vm_objDoc.m_F_b_CopyNods(kDeviceRoot, EntryName(src), kDeviceRoot, EntryName(d));
        for (int i = 0; i < CSetupDevice::vs_nIdentity; ++i)
            vm_objDoc.m_F_b_SetValue(e, QLatin1String(identity[i]), kept[i]);
        vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), chName);
    }
}

// "ID Error" means the device number is missing or out of range, "Detect Failed" that there is no
// driver or the camera was not detected. The parameters are asked for only after a successful
// detection.
QString CRequestProcWS::m_F_s_ReadAdvanced(const QString &vl_sText, bool vl_bPicture)
{
    const QString first = s_F_s_Field(CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&')), 0);
    if (first.isEmpty())
        return QStringLiteral("ID Error");
    const long d = s_F_n_Number(first);
    if (d < 0 || d >= kDevices)
        return QStringLiteral("ID Error");
    CDevice *dev = m_F_p_TempDriver(vm_pSystem->m_F_n_GetValueInt(Entry(d), QStringLiteral("DevType"), 0), d);
    QString out = QStringLiteral("Detect Failed");
    if (dev && dev->m_F_n_DetectDev(0) > 0)
        out = vl_bPicture ? dev->m_F_s_GetCamAdvPictureParam() : dev->m_F_s_GetCamAdvBaseParam();
    s_S_Release(dev);
    return out;
}

// The device number can come in two ways: as the Device attribute of the root element when the
// text is XML, otherwise as the first '&' field. The attribute wins when both could be read.
void CRequestProcWS::m_S_WriteAdvanced(const QString &vl_sText, bool vl_bPicture)
{
    long d = -1;
    pugi::xml_document doc;
    const QByteArray utf8 = vl_sText.toUtf8();
    if (doc.load_buffer(utf8.constData(), size_t(utf8.size())))
        d = doc.document_element().attribute("Device").as_int(-1);
    const QString first = s_F_s_Field(CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&')), 0);
    if (d == -1 && !first.isEmpty())
        d = s_F_n_Number(first);
    if (d < 0 || d >= kDevices)
        return;
    CDevice *dev = m_F_p_TempDriver(vm_pSystem->m_F_n_GetValueInt(Entry(d), QStringLiteral("DevType"), 0), d);
    if (!dev)
        return;
    // The driver gets the whole text as it came, device number included. Unlike reading, writing
    // does not run a detection first.
    if (vl_bPicture)
        dev->m_S_SetCamAdvPictureParam(vl_sText);
    else
        dev->m_F_s_SetCamAdvBaseParam(vl_sText);
    s_S_Release(dev);
}

// Blocks its caller until both searches end or the time is up. The reply holds the captions, the
// brand names, then six items for each camera, and the count last.
QString CRequestProcWS::m_F_s_SearchCameras()
{
    QString out;
    for (const char *key : {"Vendor", "ModelName", "CameraName", "IPAddress", "MACAddress", "HTTPPort"})
        out += Amp(m_F_s_Text(QLatin1String(key), QString()));
    out += QStringLiteral("4&");
    // On the heap because the drivers report into it from outside this function and may do so
    // after it has returned; it is deleted below only once all kinds have ended.
    auto *search = new stDef_Search;
    nsBase::stDef_SearchInfo info;
    info.pUser = search;
    info.nSearchTime = vm_stOptions.nSearchSeconds;
    info.pCallback = &stDef_Search::s_F_n_Callback;
    // Only kinds 0 and 1 are searched. Without these two flags AllEnded would stay false and each
    // search would use up the full time. No driver runs yet, so no lock is needed.
    search->ended[2] = search->ended[3] = true;
    for (int k = 0; k < 2; ++k)
    {
        CDevice *dev = vm_stOptions.fnCreateDriver(k);
        if (!dev)
        {
            std::lock_guard lock(search->mx);
            // A kind without a driver will report nothing, so it counts as ended at once; its
            // brand name is left out of the reply.
            search->ended[k] = true;
            continue;
        }
        // Listed before the start, so that a driver whose search fails to start is still released
        // at the end.
        search->drivers.push_back(dev);
        if (!dev->m_F_b_StartSearchDev(&info))
        {
            // The lock is needed even here: while kind 1 is being started, kind 0 may already be
            // reporting.
            std::lock_guard lock(search->mx);
            search->ended[k] = true;
        }
        out += Amp(g_sBrandName[k].toString());
    }
    out += Amp(m_F_s_Text(QStringLiteral("OK"), QString()));
    out += Amp(m_F_s_Text(QStringLiteral("Cancel"), QString()));
    // Starts to count after both drivers were started; with the defaults it is 8 s + 4000 ms = 12
    // s. The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vm_stOptions.nSearchSeconds) +
                     std::chrono::milliseconds(vm_stOptions.nSearchMarginMs);
    while (!search->AllEnded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<stDef_SearchCamInfo> found;
    {
        // Copied under the lock, so the reply is built without holding up the drivers and a late
        // report cannot change the list during the loop or make the count differ from it.
        std::lock_guard lock(search->mx);
        found = search->found;
    }
    for (const stDef_SearchCamInfo &c : found)
        out += Amp(QString::number(c.nDevType)) + Item(c.sModelName) + Item(c.sCamName) + Item(c.sIP) +
               Item(c.sMac.toUpper()) + Amp(QString::number(c.nHttpPort));
    out += Amp(QStringLiteral("Count:") + QString::number(found.size()));
    // Asked again because the loop may also have ended by time. Releasing the drivers and the
    // search while one is still running would leave its reports pointing at freed memory.
    if (search->AllEnded())
    {
        for (CDevice *&dev : search->drivers)
            s_S_Release(dev);
        delete search;
    }
    else
    {
        CSFunc::s_S_Debug("WebSetup search: a driver did not end its search in time");
        vm_listAbandoned.push_back(search);
    }
    return out;
}

// Field 0 is the number of cameras, followed by five fields for each: type, model, name, IP and
// HTTP port. The first camera starts at field 1, the second at 6, the third at 11.
QString CRequestProcWS::m_F_s_AddFoundCameras(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const long m = s_F_n_Number(s_F_s_Field(f, 0));
    // The batch is refused as a whole when it does not fit, before any entry is written.
    if (m < 0 || m_F_n_DeviceChildren() + m > kDevices)
        return QStringLiteral("Over MAX");
    const QString account = vm_pSystem->m_F_s_GetValue(kTemplate, QStringLiteral("Account"));
    // m_S_WriteTemplate stores this already encrypted, so it goes into PWD as it is; encrypting it
    // again would make it unusable.
    const QString password = vm_pSystem->m_F_s_GetValue(kTemplate, QStringLiteral("Password"));
    for (long i = 0, l = 1; i < m; ++i, l += 5)
    {
        // Looked up anew in each round, since the entry written in the round before has taken its
        // number.
        const long j = CSetupDevice::s_F_n_LowestFree(*vm_pSystem);
        if (j < 0)
            break;
        const QString e = Entry(j);
        const QString type = s_F_s_Field(f, int(l));
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("DevType"), type);
        CDevice *dev = m_F_p_TempDriver(s_F_n_Number(type), j);
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("Model"), s_F_s_Field(f, int(l + 1)));
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("Name"), s_F_s_Field(f, int(l + 2)));
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("IP"), s_F_s_Field(f, int(l + 3)));
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("HttpPort"), s_F_s_Field(f, int(l + 4)));
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("UID"), account);
        vm_objDoc.m_F_b_SetValue(e, QStringLiteral("PWD"), password);
        // A type without a driver still gets its entry from the fields sent; only the detection is
        // left out.
        if (dev)
            dev->m_F_n_DetectDev(2);
        if (vm_pSystem->m_F_s_GetValue(e, QStringLiteral("Name")).isEmpty())
        {
            const QString name = m_F_s_DefaultName(e);
            vm_objDoc.m_F_b_SetValue(e, QStringLiteral("Name"), name);
            vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Name"), name);
        }
        vm_objDoc.m_F_b_SetValue(e + QStringLiteral("/C000"), QStringLiteral("Enable"), 1);
        s_S_Release(dev);
    }
    return QString();
}

// Nine captions, five stored values and the empty password, fifteen items in this order.
QString CRequestProcWS::m_F_s_TemplateTexts()
{
    QString out;
    for (const char *key : {"Resolution", "FPS", "RateControl", "Quality", "Account", "PWD", "ShowPW", "OK", "Cancel"})
        out += Amp(m_F_s_Text(QLatin1String(key), QString()));
    for (const char *attr : {"Resolution", "FPS", "RateControl", "Quality", "Account"})
        out += Amp(vm_pSystem->m_F_s_GetValue(kTemplate, QLatin1String(attr)));
    out += Amp(QString()); // the template password stays on the recorder
    return out;
}

// Fields 0 to 4 follow the order of attrs and field 5 is the password; an empty one leaves the
// stored password alone. It changes the document without calling m_S_Save.
void CRequestProcWS::m_S_WriteTemplate(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    const char *const attrs[] = {"Resolution", "FPS", "RateControl", "Quality", "Account"};
    for (int i = 0; i < 5; ++i)
        vm_objDoc.m_F_b_SetValue(kTemplate, QLatin1String(attrs[i]), s_F_s_Field(f, i));
    const QString pwd = s_F_s_Field(f, 5);
    if (!pwd.isEmpty())
        vm_objDoc.m_F_b_SetValue(kTemplate, QStringLiteral("Password"), CWinAES_QX::s_F_sz_Encrypt(pwd));
}

// Takes only resolution and frame rate, so account and password of the template stay as they are,
// and saves the document with the system stamp at once.
void CRequestProcWS::m_S_SaveTemplate(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    vm_objDoc.m_F_b_SetValue(kTemplate, QStringLiteral("Resolution"), s_F_s_Field(f, 0));
    vm_objDoc.m_F_b_SetValue(kTemplate, QStringLiteral("FPS"), s_F_s_Field(f, 1));
    m_S_Save(emVal_SaveStamp);
}

QStringList CRequestProcWS::m_F_v_MenuItems()
{
    // Each row is a text key and its English default. The keys have to match the language texts
    // letter by letter, unusual spellings included, and the order of the rows is the order in the
    // replies.
    static const char *const menu[][2] = {
        {"System_Setting", "System Setting"}, {"LiveView", "Live View"},
        {"System", "System"},                 {"Camera", "Camera"},
        {"User", "User"},                     {"Address_Book", "Address Book"},
        {"Notification", "Notification"},     {"Muti_Monitor", "MultiMonitor"},
        {"Joystick", "Joystick"},             {"MotionDetection", "Motion Detection"},
    };
    QStringList out;
    for (const auto &m : menu)
        out << m_F_s_Text(QLatin1String(m[0]), QLatin1String(m[1]));
    return out;
}

QString CRequestProcWS::m_F_s_MenuGroup()
{
    QString out;
    for (const QString &item : m_F_v_MenuItems())
        out += Amp(item);
    return out;
}

// The parts follow without marks between them, so the page finds them by counting: 42 captions and
// 10 menu titles put the brand count at item 53 and the first brand name at 54.
QString CRequestProcWS::m_F_s_CameraTexts()
{
    // The place in the list is what counts. A key that occurs twice, such as PASTE, fills two
    // places, and dropping one would shift every item after it.
    static const char *const keys[] = {
        "Delete",       "Copy",      "PASTE",         "TemplateSetting", "Resolution", "FPS",
        "Advanced",     "Search",    "CamConfig",     "Vendor",          "Detect",     "ModelName",
        "CamParam",     "CameraName", "RemoteSetting", "IPAddress",       "HTTPPort",   "RTSPPort",
        "Account",      "PWD",       "ShowPW",        "Add",             "Update",     "Clear",
        "Apply",        "Restore",   "Wait",          "Base",            "Picture",    "GetParamError",
        "DetectSuccessful", "ConnectFail", "CamChangedUseAutoSetting", "SuccessUpdate", "IPAddressEmpty",
        "HttpPortEmpty", "RtspPortEmpty", "UIDEmpty",  "ReloadWithoutSave", "Cancel",   "PASTE",
        "APPLY_ALL"};
    // Stops the build when a caption is added or lost, since the items behind the captions would
    // move.
    static_assert(std::size(keys) == 42);
    QString out;
    for (const char *key : keys)
        out += Amp(m_F_s_Text(QLatin1String(key), QString()));
    out += m_F_s_MenuGroup();
    out += Amp(QString::number(QX_BRAND_COUNT));
    for (int k = 0; k < QX_BRAND_COUNT; ++k)
        out += Amp(g_sBrandName[k].toString());
    out += m_F_s_ListDevices();
    out += Amp(vm_pSystem->m_F_s_GetValue(kTemplate, QStringLiteral("Resolution")));
    out += Amp(vm_pSystem->m_F_s_GetValue(kTemplate, QStringLiteral("FPS")));
    return out;
}

// 34 captions and 10 menu titles put the user count at item 45. Each user then takes seven items,
// so the first starts at 46 and the second at 53.
QString CRequestProcWS::m_F_s_AccountTexts()
{
    static const char *const keys[] = {
        "Privilege",  "MainConsole",  "ScheduleMonitoring", "Schedule_Setup", "System_Setting",
        "PreviewDivisionControl", "PTZControl", "Playback", "TwoWayAudio", "RemoteLogin",
        "AlarmMonitoring", "Preview", "Camera", "Account_List", "Name",
        "Group",      "Description",  "UserConfiguraiton", "User",         "Group",
        "PWD",        "ConfirmPWD",   "Description",       "DisableUser",  "Add",
        "Modify",     "Delete",       "Clear",             "Apply",        "Restore",
        "ReloadWithoutSave", "UIDRepeat", "ERR_SETUP",     "Wait"};
    static_assert(std::size(keys) == 34);
    QString out;
    for (const char *key : keys)
        out += Amp(m_F_s_Text(QLatin1String(key), QString()));
    out += m_F_s_MenuGroup();
    const long count = vm_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
    // The limited number is also the one sent, so it matches the groups that follow: a stored 5000
    // gives 1000 and a stored -3 gives 0.
    const long users = std::clamp(count, 0L, kMaxUsers);
    out += Amp(QString::number(users));
    for (long i = 0; i < users; ++i)
    {
        // Numbers are padded to three digits, as in User000 and User012, so with the limit of 1000
        // the last name is User999.
        const QString u = QString::asprintf("/root/User/User%03ld", i);
        out += Amp(vm_pSystem->m_F_s_GetValue(u, QStringLiteral("UID")));
        out += Amp(QString()); // no password in a reply
        for (const char *attr : {"Preview", "Privilege", "DisableUser", "Description", "Group"})
            out += Amp(vm_pSystem->m_F_s_GetValue(u, QLatin1String(attr)));
    }
    return out;
}
