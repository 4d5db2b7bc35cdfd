/*
 * Passes registry-style reads, writes and deletes straight to QxSettings and returns its result
 * codes unchanged.
 */
#include "base/CSFunc.h"

#include "platform/QxSettings.h"

// Write hands the type number over unconverted, so both sides must use the same values for the two
// text types; a mismatch stops the build.
static_assert(CSFunc::REG_SZ == QxSettings::kTypeText && CSFunc::REG_EXPAND_SZ == QxSettings::kTypeExpandText);

int CSFunc::s_F_RegWrite(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName, const void *pl_pData,
                         DWORD vl_nLen)
{
    return QxSettings::Write(vl_sKey, vl_nType, vl_sName, pl_pData, vl_nLen);
}

int CSFunc::s_F_RegDelKeyValue(const QString &vl_sKey, const QString &vl_sName)
{
    return QxSettings::Delete(vl_sKey, vl_sName);
}

int CSFunc::s_F_RegGetKeyValue(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName, void *pl_pBuf,
                               DWORD vl_nSize)
{
    (void)vl_nType; // the stored type is not checked, as with a plain value query
    return QxSettings::Read(vl_sKey, vl_sName, pl_pBuf, vl_nSize);
}
