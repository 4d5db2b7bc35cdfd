// Answers of other recorders to the backup service: a part of the record-status stream, the
// answer about the recording list, and the list itself walked as the recovery walks its
// local copy (the server has no address, so no file is fetched; every file is given up at
// once and marked). Input: three parts (see FuzzKit.h).

#include "fuzz/FuzzKit.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CRecordRecovery.h"
#include "services/backup/CRecorderWatch.h"

#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// Every folder the walk makes is BackupData<nnn>/<8 digits>UTC/CH<nnn> under the record path.
void CheckRecordTree(const std::string &root)
{
    static const QRegularExpression re(
        QStringLiteral("^BackupData[0-9]{3}(/[0-9]{8}UTC(/CH(0[0-5][0-9]|06[0-3])(/[A-Za-z_0-9.]+)?)?)?$"));
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string rel = std::filesystem::relative(it->path(), root).string();
        if (!re.match(QString::fromStdString(rel)).hasMatch())
            std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::vector<std::string> parts = QxFuzz::Parts(data, size, 3);

    bool diskError = false;
    CRecorderWatch::s_F_b_ParseStatus(parts[0].c_str(), diskError);

    int64_t listSize = 0;
    QString listPath;
    if (CRecoveryServer::s_F_b_ParseListInfo(QString::fromUtf8(parts[1]), listSize, listPath) &&
        (listSize < 1 || listSize > CRecoveryServer::vs_nMaxListSize || listPath.isEmpty()))
        std::abort();

    const std::string config = QxFuzz::TempDir() + "/config/";
    const std::string records = QxFuzz::TempDir() + "/records";
    std::error_code ec;
    std::filesystem::remove_all(records, ec);
    std::filesystem::create_directories(records, ec);
    QxFuzz::WriteFile(config + "backup000.xml", parts[2]);
    auto signal = std::make_shared<CBackupSignal>();
    signal->m_S_Clear();
    stDef_BackupServer server; // no address: every download fails at once
    CRecoveryServer::stDef_Timing timing;
    timing.nTries = 1;
    CRecoveryServer recovery(server, signal, QString::fromStdString(config), QString::fromStdString(records),
                             QStringLiteral("127.0.0.1"), timing);
    recovery.m_S_ProcessList();
    CheckRecordTree(records);
    return 0;
}
