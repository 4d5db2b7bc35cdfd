// The GOP table and the GOP reader over a recording folder made of the input: a channel
// index file, an image file and its GOP index file.

#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"

#include "fuzz/FuzzKit.h"
#include "fuzz/FuzzRecord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
    // Takes each table entry through the reader's calls: group with data, group without, copy into
    // a plain buffer. A template, as the audio and video preparers are separate types. The reader
    // is handed p's table, so p has to outlive it.
    template <typename Prepare>
    void ReadAll(Prepare &p)
    {
        const CPrepareData::stDef_IdxTable *table = p.m_F_p_GetIndexTable();
        if (!table)
            return;
        CReadData r;
        r.m_S_SetIndextable(const_cast<CPrepareData::stDef_IdxTable *>(table));
        std::vector<char> buf(4096);
        // Caps the entries tried at 64, so a table with a large count cannot make one run long.
        const uint32_t n = std::min<uint32_t>(table->nCount, 64);
        for (uint32_t g = 0; g < n; ++g)
        {
            const nsRecord::stDef_ProfileData *rec = p.m_F_p_GetProfileData(g);
            if (!rec)
                continue;
            std::unique_ptr<CGroup> grp(r.m_F_p_GetGroup(rec, g));
            if (grp)
            {
                // Unless the group reports an end index, an end time of -1 passes and -2 aborts; a
                // negative start aborts in either case.
                if (grp->m_F_n_GetStartTime() < 0 || (!grp->m_F_b_IsEndIdx() && grp->m_F_n_GetEndTime() < -1))
                    std::abort();
                for (char *f = grp->m_F_p_GetFirstFrame(); f; f = grp->m_F_p_GetNextFrame())
                    grp->m_F_n_GetNextFrameTm();
                // Goes on from where the forward walk ended, so stepping back is also tried right
                // after the last frame.
                while (grp->m_F_p_GetPreFrame())
                    grp->m_F_n_GetPreFrameTm();
                grp->m_F_b_IsTimeInGroup((*table)[g].nTime);
            }
            std::unique_ptr<CGroup> none(r.m_F_p_GetGroupNoData(rec, g, 1, 2, 3));
            r.m_F_b_GetGroup(rec, g, buf.data(), int(buf.size()));
            p.m_F_n_GetIdxByTm((*table)[g].nTime, 0);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const bool audio = data[0] & 1;
    // The bytes after the flag byte: 02 00 41 42 01 00 43 44 gives "AB", "C" and "D".
    const std::vector<std::string> parts = QxFuzz::Parts(data + 1, size - 1, 3);
    const QString root = QString::fromStdString(QxFuzz::TempDir() + "/rec");
    const QString folder = CRecordFile::s_F_s_RecordFolder(root, QxFuzz::kRecTime, QxFuzz::kRecChannel);
    const QString base = folder + "/" + CRecordFile::s_F_s_FileBaseName(audio ? "A" : "V", QxFuzz::kRecChannel, QxFuzz::kRecTime);
    const QString index = folder + "/" + CRecordFile::s_F_s_IndexFileName(audio, 0);
    // Each write truncates, so an earlier input's file of the same name is replaced; an empty part
    // still leaves a file of length zero.
    QxFuzz::WriteFile(index.toStdString(), parts[0]);
    QxFuzz::WriteFile((base + ".img").toStdString(), parts[1]);
    QxFuzz::WriteFile((base + ".dat").toStdString(), parts[2]);

    const QStringList paths{root};
    CPrepareData::stDef_Init init = QxFuzz::RecordQuery<CPrepareData::stDef_Init>();
    // This is a pointer to the local list, which must stay alive while init is in use.
    init.pRecordPath = &paths;
    if (audio)
    {
        CPrepareData_A p;
        p.m_F_n_Init(init);
        ReadAll(p);
    }
    else
    {
        CPrepareData_V p;
        p.m_F_n_Init(init);
        ReadAll(p);
    }
    return 0;
}
