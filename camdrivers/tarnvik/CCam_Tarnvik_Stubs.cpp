/*
 * Defines both search entry points as no-ops: starting reports false, the worker returns 0.
 */
#include "camdrivers/tarnvik/CCam_Tarnvik.h"
bool CCam_Tarnvik::m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) { return false; }
unsigned long CCam_Tarnvik::m_F_n_SearchThreadProc(void *) { return 0; }
