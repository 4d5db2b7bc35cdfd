/*
 * Holds what the log readers share: choosing the files to read, walking the found records and
 * moving text in and out of owned buffers. A position is the address of a slot in the array of
 * found pointers, so the reader itself keeps no cursor and several walks can run over one result.
 */
#include "outside/Kvl_Database/CDatabaseRead_Base.h"

#include "outside/Kvl_Database/LogDbFiles.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

CDatabaseRead_Base::CDatabaseRead_Base(const QStringList &vl_lstFolder) : vm_lstFolder(vl_lstFolder)
{
}

CDatabaseRead_Base::~CDatabaseRead_Base() = default;

CDatabaseRead_Base::POSITION CDatabaseRead_Base::m_F_p_GetFitLogHeadPos() const
{
    return vm_lstFit.empty() ? nullptr : static_cast<POSITION>(vm_lstFit.data());
}

const void *CDatabaseRead_Base::m_F_p_Next(POSITION &vl_pos) const
{
    if (!vl_pos || vm_lstFit.empty())
        return nullptr;
    const auto *slot = static_cast<const void *const *>(vl_pos);
    const auto *first = vm_lstFit.data();
    if (slot < first || slot >= first + vm_lstFit.size())
    {
        vl_pos = nullptr; // a position of another search
        return nullptr;
    }
    // With two records the first call returns slot 0 and moves on to slot 1; the second returns
    // slot 1 and leaves null.
    vl_pos = (slot + 1 == first + vm_lstFit.size()) ? nullptr : static_cast<POSITION>(slot + 1);
    return *slot;
}

std::vector<std::string> CDatabaseRead_Base::m_F_v_Files(const char *pl_szFile) const
{
    std::vector<std::string> files, seen;
    for (const QString &folder : vm_lstFolder)
    {
        if (folder.isEmpty())
            continue;
        const std::string path = QxLogDb::FilePath(folder, pl_szFile);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        // The canonical path shows when two folders lead to the same file, for example through a
        // link, whose records would otherwise be found twice.
        const std::string canon = std::filesystem::canonical(path, ec).string();
        if (ec || std::find(seen.begin(), seen.end(), canon) != seen.end())
            continue;
        seen.push_back(canon);
        files.push_back(path);
    }
    return files;
}

int64_t CDatabaseRead_Base::s_F_n_Bound(uint64_t vl_nTime)
{
    // SQLite integers are signed: an end time of the largest uint64_t would turn into -1 and match
    // nothing, so it is held at the int64_t maximum.
    return int64_t(std::min<uint64_t>(vl_nTime, uint64_t(std::numeric_limits<int64_t>::max())));
}

CMemManage CDatabaseRead_Base::s_F_o_TextBuffer(std::u16string_view vl_sText)
{
    // Two bytes a unit plus the terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
    CMemManage mem((vl_sText.size() + 1) * 2);
    if (mem.m_F_p_GetMemPoint())
    {
        std::memcpy(mem.m_F_p_GetMemPoint(), vl_sText.data(), vl_sText.size() * 2);
        mem.m_F_p_GetStrWCHAR()[vl_sText.size()] = 0;
    }
    return mem;
}

QString CDatabaseRead_Base::s_F_s_BufferText(const CMemManage &vl_mem)
{
    // the buffer holds the text and its terminator, so its size gives the length
    const uint64_t units = vl_mem.m_F_n_GetMemSize() / 2;
    if (units == 0)
        return QString();
    return QString::fromUtf16(vl_mem.m_F_p_GetStrWCHAR(), qsizetype(units - 1));
}
