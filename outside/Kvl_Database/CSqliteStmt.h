#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement; finalised with the object. Parameters are numbered from 1,
// columns from 0. Texts travel as UTF-16 without any conversion.
class CSqliteStmt
{
public:
    CSqliteStmt() = default;
    CSqliteStmt(sqlite3 *pl_pDb, const char *pl_szSql);
    ~CSqliteStmt();
    CSqliteStmt(const CSqliteStmt &) = delete;
    CSqliteStmt &operator=(const CSqliteStmt &) = delete;
    CSqliteStmt(CSqliteStmt &&vl_other) noexcept;
    CSqliteStmt &operator=(CSqliteStmt &&vl_other) noexcept;

    bool m_F_b_IsValid() const { return vm_pStmt != nullptr; }
    void m_S_Bind(int vl_nIdx, int64_t vl_nValue);
    void m_S_BindNull(int vl_nIdx);
    void m_S_BindText(int vl_nIdx, const char16_t *pl_pText, size_t vl_nUnits);
    void m_S_BindText(int vl_nIdx, const std::u16string &vl_sText) { m_S_BindText(vl_nIdx, vl_sText.data(), vl_sText.size()); }
    void m_S_BindText8(int vl_nIdx, const char *pl_szText);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int m_F_n_Step();
    // Ready for the next run; keeps the bindings unless told otherwise.
    void m_S_Reset(bool vl_bClearBindings = false);

    int64_t m_F_n_Column(int vl_nCol) const;
    bool m_F_b_IsNull(int vl_nCol) const;
    std::u16string m_F_s_ColumnText(int vl_nCol) const;
    // The same in place, valid until the next step: its characters and their count.
    std::u16string_view m_F_v_ColumnText(int vl_nCol) const;
    std::string m_F_s_ColumnText8(int vl_nCol) const;

private:
    sqlite3_stmt *vm_pStmt = nullptr;
};
