#pragma once

#include "webworker/CCGIFunc_Base.h"
#include "webworker/CWebUsers.h"

#include <string>

struct CWebContext;

// The recorder's 22 CGI commands: lookup by exact name, the credential and rights checks,
// and the run of the command's handler.
class CCGIFunc_Kiv : public CCGIFunc_Base
{
public:
    static constexpr int vs_nCount = 22;
    static const char *const vs_szNames[vs_nCount];

    // Handler results.
    static constexpr int vs_nDone = 5;
    static constexpr int vs_nNothing = 0;

    explicit CCGIFunc_Kiv(CWebContext *pl_pCtx) : vm_pCtx(pl_pCtx) {}

    int m_F_n_Run(const char *pl_szName) override;
    int m_F_n_Lookup(const char *pl_szName) override;
    int m_F_n_Index() const { return vm_nIndex; }

    // Needed right for commands that any viewer (preview, playback or set-up right) may use.
    static constexpr int vs_nViewerRight = -2;

    // The right (position in "Privilege") a command needs with that query; -1 for none,
    // vs_nViewerRight for a viewer's right.
    static int s_F_n_RequiredRight(int vl_nIndex, const std::string &vl_sQuery, bool vl_bHasQuery);
    // Whether a found user holds that needed right.
    static bool s_F_b_Grants(const CWebUsers::stDef_User &vl_stUser, int vl_nRight);
    // Commands served without the credential check.
    static bool s_F_b_Open(int vl_nIndex);

private:
    int m_F_n_Handler();

    CWebContext *vm_pCtx;
    int vm_nIndex = -1;
};
