/*
 * Maps a device slot number to its named block and gives a typed view of it once open.
 */
#include "global/shm/CShmDev_QX.h"

CShmDev_QX::CShmDev_QX() = default;

CShmDev_QX::~CShmDev_QX() = default;

QString CShmDev_QX::s_F_s_ShmName(int vl_nDev)
{
    // Pads the number to three digits: device 7 gives "New_QX_Dev_Info_007".
    return QStringLiteral("New_QX_Dev_Info_%1").arg(vl_nDev, 3, 10, QLatin1Char('0'));
}

int CShmDev_QX::m_F_n_Init(int vl_nDev, bool vl_bCreate)
{
    if (vl_nDev < 0 || vl_nDev >= nsBase::QX_DEV_SLOTS)
    {
        m_S_CloseSM(); // a failed open leaves the object closed
        return 0;
    }
    // Kept before opening, so m_F_n_GetID returns this index even if the open fails.
    vm_nID = vl_nDev;
    return CShmDev::m_F_n_Init(s_F_s_ShmName(vl_nDev), vs_nSize, vl_bCreate);
}

nsBase::stDef_DeviceInfo *CShmDev_QX::m_F_p_GetData() const
{
    return m_F_n_IsOpen() ? static_cast<nsBase::stDef_DeviceInfo *>(m_F_p_View()) : nullptr;
}
