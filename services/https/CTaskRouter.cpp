/*
 * Chooses the task for a request by looking for fixed route texts in its request line. Login and
 * logout come before the user test, everything after it needs a logged-in user, and what matches
 * no route is taken as a file. Tasks that depend on a user's rights get the name at construction.
 * The caller owns the returned task, which is never null.
 */
#include "services/https/CTaskRouter.h"

#include "services/https/CHttpsHead.h"
#include "global/env/CEnvObj.h"
#include "services/https/CTaskControlDO.h"
#include "services/https/CTaskControlPTZ.h"
#include "services/https/CTaskControlTransmitAudio.h"
#include "services/https/CTaskDataAccess.h"
#include "services/https/CTaskDataJsonEventSearch.h"
#include "services/https/CTaskDataJsonLive.h"
#include "services/https/CTaskDataJsonPB.h"
#include "services/https/CTaskDataJsonSystem.h"
#include "services/https/CTaskDataRecord.h"
#include "services/https/CTaskStateSystem.h"
#include "services/https/CTaskStreamPB.h"
#include "services/https/CTaskStreamLive.h"
#include "services/https/CTaskStreamState.h"
#include "services/https/CTaskFile.h"
#include "services/https/CTaskVoid.h"

std::unique_ptr<CTaskBase> CTaskRouter::s_F_p_CreateTask(const std::string &vl_sUser, const std::string &vl_sHead,
                                                         const stDef_TaskContext &vl_stContext)
{
    const std::string_view line = CHttpsHead::s_F_sv_RequestLine(vl_sHead);
    // The space in front of each route ties it to the start of the request target. As the text is
    // compared as it stands, "type" has to be the first parameter: "?id=1&type=live" matches no
    // route and ends as a file request.
    auto has = [&](const char *route) { return line.find(route) != std::string_view::npos; };

    // Has to stay above the user test, since nobody is logged in yet when logging in. Without a
    // token store the request goes on as any other.
    if (has(" /cgi-bin/data.cgi?type=access") && vl_stContext.pTokens)
        return std::make_unique<CTaskDataAccess>(*vl_stContext.pTokens, vl_stContext.pGuard, vl_stContext.sPeer);
    // Stops every other request without a user here; the routes below rely on the name not being
    // empty.
    if (vl_sUser.empty())
        return std::make_unique<CTaskVoid>();
    if (has(" /cgi-bin/data.cgi?type=live"))
        return std::make_unique<CTaskDataJsonLive>(vl_sUser);
    if (has(" /cgi-bin/data.cgi?type=pb"))
        return std::make_unique<CTaskDataJsonPB>(vl_sUser);
    // Without an environment the zone is null and the times are written in UTC.
    if (has(" /cgi-bin/data.cgi?type=eventsearch"))
        return std::make_unique<CTaskDataJsonEventSearch>(vl_stContext.pEnv ? vl_stContext.pEnv->m_F_p_GetTimeZoneInfo()
                                                                            : nullptr);
    // Gets no user name, so the answer is the same for every logged-in user.
    if (has(" /cgi-bin/data.cgi?type=system"))
        return std::make_unique<CTaskDataJsonSystem>();
    if (has(" /cgi-bin/data.cgi?type=record"))
        return std::make_unique<CTaskDataRecord>(vl_sUser);
    if (has(" /cgi-bin/state.cgi?type=system"))
        return std::make_unique<CTaskStateSystem>();
    if (has(" /cgi-bin/stream.cgi?type=pb"))
        return std::make_unique<CTaskStreamPB>(vl_sUser);
    if (has(" /cgi-bin/stream.cgi?type=state"))
        return std::make_unique<CTaskStreamState>(vl_sUser);
    if (has(" /cgi-bin/stream.cgi?type=live"))
        return std::make_unique<CTaskStreamLive>(vl_sUser);
    if (has(" /cgi-bin/ctrl.cgi?type=ptz"))
        return std::make_unique<CTaskControlPTZ>(vl_sUser);
    // The spelling is part of the interface: clients have to send exactly this text.
    if (has(" /cgi-bin/ctrl.cgi?type=tramsmitaudio"))
        return std::make_unique<CTaskControlTransmitAudio>(vl_sUser);
    if (has(" /cgi-bin/ctrl.cgi?type=do"))
        return std::make_unique<CTaskControlDO>(vl_sUser);
    // Unknown cgi-bin types land here too and are looked up as paths in the "html" folder.
    return std::make_unique<CTaskFile>();
}
