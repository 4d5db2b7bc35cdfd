// A channel index file (video or audio records), queried as readers query it.

#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"

#include "fuzz/FuzzKit.h"
#include "fuzz/FuzzRecord.h"

#include <memory>

// Bit 0 of the first byte chooses audio or video, and the rest becomes that kind's index file in
// the folder for a fixed time and channel. The profile then queries, sorts, searches by time range
// and cleans up. No result is compared, so a fault shows only as a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const bool audio = data[0] & 1;
    const std::string root = QxFuzz::TempDir() + "/idx";
    const QString folder = CRecordFile::s_F_s_RecordFolder(QString::fromStdString(root), QxFuzz::kRecTime, QxFuzz::kRecChannel);
    const QString index = folder + "/" + CRecordFile::s_F_s_IndexFileName(audio, 0);
    QxFuzz::WriteFile(index.toStdString(), std::string(reinterpret_cast<const char *>(data + 1), size - 1));

    const auto q = QxFuzz::RecordQuery<CRecordProfile::stDef_QueryInfo>();
    const QStringList paths{QString::fromStdString(root)};
    std::unique_ptr<CRecordProfile> p;
    if (audio)
        p = std::make_unique<CRecordProfile_A>();
    else
        p = std::make_unique<CRecordProfile_V>();
    // The list is passed by address; paths is declared before p and so outlives it.
    p->m_S_SetRecordPath(&paths);
    p->m_F_b_QueryRecordNoSort(q);
    p->m_S_SortRecInfo();
    p->m_F_b_IsFindRecordByTimeRange(q);
    QStringList names;
    // This static call reads the index file directly, without the records p has gathered.
    CRecordProfile::s_S_GetImgFromFileIndex(index, q, names);
    p->m_S_CleanRecInfoList();
    // Emptied so that these records are not left for a later input that picks the other kind.
    QxFuzz::WriteFile(index.toStdString(), std::string());
    return 0;
}
