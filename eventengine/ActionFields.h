#pragma once

#include "global/shm/CShmField.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Effects on shared-memory fields that the output and display actions of both generations
// share. Counts that several rules raise and lower change in one atomic step each.
namespace ActionFields
{
    inline std::atomic_ref<int32_t> Ref(CShmField<int32_t> &vl_field)
    {
        return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t *>(vl_field.vm_byRaw));
    }

    inline void AddOne(CShmField<int32_t> &vl_field) { Ref(vl_field).fetch_add(1, std::memory_order_acq_rel); }

    // Subtracts one unless the count is 0 or below already.
    inline void SubOne(CShmField<int32_t> &vl_field)
    {
        auto ref = Ref(vl_field);
        int32_t cur = ref.load(std::memory_order_acquire);
        while (cur > 0 && !ref.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel))
        {
        }
    }

    // The clear value of an output request: none stays none, otherwise the opposite state.
    inline int32_t ClearValue(int vl_nWanted) { return vl_nWanted < 0 ? -1 : (vl_nWanted == 0 ? 1 : 0); }

    // The "%d:%d," entries of a result text, in order.
    inline std::vector<std::pair<int, int>> ParseTargets(const QString &vl_sText)
    {
        std::vector<std::pair<int, int>> list;
        for (const QString &entry : vl_sText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        {
            const QStringList parts = entry.split(QLatin1Char(':'));
            bool ok1 = false, ok2 = false;
            const int dev = parts.value(0).toInt(&ok1);
            const int ch = parts.value(1).toInt(&ok2);
            if (parts.size() == 2 && ok1 && ok2)
                list.emplace_back(dev, ch);
        }
        return list;
    }

    // Copies a text as UTF-8 into a fixed narrow field, cut on a character boundary so that
    // it and its terminating zero fit.
    inline void PutText(char *pl_pField, size_t vl_nSize, const QString &vl_sText)
    {
        if (!pl_pField || vl_nSize == 0)
            return;
        const QByteArray utf8 = vl_sText.toUtf8();
        size_t n = std::min(size_t(utf8.size()), vl_nSize - 1);
        // Back off continuation bytes so a character is never split.
        if (n < size_t(utf8.size()))
            while (n > 0 && (uint8_t(utf8[qsizetype(n)]) & 0xC0) == 0x80)
                --n;
        std::memcpy(pl_pField, utf8.constData(), n);
        std::memset(pl_pField + n, 0, vl_nSize - n);
    }
}
