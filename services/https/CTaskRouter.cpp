#include "services/https/CTaskRouter.h"

#include "services/https/CHttpsHead.h"
#include "services/https/CTaskDataAccess.h"
#include "services/https/CTaskFile.h"
#include "services/https/CTaskVoid.h"

std::unique_ptr<CTaskBase> CTaskRouter::s_F_p_CreateTask(const std::string &vl_sUser, const std::string &vl_sHead,
                                                         const stDef_TaskContext &vl_stContext)
{
    const std::string_view line = CHttpsHead::s_F_sv_RequestLine(vl_sHead);
    auto has = [&](const char *route) { return line.find(route) != std::string_view::npos; };

    if (has(" /cgi-bin/data.cgi?type=access") && vl_stContext.pTokens)
        return std::make_unique<CTaskDataAccess>(*vl_stContext.pTokens);
    if (vl_sUser.empty())
        return std::make_unique<CTaskVoid>();
    return std::make_unique<CTaskFile>();
}
