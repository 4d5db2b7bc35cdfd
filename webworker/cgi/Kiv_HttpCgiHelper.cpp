// Kiv_HttpCgiHelper: the heavier work of the HTTP worker's commands, run as a program of its
// own so that the worker serves files and light commands without loading the codec, driver
// and archive libraries.
//   avi <dev> <start s> <end s> <folder>   export a camera's recordings to AVI files
//                                          (0 whole, 6 failed or nothing to export, 7 stopped)
//   advhtml <type> <base|picture>          a driver kind's advanced page, UTF-8, on stdout
//   zip <archive> <folder>                 the settings archive of the folder's ".xml" files
//   unzip <archive> <folder>               checked import of a settings archive; then the
//                                          stored passwords this installation cannot open,
//                                          one name a line on stdout, each in the system log
#include "base/CSFunc.h"
#include "camdrivers/CDevice.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "record/backup/CConvertToAvi.h"
#include "global/syslog/CServiceSysLog.h"
#include "setupcore/CSettingArchive.h"
#include "webworker/cgi/CCgiShared.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int vs_nLogSystem = 35; // SYS_LOG_SYSTEM_LOG

    int Avi(int dev, long long start, long long end, const std::string &folder)
    {
        CEnvObj &env = CAppEnv::vs_objEnv;
        CShmSystem *shm = env.m_F_p_GetShmSystem(false);
        if (dev < 0 || dev > 64 || !shm || !shm->m_F_p_GetData())
            return 2;
        stDef_AviConvert &slot = shm->m_F_p_GetData()->aviConvert[dev];
        const QStringList folders = CCgiShared::s_F_l_RecordFolders(env.m_F_p_GetSystemXML());
        std::atomic<int> progress{0};
        std::atomic<bool> stop{false}, ended{false};
        QString status;
        CConvertToAvi::stDef_Info info;
        info.query.nStartTime = uint64_t(start) * 1000;
        info.query.nEndTime = uint64_t(end) * 1000 - 1;
        std::memset(info.query.bRecMode, 1, sizeof info.query.bRecMode);
        info.query.nChannel = uint32_t(dev);
        info.query.nStream = 0;
        info.query.pRecordPath = &folders;
        info.sDestination = QString::fromStdString(folder);
        info.nMaxSize = 1073741824;
        info.pTimeZone = env.m_F_p_GetTimeZoneInfo();
        info.pProgress = &progress;
        info.pStatus = &status;
        info.nFPS = 0;
        // The shared record carries the progress out and the stop request in.
        std::thread watch([&] {
            while (!ended.load())
            {
                if (slot.byStop == 1)
                    stop.store(true);
                // 100 waits for the files to be finished.
                slot.nProgress.Store(std::min(progress.load(), 99));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        bool whole = false;
        {
            CConvertToAvi conv;
            if (conv.m_F_b_SetInfo(info))
            {
                conv.m_S_Convert(&stop);
                whole = !conv.m_F_b_IsWriteFail() && !stop.load() && conv.m_F_n_GetTotalGOP() > 0 &&
                        conv.m_F_n_GetFinishGOP() >= conv.m_F_n_GetTotalGOP();
            }
        }
        ended.store(true);
        watch.join();
        // 100 stands for whole files only; a failed, empty or stopped export has no progress.
        slot.nProgress.Store(whole ? 100 : -1);
        if (whole)
            return 0;
        return stop.load() ? 7 : 6;
    }

    int Unzip(const std::string &archive, const std::string &folder)
    {
        if (CSettingArchive::s_F_n_Unpack(archive, folder) != 0)
            return 5;
        const std::vector<std::string> foreign = CSettingArchive::s_F_v_ForeignPasswords(folder);
        if (foreign.empty())
            return 0;
        CServiceSysLog log(nullptr);
        for (const std::string &name : foreign)
        {
            log.m_F_b_Write(vs_nLogSystem, QStringLiteral("Import Setting: the password of %1 must be entered again")
                                               .arg(QString::fromStdString(name)));
            // One line each: a name's own line breaks become blanks.
            std::string line = name;
            std::replace_if(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x20; }, ' ');
            std::printf("%s\n", line.c_str());
        }
        // The files are in place whatever becomes of the names.
        std::fflush(stdout);
        return 0;
    }

    int AdvHtml(int type, const std::string &page)
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(type);
        if (!dev)
            return 2;
        const QString html = page == "base" ? dev->m_F_s_GetCamAdvBaseHtml() : dev->m_F_s_GetCamAdvPictureHtml();
        CDevice::s_S_DeleteSelf(&dev);
        const QByteArray utf8 = html.toUtf8();
        return std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout) == size_t(utf8.size()) ? 0 : 3;
    }
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C.UTF-8");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "avi" && argc == 6)
        return Avi(std::atoi(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]), argv[5]);
    if (mode == "advhtml" && argc == 4)
        return AdvHtml(std::atoi(argv[2]), argv[3]);
    if (mode == "zip" && argc == 4)
        return CSettingArchive::s_F_n_Pack(argv[2], argv[3]) == 0 ? 0 : 4;
    if (mode == "unzip" && argc == 4)
        return Unzip(argv[2], argv[3]);
    std::fprintf(stderr, "usage: Kiv_HttpCgiHelper avi|advhtml|zip|unzip ...\n");
    return 1;
}
