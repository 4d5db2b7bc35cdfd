#pragma once

#include "base/CMemManage.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSqliteDb;

// Common part of the log readers: the log folders, and the found records walked from a head
// position (null when nothing was found; the walk ends when the position becomes null).
// Readers open the log files read-only and work while the log service writes them.
class CDatabaseRead_Base
{
public:
    using POSITION = const void *;

    explicit CDatabaseRead_Base(const QStringList &vl_lstFolder);
    virtual ~CDatabaseRead_Base();
    CDatabaseRead_Base(const CDatabaseRead_Base &) = delete;
    CDatabaseRead_Base &operator=(const CDatabaseRead_Base &) = delete;

    POSITION m_F_p_GetFitLogHeadPos() const;
    int m_F_n_GetFitLogCount() const { return int(vm_lstFit.size()); }

    // A UTF-16 text in an owned buffer, zero-terminated; and back.
    static CMemManage s_F_o_TextBuffer(std::u16string_view vl_sText);
    static QString s_F_s_BufferText(const CMemManage &vl_mem);

protected:
    // The record at the position, which moves on (null after the last one).
    const void *m_F_p_Next(POSITION &vl_pos) const;
    // The records found, in the order they are walked.
    void m_S_SetFit(std::vector<const void *> &&vl_lstFit) { vm_lstFit = std::move(vl_lstFit); }
    // Records of several files: one order by time over all of them, the limit, then the walk.
    template <class T, class TimeOf>
    void m_S_TakeFit(std::vector<std::unique_ptr<T>> &vl_lst, int vl_nLimit, bool vl_bOldestFirst, TimeOf pl_fnTime)
    {
        const auto before = [&](const auto &a, const auto &b) {
            return vl_bOldestFirst ? pl_fnTime(*a) < pl_fnTime(*b) : pl_fnTime(*a) > pl_fnTime(*b);
        };
        // One file's rows come in order already: only rows of several files need the sort.
        if (!std::is_sorted(vl_lst.begin(), vl_lst.end(), before))
            std::stable_sort(vl_lst.begin(), vl_lst.end(), before);
        if (vl_lst.size() > size_t(vl_nLimit))
            vl_lst.resize(size_t(vl_nLimit));
        std::vector<const void *> fit;
        fit.reserve(vl_lst.size());
        for (const auto &rec : vl_lst)
            fit.push_back(rec.get());
        m_S_SetFit(std::move(fit));
    }
    // Each distinct folder's file that exists, opened read-only.
    std::vector<std::string> m_F_v_Files(const char *pl_szFile) const;
    static int64_t s_F_n_Bound(uint64_t vl_nTime);

private:
    QStringList vm_lstFolder;
    std::vector<const void *> vm_lstFit;
};
