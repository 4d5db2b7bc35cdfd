/*
 * Opens the table's block under its fixed name and hands out a typed pointer to it while it is
 * mapped.
 */
#include "global/shm/CShmDevChIndex.h"

CShmDevChIndex::CShmDevChIndex() = default;

CShmDevChIndex::~CShmDevChIndex() = default;

int CShmDevChIndex::m_F_n_Init(bool vl_bCreate)
{
    return m_F_n_OpenShareMem(QStringLiteral("New_QX_DevChIndex"), vs_nSize, vl_bCreate);
}

nsBase::stDef_DevChIndex *CShmDevChIndex::m_F_p_GetData() const
{
    return m_F_n_IsOpen() ? static_cast<nsBase::stDef_DevChIndex *>(m_F_p_View()) : nullptr;
}
