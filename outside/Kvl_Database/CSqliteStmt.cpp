/*
 * Wraps one SQLite statement from compiling to finalising. Values are bound, the statement is
 * stepped, columns are read while a row is current, and a reset makes it ready for the next run.
 * The handle has a single owner and is null after a failed compile or a move, which m_F_n_Step
 * reports as SQLITE_MISUSE.
 */
#include "outside/Kvl_Database/CSqliteStmt.h"

#include "base/CSFunc.h"

#include <sqlite3.h>

#include <utility>

CSqliteStmt::CSqliteStmt(sqlite3 *pl_pDb, const char *pl_szSql)
{
    // Only the first statement of the text is compiled; -1 means that it is read up to its
    // terminating zero.
    if (sqlite3_prepare_v2(pl_pDb, pl_szSql, -1, &vm_pStmt, nullptr) != SQLITE_OK)
    {
        CSFunc::s_S_Debug("CSqliteStmt prepare err=%s", sqlite3_errmsg(pl_pDb));
        sqlite3_finalize(vm_pStmt);
        vm_pStmt = nullptr;
    }
}

CSqliteStmt::~CSqliteStmt()
{
    sqlite3_finalize(vm_pStmt);
}

CSqliteStmt::CSqliteStmt(CSqliteStmt &&vl_other) noexcept : vm_pStmt(std::exchange(vl_other.vm_pStmt, nullptr))
{
}

CSqliteStmt &CSqliteStmt::operator=(CSqliteStmt &&vl_other) noexcept
{
    if (this != &vl_other)
    {
        // The old statement is released first, so assigning an empty object is a way to finalise
        // it early.
        sqlite3_finalize(vm_pStmt);
        vm_pStmt = std::exchange(vl_other.vm_pStmt, nullptr);
    }
    return *this;
}

void CSqliteStmt::m_S_Bind(int vl_nIdx, int64_t vl_nValue)
{
    sqlite3_bind_int64(vm_pStmt, vl_nIdx, vl_nValue);
}

void CSqliteStmt::m_S_BindNull(int vl_nIdx)
{
    sqlite3_bind_null(vm_pStmt, vl_nIdx);
}

void CSqliteStmt::m_S_BindText(int vl_nIdx, const char16_t *pl_pText, size_t vl_nUnits)
{
    // An empty text is bound as '' (not NULL): columns are NOT NULL.
    static const char16_t kEmpty = 0;
    // SQLite binds NULL for a null pointer whatever the length, hence the address of kEmpty. The
    // length is in bytes, so 5 units give 10, and SQLITE_TRANSIENT makes SQLite copy the text
    // before the call returns.
    sqlite3_bind_text16(vm_pStmt, vl_nIdx, vl_nUnits ? pl_pText : &kEmpty, int(vl_nUnits * 2), SQLITE_TRANSIENT);
}

void CSqliteStmt::m_S_BindText8(int vl_nIdx, const char *pl_szText)
{
    sqlite3_bind_text(vm_pStmt, vl_nIdx, pl_szText, -1, SQLITE_TRANSIENT);
}

int CSqliteStmt::m_F_n_Step()
{
    return vm_pStmt ? sqlite3_step(vm_pStmt) : SQLITE_MISUSE;
}

void CSqliteStmt::m_S_Reset(bool vl_bClearBindings)
{
    // Resetting also ends the read or write the statement still holds open; the bound values
    // survive it.
    sqlite3_reset(vm_pStmt);
    if (vl_bClearBindings)
        sqlite3_clear_bindings(vm_pStmt);
}

int64_t CSqliteStmt::m_F_n_Column(int vl_nCol) const
{
    return sqlite3_column_int64(vm_pStmt, vl_nCol);
}

bool CSqliteStmt::m_F_b_IsNull(int vl_nCol) const
{
    return sqlite3_column_type(vm_pStmt, vl_nCol) == SQLITE_NULL;
}

std::u16string CSqliteStmt::m_F_s_ColumnText(int vl_nCol) const
{
    return std::u16string(m_F_v_ColumnText(vl_nCol));
}

std::u16string_view CSqliteStmt::m_F_v_ColumnText(int vl_nCol) const
{
    // The text is fetched before its size, because this call may convert the value and so change
    // the byte count. The pointer is null for an SQL NULL, which reads as an empty view.
    const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(vm_pStmt, vl_nCol));
    const int bytes = sqlite3_column_bytes16(vm_pStmt, vl_nCol);
    return p ? std::u16string_view(p, size_t(bytes) / 2) : std::u16string_view();
}

std::string CSqliteStmt::m_F_s_ColumnText8(int vl_nCol) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(vm_pStmt, vl_nCol));
    // Taking the length from SQLite keeps zero characters inside the text.
    return p ? std::string(p, size_t(sqlite3_column_bytes(vm_pStmt, vl_nCol))) : std::string();
}
