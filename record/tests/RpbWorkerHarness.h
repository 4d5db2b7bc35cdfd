#pragma once

// Stands in for the HTTP worker in front of the remote-playback server: accepts on
// 127.0.0.1, lets through only "GET /RemotePlayback" upgrades whose credentials belong to
// an enabled user holding the Playback right, answers 101 and hands the connection, with
// nothing more consumed (or, when asked, after eating bytes of the first package), to a
// server CRPBProc with the user's playback permission. Everything else is closed without
// an answer. Basic is taken unless Digest is required; then Basic gets one 401 challenge.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RpbWorkerHarness
{
public:
    struct User
    {
        std::string sName, sPass;
        bool bEnabled = true;
        std::string sPrivilege = "111"; // position 2: Playback
        QString sPermission;            // one '0'/'1' per channel
    };

    RpbWorkerHarness(const QStringList &vl_folders, std::vector<User> vl_users);
    ~RpbWorkerHarness();
    RpbWorkerHarness(const RpbWorkerHarness &) = delete;
    RpbWorkerHarness &operator=(const RpbWorkerHarness &) = delete;

    int Port() const { return m_nPort; }

    // Set before connections arrive.
    int m_nEatBytes = 0;
    bool m_bRequireDigest = false;
    int m_nKeepAliveMs = 5000;
    int m_nReceiveTimeOutMs = 10000;

    std::atomic<int> m_nHanded{0};
    std::atomic<int> m_nRefused{0};
    std::atomic<int> m_nEnded{0}; // server endpoints that stopped by themselves

private:
    void Accept();
    void Serve(int fd);
    const User *Check(const std::string &head, int round, bool &challenge) const;

    QStringList m_folders;
    std::vector<User> m_users;
    int m_fdListen = -1;
    int m_nPort = 0;
    std::string m_sNonce;
    std::atomic<bool> m_bStop{false};
    std::thread m_thAccept;
    std::mutex m_mx;
    std::vector<std::thread> m_conns;
};
