#include "services/managesystem/CDevConfigLoad.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "services/managesystem/CShmText.h"

#include <QStringList>

#include <cstddef>
#include <cstring>
#include <memory>
#include <iterator>

namespace
{
    const QString kDevRoot = QStringLiteral("/root/Device");

    // "<letter>ddd" with ddd from 000 to 063; -1 otherwise.
    int ElementNumber(const QString &vl_sName, QChar vl_cLetter)
    {
        if (vl_sName.size() != 4 || vl_sName[0] != vl_cLetter)
            return -1;
        int n = 0;
        for (int i = 1; i < 4; ++i)
        {
            const char16_t c = vl_sName[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n < CDevConfigLoad::vs_nDevices ? n : -1;
    }

    // The first child element's name (text and comment nodes are skipped); empty when none.
    QString FirstChildElement(CXmlObj *pl_pXml, const QString &vl_sPath)
    {
        QStringList keys;
        pl_pXml->m_F_n_GetChildKey(vl_sPath, keys);
        for (const QString &k : keys)
            if (!k.startsWith(u'#'))
                return k;
        return QString();
    }
}

CDevConfigLoad::CDevConfigLoad(CEnvObj *pl_pEnv, pfnDef_CreateDriver pl_fnCreate)
    : vm_pEnv(pl_pEnv), vm_fnCreate(pl_fnCreate)
{
}

int CDevConfigLoad::s_F_n_DeviceNumber(const QString &vl_sName) { return ElementNumber(vl_sName, u'D'); }

int CDevConfigLoad::s_F_n_ChannelNumber(const QString &vl_sName) { return ElementNumber(vl_sName, u'C'); }

void CDevConfigLoad::m_S_ReleaseDrivers()
{
    for (int d = 0; d < CEnvObj::vs_nDevSlots; ++d)
        vm_pEnv->m_F_b_SetObjDevice(d, nullptr);
}

void CDevConfigLoad::m_S_CloseUnused(const bool *pl_pLoaded)
{
    // A device loaded again keeps this process's view of its block: the block is zeroed and
    // refilled all the same, and mapping 3.4 MB anew per device would cost far more. Every
    // other block is let go, so it disappears once no program holds it.
    for (int d = 0; d < CEnvObj::vs_nDevSlots; ++d)
        if (d >= vs_nDevices || !pl_pLoaded[d])
            vm_pEnv->m_F_n_CloseShmDevInfo(d, true);
}

void CDevConfigLoad::s_S_ClearServiceRequests(nsBase::stDef_DevChIndex &vl_idx)
{
    std::memset(vl_idx.byReserved, 0, sizeof vl_idx.byReserved);
    // The slots after the configured devices (set-up preview, backup replay) are their
    // users' own and stay as they are.
    for (int d = 0; d < vs_nDevices; ++d)
        for (auto &ch : vl_idx.req[d])
            for (nsBase::stDef_StreamReq &r : ch)
            {
                r.byInService = 0;
                r.byRecordAudio = 0;
            }
}

void CDevConfigLoad::m_S_ResetIOBlocks()
{
    for (int m = 0; m < CEnvObj::vs_nIOModules; ++m)
    {
        CShmExternalIO *shm = vm_pEnv->m_F_p_GetShmExternalIOInfo(m, true);
        nsBase::stDef_ExternalIOInfo *io = shm ? shm->m_F_p_GetData() : nullptr;
        if (!io)
        {
            CSFunc::s_S_Debug("configuration load: I/O-module block %d cannot be made", m);
            continue;
        }
        std::memset(static_cast<void *>(io), 0, sizeof(*io));
        std::memcpy(io->szLoadMark, vs_szIOMark, std::strlen(vs_szIOMark) + 1);
    }
}

int CDevConfigLoad::m_F_n_Load()
{
    m_S_ReleaseDrivers();
    const bool keep = vm_bKeepRunning;
    vm_bKeepRunning = false;

    CShmDevChIndex *idxShm = vm_pEnv->m_F_p_GetShmDevChIndex(true);
    nsBase::stDef_DevChIndex *idx = idxShm ? idxShm->m_F_p_GetData() : nullptr;
    // Over running programs a request that drops to 0 for a moment would end its stream.
    // Viewer bits belong to the viewers (the console, the e-map): a load leaves them, so a
    // preview opened during it keeps its stream; those of devices that go are cleared below.
    if (idx && !keep)
        s_S_ClearServiceRequests(*idx);
    else if (!idx)
        CSFunc::s_S_Debug("configuration load: no stream-request table");

    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    QStringList keys;
    if (xml)
        xml->m_F_n_GetChildKey(kDevRoot, keys);

    m_S_ResetIOBlocks();

    bool seen[vs_nDevices] = {};
    bool done[vs_nDevices] = {};
    int loaded = 0;
    for (const QString &name : keys)
    {
        if (name.startsWith(u'#'))
            continue;
        const int dev = s_F_n_DeviceNumber(name);
        if (dev < 0)
        {
            CSFunc::s_S_Debug("configuration load: device element \"%s\" is not D000 to D063; skipped",
                              name.left(64).toUtf8().constData());
            continue;
        }
        if (seen[dev])
        {
            CSFunc::s_S_Debug("configuration load: device element %s appears again; only the first counts",
                              name.toUtf8().constData());
            continue;
        }
        seen[dev] = true;
        if (m_F_b_LoadDevice(xml, dev, keep))
        {
            done[dev] = true;
            ++loaded;
        }
    }
    // Requests of devices that are no longer configured go, viewer bits with them.
    if (idx)
        for (int d = 0; d < vs_nDevices; ++d)
            if (!done[d])
                std::memset(static_cast<void *>(idx->m_F_p_GetDeviceSlice(d)), 0,
                            sizeof(nsBase::stDef_StreamReq) * nsBase::QX_DEVCH_CHANNELS * nsBase::QX_DEVCH_STREAMS);
    m_S_CloseUnused(done);
    return loaded;
}

bool CDevConfigLoad::m_F_b_LoadDevice(CXmlObj *pl_pXml, int vl_nDev, bool vl_bKeep)
{
    const QString path = kDevRoot + QStringLiteral("/D%1").arg(vl_nDev, 3, 10, QLatin1Char('0'));
    const int type = int(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1));
    CDevice_Base *drv = vm_fnCreate ? vm_fnCreate(type) : nullptr;
    if (!drv)
        return false;

    CShmDevChIndex *idxShm = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    nsBase::stDef_DevChIndex *idx = idxShm ? idxShm->m_F_p_GetData() : nullptr;
    nsBase::stDef_DevInit init;
    init.nDevIndex = vl_nDev;
    init.pSystemXml = pl_pXml;
    init.pDevChIndex = idx ? idx->m_F_p_GetDeviceSlice(vl_nDev) : nullptr;
    init.pDevInfo = nullptr;
    if (drv->m_F_n_Init(init) <= 0)
    {
        CDevice_Base::s_S_DeleteSelf(&drv);
        return false;
    }

    vm_pEnv->m_F_b_SetObjDevice(vl_nDev, drv);
    CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, true);
    nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    if (!info)
    {
        // Without its block no other program could serve the device.
        CSFunc::s_S_Debug("configuration load: device block %d cannot be made; device skipped", vl_nDev);
        vm_pEnv->m_F_b_SetObjDevice(vl_nDev, nullptr);
        return false;
    }
    int ch = -1;
    if (!vl_bKeep)
    {
        std::memset(static_cast<void *>(info), 0, sizeof(*info));
        s_S_FillDevice(*info, pl_pXml, vl_nDev, path, type, &ch);
    }
    else
    {
        // The configuration part filled apart, then copied where it differs; the driver's
        // fisheye fields inside it and everything after it stay.
        constexpr size_t head = offsetof(nsBase::stDef_DeviceInfo, chInfo);
        auto fresh = std::make_unique<nsBase::stDef_DeviceInfo>();
        std::memset(static_cast<void *>(fresh.get()), 0, sizeof(*fresh));
        s_S_FillDevice(*fresh, pl_pXml, vl_nDev, path, type, &ch);
        std::memcpy(fresh->fishEye.nFishEyeMode, info->fishEye.nFishEyeMode,
                    sizeof fresh->fishEye.nFishEyeMode + sizeof fresh->fishEye.nFishEyeViews);
        auto *to = reinterpret_cast<BYTE *>(info);
        const auto *from = reinterpret_cast<const BYTE *>(fresh.get());
        if (std::memcmp(to, from, head) != 0)
            std::memcpy(to, from, head);
        if (info->nEnabledCh.Load() != fresh->nEnabledCh.Load())
            info->nEnabledCh = fresh->nEnabledCh.Load();
    }
    if (ch < 0)
        return true;
    drv->m_F_b_StreamNotify(ch, nsBase::stDef_StreamNotify{0, 1});
    drv->m_F_b_StreamNotify(ch, nsBase::stDef_StreamNotify{1, 1});
    return true;
}

