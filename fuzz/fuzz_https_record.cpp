// The HTTPS service's recording paths over a recording made of the input (a video and an
// audio channel index file, image file and GOP index file): the record cursor's download
// walk, its page tables and raw GOP reads, and the playback stream's page messages.

#include "services/https/CRecordCursor.h"
#include "services/https/CTaskStreamPB.h"

#include "record/CRecordFile.h"

#include "fuzz/FuzzKit.h"
#include "fuzz/FuzzRecord.h"

#include <cstdlib>
#include <cstring>

namespace
{
    // The page's side of a stream that never had a connection: every message is taken
    // apart, nothing can be sent.
    class PagePB : public CTaskStreamPB
    {
    public:
        PagePB() : CTaskStreamPB("web") {}
        bool Take(const std::string &m)
        {
            return m_F_b_OnMessage(reinterpret_cast<const BYTE *>(m.data()), m.size(), 2);
        }
    };

    void Write(const QString &root, bool audio, const std::string &index, const std::string &img,
               const std::string &dat)
    {
        const QString folder = CRecordFile::s_F_s_RecordFolder(root, QxFuzz::kRecTime, QxFuzz::kRecChannel);
        const QString base =
            folder + "/" + CRecordFile::s_F_s_FileBaseName(audio ? "A" : "V", QxFuzz::kRecChannel, QxFuzz::kRecTime);
        QxFuzz::WriteFile((folder + "/" + CRecordFile::s_F_s_IndexFileName(audio, 0)).toStdString(), index);
        QxFuzz::WriteFile((base + ".img").toStdString(), img);
        QxFuzz::WriteFile((base + ".dat").toStdString(), dat);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const std::vector<std::string> parts = QxFuzz::Parts(data + 1, size - 1, 7);
    const std::string root = QxFuzz::TempDir() + "/rec" + std::to_string(data[0] & 1);
    Write(QString::fromStdString(root), false, parts[0], parts[1], parts[2]);
    Write(QString::fromStdString(root), true, parts[3], parts[4], parts[5]);
    const std::vector<std::string> folders{root};
    const uint64_t start = QxFuzz::kRecTime - 3600000, end = start + CRecordCursor::vs_nMaxRangeMs;

    CRecordCursor cursor;
    if (cursor.m_F_b_Open(int(QxFuzz::kRecChannel), start, end, 0, &folders))
    {
        std::vector<BYTE> block;
        for (int n = 0; n < 100000 && cursor.m_F_b_GetNextBlock(block); ++n)
            if ((n == 0 && (block.size() != CRecordCursor::vs_nHeadSize || block[0] != CRecordCursor::vs_nBlockHead)) ||
                block.size() < CRecordCursor::vs_nFrameHead)
                std::abort();
        cursor.m_S_Close();
    }
    CRecordCursor::stDef_PageTables tables;
    if (cursor.m_F_b_Open(int(QxFuzz::kRecChannel), start, end, 0, &folders, &tables))
    {
        if (tables.sVideoGop.size() != 4 + size_t(cursor.m_F_n_GopCount(false)) * CRecordCursor::vs_nPageGop ||
            (tables.sVideoProfile.size() - 4) % CRecordCursor::vs_nPageVideoProfile != 0)
            std::abort();
        std::vector<char> buf(1 << 16);
        for (bool audio : {false, true})
            for (uint32_t g = 0; g < 64 && g <= cursor.m_F_n_GopCount(audio); ++g)
            {
                const int64_t n = cursor.m_F_n_ReadGop(audio, g, buf.data(), buf.size());
                if (n > int64_t(buf.size()) || (n >= 0 && n != cursor.m_F_n_GopSize(audio, g)))
                    std::abort();
            }
    }

    // Page messages: a 16-bit length before each.
    PagePB page;
    const std::string &msgs = parts[6];
    for (size_t at = 0; at + 2 <= msgs.size();)
    {
        const size_t n = std::min<size_t>(size_t(uint8_t(msgs[at])) | size_t(uint8_t(msgs[at + 1])) << 8,
                                          msgs.size() - at - 2);
        page.Take(msgs.substr(at + 2, n));
        at += 2 + n;
    }
    return 0;
}
