#pragma once

#include "browser/remoteplayback/CLoadDataByFile.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nsPlayerOcx
{
    // Plays a backup copy without a recorder: a front of the player's own on 127.0.0.1 that
    // lets in only its own one-time credentials, answers the three requests the player window
    // makes at init (rights, configuration, system information) and hands every
    // remote-playback connection to the playback library's serving side over the copy.
    class CBackupServe_PB
    {
    public:
        CBackupServe_PB();
        ~CBackupServe_PB();
        CBackupServe_PB(const CBackupServe_PB &) = delete;
        CBackupServe_PB &operator=(const CBackupServe_PB &) = delete;

        // The record roots of a backup folder: the folder itself when it holds day folders,
        // else each of its sub-folders that does. Empty when none.
        static QStringList s_F_lst_Roots(const QString &vl_sFolder);
        // Listens on 127.0.0.1 (a free port); false when the folder holds no recordings or no
        // socket could be had.
        bool m_F_b_Start(const QString &vl_sFolder);
        void m_S_Stop();

        int m_F_n_Port() const { return vm_nPort; }
        QString m_F_s_User() const { return QString::fromStdString(vm_sUser); }
        QString m_F_s_Pass() const { return QString::fromStdString(vm_sPass); }
        // Channels with recordings in the copy.
        const std::vector<int> &m_F_v_Channels() const { return vm_vChannels; }
        // The start of the copy's first video file, ms since 1970 UTC; 0 when none.
        uint64_t m_F_n_FirstTime() const { return vm_nFirstTime; }
        // The longest range one index request of a copy may span, ms.
        static constexpr uint64_t vs_nMaxRange = 28800000;

    private:
        void m_S_Accept();
        void m_S_Serve(int vl_fd);
        bool m_F_b_Answer(int vl_fd, const std::string &vl_sPath);

        nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo vm_path;
        std::vector<int> vm_vChannels;
        uint64_t vm_nFirstTime = 0;
        std::string vm_sUser, vm_sPass, vm_sAuth;
        int vm_fdListen = -1;
        int vm_nPort = 0;
        std::atomic<bool> vm_bStop{false};
        std::thread vm_thAccept;
        std::mutex vm_mx;
        std::vector<std::thread> vm_vConns;
    };
}
