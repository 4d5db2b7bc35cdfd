#pragma once

// Stands in front of the playback library's serving side as the HTTP worker stands in front
// of the recorder's: accepts on 127.0.0.1, lets through only a "GET /RemotePlayback" upgrade
// with the expected Basic credentials, answers 101 and hands the connection to a serving
// CRPBProc over CRPBServer_OCX. In raw mode it answers nothing and keeps every message the
// client sent, keep-alives included, in arrival order.

#include "browser/remoteplayback/CRPBServer_OCX.h"

#include "record/rpb/CRPBAssembler.h"
#include "record/rpb/CRPBProc.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LocalServeTests
{
class LocalServeHarness
{
public:
    struct Message
    {
        int nType;
        std::string sData;
    };

    LocalServeHarness(const nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo &vl_path, bool vl_bRaw = false);
    ~LocalServeHarness();
    LocalServeHarness(const LocalServeHarness &) = delete;
    LocalServeHarness &operator=(const LocalServeHarness &) = delete;

    int Port() const { return m_nPort; }
    // Ends every connection being served (the server dies for its clients).
    void DropAll();
    std::vector<Message> Messages();
    // The video GOP numbers that served clients asked for, in arrival order.
    std::vector<uint32_t> VideoGopRequests();
    void ClearRequests();

    std::atomic<int> m_nHanded{0};
    std::atomic<int> m_nRefused{0};

private:
    void Accept();
    void Serve(int fd);
    void ServeRaw(int fd);

    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo m_path;
    bool m_bRaw;
    int m_fdListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDropGen{0};
    std::thread m_thAccept;
    std::mutex m_mx;
    std::vector<std::thread> m_conns;
    std::mutex m_mxMsg;
    std::vector<Message> m_msgs;
    std::vector<uint32_t> m_gopReqs;
};
}