void CDevConfigLoad::s_S_FillDevice(nsBase::stDef_DeviceInfo &vl_info, CXmlObj *pl_pXml, int vl_nDev,
                                    const QString &vl_sPath, int vl_nType, int *pl_pCh)
{
    nsBase::stDef_DeviceInfo *info = &vl_info;
    const QString &path = vl_sPath;
    const int type = vl_nType;
    *pl_pCh = -1;
    info->nEnabledCh = -1;

    // Device fields. The password is not copied: it stays in the configuration.
    CShmText::s_F_n_PutWide(info->szName, std::size(info->szName), pl_pXml->m_F_s_GetValue(path, QStringLiteral("Name")));
    CShmText::s_F_n_PutNarrow(info->szIP, sizeof info->szIP, sizeof info->szIP - 1,
                              pl_pXml->m_F_s_GetValue(path, QStringLiteral("IP")));
    info->nQORV = int64_t(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("QORV"), 0));
    info->wHttpPort = uint16_t(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("HttpPort"), 80));
    info->wRtspPort = uint16_t(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("RtspPort"), 554));
    CShmText::s_F_n_PutNarrow(info->szUID, sizeof info->szUID, sizeof info->szUID - 1,
                              pl_pXml->m_F_s_GetValue(path, QStringLiteral("UID")));
    info->byStreamType = BYTE(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("StreamType"), 1));
    info->byDevType = static_cast<signed char>(type);
    CShmText::s_F_n_PutNarrow(info->szMAC, sizeof info->szMAC, sizeof info->szMAC - 1,
                              pl_pXml->m_F_s_GetValue(path, QStringLiteral("MAC")));
    info->byMaxCh = BYTE(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("MaxCh"), 0));

    // The capability text: 30 characters and a zero.
    nsBase::stDef_DevChRecord &rec0 = info->chRecord[0];
    CShmText::s_F_n_PutNarrow(rec0.szCapability, 31, 30,
                              pl_pXml->m_F_s_GetValue(path + QStringLiteral("/C000"), QStringLiteral("CamCapability")));

    // The device's one channel: its first child element, when enabled.
    const QString chName = FirstChildElement(pl_pXml, path);
    if (chName.isEmpty())
        return;
    const QString chPath = path + u'/' + chName;
    if (pl_pXml->m_F_n_GetValueInt(chPath, QStringLiteral("Enable"), 0) <= 0)
        return;
    const int ch = s_F_n_ChannelNumber(chName);
    if (ch < 0)
    {
        CSFunc::s_S_Debug("configuration load: channel element \"%s\" of device %d is not C000 to C063; no channel",
                          chName.left(64).toUtf8().constData(), vl_nDev);
        return;
    }
    info->nEnabledCh = ch;
    nsBase::stDef_DevChRecord &rec = info->chRecord[ch];
    rec.nDINum = int32_t(pl_pXml->m_F_n_GetValueInt(chPath, QStringLiteral("DINum"), 0));
    rec.nDONum = int32_t(pl_pXml->m_F_n_GetValueInt(chPath, QStringLiteral("DONum"), 0));
    // Channel 0's text keeps its zero before the fisheye fields; the others may fill all 40.
    const size_t width = size_t(nsBase::s_F_n_MotionSettingWidth(ch));
    CShmText::s_F_n_PutNarrow(rec.szMotionSetting, width, ch == 0 ? width - 1 : width,
                              pl_pXml->m_F_s_GetValue(chPath, QStringLiteral("MotionSetting"),
                                                      QStringLiteral("0:1:2:3:4:5:6:7:8:9")));
    *pl_pCh = ch;
}
