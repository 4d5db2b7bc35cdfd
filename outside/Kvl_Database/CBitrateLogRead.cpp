/*
 * Looks up minute values in the bitrate log's SQLite file. Each query opens the file read-only for
 * its own duration and gives up quietly when no folder is set or the file does not open. Times
 * arrive in milliseconds and are compared as whole minute numbers.
 */
#include "outside/Kvl_Database/CBitrateLogRead.h"

#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

namespace
{
    // The minutes whose start lies in [start, end].
    void MinuteRange(uint64_t start, uint64_t end, int64_t &first, int64_t &last)
    {
        // Rounds the start up and the end down: 90000 to 200000 gives minutes 2 to 3. When no
        // minute starts in the range, as from 61000 to 100000, first is 2 and last is 1, and
        // BETWEEN matches no row.
        first = int64_t((start + QxLogDb::kMinuteMs - 1) / QxLogDb::kMinuteMs);
        last = int64_t(end / QxLogDb::kMinuteMs);
    }
}

void CBitrateLogRead::m_S_SetSavePath(const QString &vl_sFolder)
{
    vm_sFolder = vl_sFolder;
}

void CBitrateLogRead::m_S_GetLogInTimeRang(int vl_nDevice, uint64_t vl_nStart, uint64_t vl_nEnd, uint32_t *pl_pValues,
                                           int vl_nCount)
{
    if (!pl_pValues || vl_nCount <= 0 || vl_nStart > vl_nEnd || vm_sFolder.isEmpty())
        return;
    CSqliteDb db;
    if (!db.m_F_b_Open(QxLogDb::FilePath(vm_sFolder, QxLogDb::kBitrateFile), CSqliteDb::OpenReadOnly))
        return;
    CSqliteStmt st = db.m_F_o_Prepare("SELECT Minute, Value FROM BitrateLog WHERE Minute BETWEEN ?1 AND ?2 AND Device = ?3");
    int64_t first, last;
    MinuteRange(vl_nStart, vl_nEnd, first, last);
    st.m_S_Bind(1, first);
    st.m_S_Bind(2, last);
    st.m_S_Bind(3, vl_nDevice);
    while (st.m_F_n_Step() == SQLITE_ROW)
    {
        // The first minute was rounded up, so this time is not before vl_nStart and the unsigned
        // subtraction cannot wrap. With a start of 90000, minute 2 begins at 120000 and goes to
        // index 0.
        const uint64_t at = uint64_t(st.m_F_n_Column(0)) * QxLogDb::kMinuteMs;
        const uint64_t i = (at - vl_nStart) / QxLogDb::kMinuteMs;
        if (i < uint64_t(vl_nCount))
            pl_pValues[i] = uint32_t(st.m_F_n_Column(1));
    }
}

bool CBitrateLogRead::m_F_b_IsLogInTimeRang(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    if (vl_nStart > vl_nEnd || vm_sFolder.isEmpty())
        return false;
    CSqliteDb db;
    if (!db.m_F_b_Open(QxLogDb::FilePath(vm_sFolder, QxLogDb::kBitrateFile), CSqliteDb::OpenReadOnly))
        return false;
    CSqliteStmt st = db.m_F_o_Prepare("SELECT 1 FROM BitrateLog WHERE Minute BETWEEN ?1 AND ?2 LIMIT 1");
    // every minute that overlaps the range
    st.m_S_Bind(1, int64_t(vl_nStart / QxLogDb::kMinuteMs));
    st.m_S_Bind(2, int64_t(vl_nEnd / QxLogDb::kMinuteMs));
    return st.m_F_n_Step() == SQLITE_ROW;
}
