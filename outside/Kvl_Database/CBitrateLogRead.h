#pragma once

#include <QString>

#include <cstdint>

// Reads the bitrate log of the save folder.
class CBitrateLogRead
{
public:
    void m_S_SetSavePath(const QString &vl_sFolder);
    // Fills pl_pValues[i] with the value of device vl_nDevice (-1 the total) for the minute
    // vl_nStart + i x 60000, for the minutes of the log from vl_nStart to vl_nEnd (ms since 1970
    // UTC, both included) and i below vl_nCount; minutes without data keep their values.
    void m_S_GetLogInTimeRang(int vl_nDevice, uint64_t vl_nStart, uint64_t vl_nEnd, uint32_t *pl_pValues,
                              int vl_nCount);
    // True when the log holds data of any device in the range.
    bool m_F_b_IsLogInTimeRang(uint64_t vl_nStart, uint64_t vl_nEnd);

private:
    QString vm_sFolder;
};
