/*
 * Frees the queue's head, but only while a successor is waiting.
 */
#include "record/playback/CRenderObj.h"

void CRenderObj::m_S_DropHead()
{
    if (vm_pQueue->m_F_n_GetCount() > 1)
        delete static_cast<stDef_FrameNode *>(vm_pQueue->m_F_p_RemoveHead());
}
