/*
 * Deletes rows older than the kept days from three log files in each folder. The check thread
 * calls m_F_n_CheckOnce with the current time; that works out a cut-off for each log and leaves
 * the deleting to Prune. The keep counts are atomic, so they may be changed while a check runs.
 * They start at 0, which deletes nothing, so m_S_SetKeepDay has to come before m_S_StartChk if the
 * first check is to remove anything.
 */
#include "outside/Kvl_Database/CDatabaseRecycle.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

namespace
{
    constexpr uint64_t kDayMs = 24ull * 3600 * 1000;

    // Deleted in slices, so the log service never waits long for the file.
    struct stDef_Target
    {
        const char *szFile;
        const char *szDelete; // ?1 the first time (or minute) kept, ?2 the slice size
        bool bMinutes;
    };
    // The order must match vm_arrKeepDay: system, event, bitrate; m_F_n_CheckOnce uses one index
    // for both.
    const stDef_Target kTargets[3] = {
        {QxLogDb::kSystemFile, "DELETE FROM SystemLog WHERE Id IN (SELECT Id FROM SystemLog WHERE Time < ?1 LIMIT ?2)", false},
        {QxLogDb::kEventFile, "DELETE FROM EventLog WHERE Id IN (SELECT Id FROM EventLog WHERE StartTime < ?1 LIMIT ?2)", false},
        {QxLogDb::kBitrateFile,
         "DELETE FROM BitrateLog WHERE (Minute, Device) IN (SELECT Minute, Device FROM BitrateLog WHERE Minute < ?1 LIMIT ?2)",
         true},
    };
    constexpr int kSlice = 5000;

    int64_t Prune(const std::string &path, const stDef_Target &target, uint64_t keepFrom, const CStdThread &thread)
    {
        CSqliteDb db;
        if (!db.m_F_b_Open(path, CSqliteDb::OpenReadWrite))
            return 0;
        CSqliteStmt st = db.m_F_o_Prepare(target.szDelete);
        if (!st.m_F_b_IsValid())
            return 0;
        // The division rounds down, so the minute in which the cut-off falls is kept whole.
        st.m_S_Bind(1, int64_t(target.bMinutes ? keepFrom / QxLogDb::kMinuteMs : keepFrom));
        st.m_S_Bind(2, kSlice);
        int64_t removed = 0;
        for (;;)
        {
            const int rc = st.m_F_n_Step();
            // The same statement runs again for the next slice and relies on its bound values
            // still being there.
            st.m_S_Reset();
            // A DELETE returns no rows, so SQLITE_DONE is the only success. After an error, such
            // as a busy file, the old rows left over wait for the next check.
            if (rc != SQLITE_DONE)
            {
                CSFunc::s_S_Debug("CDatabaseRecycle: %s not pruned (%s)", path.c_str(), sqlite3_errstr(rc));
                break;
            }
            const int n = db.m_F_n_Changes();
            removed += n;
            // 12000 old rows go as 5000, 5000 and 2000, and the short slice ends the loop. The
            // stop flag is looked at between slices, so a long clean-up does not hold up the end.
            if (n < kSlice || thread.m_F_b_GetStopFlag())
                break;
        }
        return removed;
    }
}

CDatabaseRecycle::CDatabaseRecycle(const QStringList &vl_lstFolder) : vm_lstFolder(vl_lstFolder)
{
}

CDatabaseRecycle::~CDatabaseRecycle()
{
    vm_thCheck.m_F_n_CloseThread(10000);
}

void CDatabaseRecycle::m_S_SetKeepDay(int vl_nSystemDays, int vl_nEventDays, int vl_nBitrateDays)
{
    vm_arrKeepDay[0] = vl_nSystemDays;
    vm_arrKeepDay[1] = vl_nEventDays;
    vm_arrKeepDay[2] = vl_nBitrateDays;
}

void CDatabaseRecycle::m_S_StartChk()
{
    vm_thCheck.m_F_n_CreaetThread(s_F_n_ThreadRunCheck, this);
}

unsigned long CDatabaseRecycle::s_F_n_ThreadRunCheck(void *pl_pRecycle)
{
    auto *self = static_cast<CDatabaseRecycle *>(pl_pRecycle);
    self->m_F_n_CheckOnce(CSFunc::s_F_n_GetCurTm());
    ++self->vm_nChecks;
    return vs_nCheckMs;
}

int64_t CDatabaseRecycle::m_F_n_CheckOnce(uint64_t vl_nNow)
{
    int64_t removed = 0;
    std::vector<std::string> seen;
    for (const QString &folder : vm_lstFolder)
    {
        if (folder.isEmpty())
            continue;
        for (int i = 0; i < 3; ++i)
        {
            const int days = vm_arrKeepDay[i];
            // Without the second test the subtraction below would wrap when the kept days reach
            // back before 1970, and the huge cut-off would delete every row.
            if (days <= 0 || uint64_t(days) * kDayMs > vl_nNow)
                continue;
            const std::string path = QxLogDb::FilePath(folder, kTargets[i].szFile);
            std::error_code ec;
            const std::string canon = std::filesystem::canonical(path, ec).string();
            // A log file that does not exist yet sets ec and is skipped; so is a file already
            // handled through another folder.
            if (ec || std::find(seen.begin(), seen.end(), canon) != seen.end())
                continue;
            seen.push_back(canon);
            removed += Prune(path, kTargets[i], vl_nNow - uint64_t(days) * kDayMs, vm_thCheck);
        }
    }
    return removed;
}
