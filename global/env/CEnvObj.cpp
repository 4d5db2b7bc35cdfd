/*
 * Keeps the parts of the environment that need neither documents nor shared blocks: camera
 * drivers, playback buffers, input focus, the time zone and status-picture lookup. Playback
 * buffers are made and closed under vm_csLazy, while driver slots, focus and the zone record are
 * used without a lock, so threads must not work on the same one at once. Out-of-range indexes are
 * refused before any array is touched.
 */
#include "global/env/CEnvObj.h"

#include "global/device/CDevice_Base.h"
#include "global/shm/CPlaybackDecVideo.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <iterator>
#include <new>

void CEnvObj::s_S_ReadSystemTimeZone(TIME_ZONE_INFORMATION &vl_stZone)
{
    vl_stZone = TIME_ZONE_INFORMATION{};
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The time helpers take the IANA id from StandardName and use the zone's full rules;
    // the biases are for readers that only look at the record.
    const QByteArray id = zone.id();
    const QString sId = QString::fromLatin1(id);
    // The record was zeroed above, so copying at most 31 units leaves a terminator after the name;
    // a longer id is cut.
    const qsizetype n = std::min<qsizetype>(sId.size(), 31);
    std::copy_n(reinterpret_cast<const char16_t *>(sId.utf16()), n, vl_stZone.StandardName);
    std::copy_n(reinterpret_cast<const char16_t *>(sId.utf16()), n, vl_stZone.DaylightName);
    // Qt counts seconds east of UTC, the record minutes to add to local time to reach UTC: an
    // offset of 3600 becomes -60.
    vl_stZone.Bias = -zone.standardTimeOffset(now) / 60;
    if (zone.hasDaylightTime())
        vl_stZone.DaylightBias = -(zone.daylightTimeOffset(now) ? zone.daylightTimeOffset(now) : 3600) / 60;
}

// -- members alike in both builds --

bool CEnvObj::m_F_b_SetObjDevice(int vl_nDev, CDevice_Base *pl_pDev)
{
    if (vl_nDev < 0 || vl_nDev >= int(std::size(vm_pObjDevice)))
        return false;
    CDevice_Base *&entry = vm_pObjDevice[vl_nDev];
    if (pl_pDev && !entry)
    {
        entry = pl_pDev;
        return true;
    }
    // A different driver, or null to empty the slot, deletes the old one first. Setting the same
    // pointer again must not delete it, as the slot goes on using it.
    if (entry != pl_pDev)
        CDevice_Base::s_S_DeleteSelf(&entry);
    entry = pl_pDev;
    return true;
}

CDevice_Base *CEnvObj::m_F_p_GetObjDevice(int vl_nDev) const
{
    return (vl_nDev < 0 || vl_nDev >= int(std::size(vm_pObjDevice))) ? nullptr : vm_pObjDevice[vl_nDev];
}

CPlaybackDecVideo *CEnvObj::m_F_p_GetPlaybackDecVideo(unsigned vl_nIndex, bool vl_bCreate)
{
    if (vl_nIndex >= unsigned(vs_nPlaybackBufs))
        return nullptr;
    std::lock_guard lock(vm_csLazy);
    CPlaybackDecVideo *&entry = vm_pPlayback[vl_nIndex];
    if (vl_bCreate && !entry)
    {
        entry = new (std::nothrow) CPlaybackDecVideo;
        // A buffer whose picture memory could not be had is no buffer.
        if (entry && !entry->m_F_p_GetWriteData())
            entry->m_S_DeleteSelf(&entry);
    }
    return entry;
}

void CEnvObj::m_S_ClosePlaybackDecVideo(unsigned vl_nIndex)
{
    if (vl_nIndex >= unsigned(vs_nPlaybackBufs))
        return;
    std::lock_guard lock(vm_csLazy);
    CPlaybackDecVideo *&entry = vm_pPlayback[vl_nIndex];
    if (entry)
        entry->m_S_DeleteSelf(&entry);
    // Emptying the slot lets a later call with create make a new buffer.
    entry = nullptr;
}

void CEnvObj::m_S_SetFocus(int vl_nDivision, int vl_nCh)
{
    vm_nFocusDivision = vl_nDivision;
    vm_nFocusCh = vl_nCh;
}

void CEnvObj::m_S_GettFocus(int &vl_nDivision, int &vl_nCh) const
{
    vl_nDivision = vm_nFocusDivision;
    vl_nCh = vm_nFocusCh;
}

void CEnvObj::m_S_SetTimeZoneInfo(const TIME_ZONE_INFORMATION *pl_pZone)
{
    if (pl_pZone)
        vm_stTimeZone = *pl_pZone;
}

QImage *CEnvObj::m_S_GetConnectStatusBmp(int vl_nIndex) const
{
    return (vl_nIndex < 0 || vl_nIndex >= vs_nStatusImages) ? nullptr : vm_pStatusImage[vl_nIndex];
}
