/*
 * Opens the single, fixed-name system block and gives a typed pointer to it, null while closed.
 */
#include "global/shm/CShmSystem.h"

CShmSystem::CShmSystem() = default;

CShmSystem::~CShmSystem() = default;

int CShmSystem::m_F_n_Init(bool vl_bCreate)
{
    return m_F_n_OpenShareMem(QStringLiteral("New_QX_System"), vs_nSize, vl_bCreate);
}

CShmSystem::stDef_Info *CShmSystem::m_F_p_GetData() const
{
    return m_F_n_IsOpen() ? static_cast<stDef_Info *>(m_F_p_View()) : nullptr;
}
