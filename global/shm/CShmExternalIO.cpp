/*
 * Opens one module's block by its number and hands out a typed pointer to it while it is open.
 */
#include "global/shm/CShmExternalIO.h"

CShmExternalIO::CShmExternalIO() = default;

CShmExternalIO::~CShmExternalIO() = default;

QString CShmExternalIO::s_F_s_ShmName(int vl_nModule)
{
    // Module 7 ends in 007.
    return QStringLiteral("New_QX_ExternalIO_Info_%1").arg(vl_nModule, 3, 10, QLatin1Char('0'));
}

int CShmExternalIO::m_F_n_Init(int vl_nModule, bool vl_bCreate)
{
    if (vl_nModule < 0 || vl_nModule >= nsBase::QX_EXTIO_MODULES)
    {
        // Without this, an object already open would go on showing its earlier module's block.
        m_S_CloseSM(); // a failed open leaves the object closed
        return 0;
    }
    return CShmDev::m_F_n_Init(s_F_s_ShmName(vl_nModule), vs_nSize, vl_bCreate);
}

nsBase::stDef_ExternalIOInfo *CShmExternalIO::m_F_p_GetData() const
{
    return m_F_n_IsOpen() ? static_cast<nsBase::stDef_ExternalIOInfo *>(m_F_p_View()) : nullptr;
}
