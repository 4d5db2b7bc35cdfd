/*
 * Finds, starts and ends processes through QxProcess, adding the path check, pid conversions,
 * counting and logging. Ending a program goes in stages: collect the pids, ask each one to
 * terminate, wait, kill those left, wait again, then compare the number ended with the number
 * found.
 */
#include "base/CSFunc.h"

#include "platform/QxPath.h"
#include "platform/QxProcess.h"

#include <cerrno>
#include <vector>

namespace
{
    constexpr int kTermGraceMs = 1000; // SIGTERM, then SIGKILL
    constexpr int kKillWaitMs = 1000;
}

QStringList CSFunc::s_F_s_SplitCmdLine(const QString &vl_sCmdLine)
{
    return QxProcess::SplitCmdLine(vl_sCmdLine);
}

void CSFunc::s_S_FindProc(const QString &vl_sExeName, QList<DWORD> &vl_arrID, DWORD vl_nExceptID)
{
    vl_arrID.clear();
    for (int pid : QxProcess::Find(vl_sExeName, int(vl_nExceptID)))
        vl_arrID.append(DWORD(pid));
}

bool CSFunc::s_F_b_CreateProc(const QString &vl_sPath, const QString &vl_sArg, bool vl_bShow, int vl_nWaitMS)
{
    const QString path = QxPath::Norm(vl_sPath);
    if (path.isEmpty())
        return false;
    int rc = QxProcess::Start(path, s_F_s_SplitCmdLine(vl_sArg), vl_bShow, vl_nWaitMS);
    if (rc != 0)
    {
        s_S_Debug("CSFunc::s_F_b_CreateProc %s err=%d", QxPath::Local(path).constData(), rc);
        return false;
    }
    return true;
}

bool CSFunc::s_F_b_CloseProc(const QString &vl_sExeName, DWORD vl_nPid)
{
    const QByteArray name = vl_sExeName.toUtf8();
    QList<DWORD> ids;
    // The given pid counts only while it belongs to the named program; otherwise the search by
    // name supplies the pids.
    if (vl_nPid != 0 && QxProcess::IsProgram(int(vl_nPid), vl_sExeName))
        ids.append(vl_nPid);
    else
        s_S_FindProc(vl_sExeName, ids, 0);

    int ended = 0;
    std::vector<int> signalled;
    for (DWORD id : ids)
    {
        int err = QxProcess::Terminate(int(id));
        if (err == 0)
            signalled.push_back(int(id));
        else if (err == ESRCH)
            ++ended; // ended by itself meanwhile
        else
            s_S_Debug("%s(%u) OpenProcess err(%d),%s_%d", name.constData(), id, err, "CSFunc::s_F_b_CloseProc", __LINE__);
    }
    std::vector<int> left = QxProcess::WaitGone(signalled, kTermGraceMs);
    for (int p : left)
        QxProcess::Kill(p);
    left = QxProcess::WaitGone(left, kKillWaitMs);
    for (int p : left)
        s_S_Debug("%s(%d) TerminateProcess err(%d),%s_%d", name.constData(), p, ETIMEDOUT, "CSFunc::s_F_b_CloseProc", __LINE__);
    // With three pids, one already gone, two signalled and one still left, ended is 1 + (2 - 1) =
    // 2, so the result is false. No pids at all gives 0 == 0, which is success.
    ended += int(signalled.size() - left.size());
    return ended == int(ids.size());
}
