/*
 * Finds the recordings in a backup folder and serves them to the player over a loopback TCP
 * socket. Starting fills the path list, channels and credentials before the accept thread exists,
 * so the threads read them without a lock; the mutex guards the list of connection threads. Each
 * accepted connection gets its own thread, which checks the credentials and then either answers
 * one HTTP request or runs a playback session until that ends or the server stops.
 */
#include "browser/player/CBackupServe_PB.h"

#include "browser/remoteplayback/CRPBServer_OCX.h"

#include "base/net/CHttpAuth.h"
#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBUpgrade.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <chrono>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nsPlayerOcx
{
    namespace
    {
        // Accepts names such as 20240131 and 20240131UTC; the shape alone is checked, not the
        // calendar.
        const QRegularExpression kDay(QStringLiteral("^\\d{8}(UTC)?$"));
        const QRegularExpression kChannel(QStringLiteral("^CH(\\d{3})$"));
        // A video image file: stream prefix, channel, start time in ms.
        const QRegularExpression kImage(QStringLiteral("^S?VCH\\d{3}(\\d+)\\.img$"));

        // Returns two hex digits per byte asked for, so 4 gives 8 characters and 16 gives 32. Each
        // draw uses the low 8 bits of a fresh system random number.
        std::string RandomText(int vl_nBytes)
        {
            static const char kHex[] = "0123456789abcdef";
            std::string s;
            for (int i = 0; i < vl_nBytes; ++i)
            {
                const quint32 v = QRandomGenerator::system()->generate();
                s.push_back(kHex[v & 15]);
                s.push_back(kHex[(v >> 4) & 15]);
            }
            return s;
        }

        bool HasDays(const QString &vl_sFolder)
        {
            for (const QString &d : QDir(vl_sFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (kDay.match(d).hasMatch())
                    return true;
            return false;
        }
    }

    CBackupServe_PB::CBackupServe_PB() = default;

    CBackupServe_PB::~CBackupServe_PB()
    {
        // The threads must be joined before the members go: destroying a joinable std::thread ends
        // the process.
        m_S_Stop();
    }

    QStringList CBackupServe_PB::s_F_lst_Roots(const QString &vl_sFolder)
    {
        if (HasDays(vl_sFolder))
            return {QDir(vl_sFolder).absolutePath()};
        QStringList roots;
        const QDir dir(vl_sFolder);
        // Looks one level down only; sorting by name keeps the order of the roots the same from
        // run to run.
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (HasDays(dir.filePath(sub)))
                roots << QDir(dir.filePath(sub)).absolutePath();
        return roots;
    }

    bool CBackupServe_PB::m_F_b_Start(const QString &vl_sFolder)
    {
        // Joins the threads of an earlier run first, because they read the fields rewritten below.
        m_S_Stop();
        vm_path.lstFolders = s_F_lst_Roots(vl_sFolder);
        vm_path.sBackup = "backup";
        // The set drops the repeats of a channel found under several days or roots and yields the
        // numbers in ascending order.
        std::set<int> channels;
        vm_nFirstTime = 0;
        for (const QString &root : vm_path.lstFolders)
            for (const QString &day : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            {
                if (!kDay.match(day).hasMatch())
                    continue;
                const QString dayPath = root + QLatin1Char('/') + day;
                for (const QString &ch : QDir(dayPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                {
                    const auto m = kChannel.match(ch);
                    // CH063 passes and CH064 is skipped: m_F_b_Answer uses these numbers as
                    // indexes into a string of 64 characters.
                    if (!m.hasMatch() || m.captured(1).toInt() >= 64)
                        continue;
                    bool video = false;
                    for (const QString &f : QDir(dayPath + QLatin1Char('/') + ch).entryList(QDir::Files))
                        if (const auto im = kImage.match(f); im.hasMatch())
                        {
                            // The loop goes on after the first image, since the earliest start
                            // time needs every file name.
                            video = true;
                            // VCH0011700000000000.img gives 1700000000000. Digits too large for 64
                            // bits convert to 0, which the next test leaves out, though the
                            // channel still counts as having video.
                            const uint64_t t = im.captured(1).toULongLong();
                            if (t > 0 && (vm_nFirstTime == 0 || t < vm_nFirstTime))
                                vm_nFirstTime = t;
                        }
                    if (video)
                        channels.insert(m.captured(1).toInt());
                }
            }
        vm_vChannels.assign(channels.begin(), channels.end());
        if (vm_vChannels.empty())
            return false;
        vm_sUser = "backup-" + RandomText(4);
        vm_sPass = RandomText(16);
        // Built as a whole header line with its line end, because m_S_Serve looks for exactly this
        // text in the request head.
        vm_sAuth = "Authorization: " + CHttpAuth::s_F_s_Basic(vm_sUser, vm_sPass) + "\r\n";
        vm_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (vm_fdListen < 0)
            return false;
        // The zeroed structure leaves the port at 0, so the kernel picks a free one and
        // getsockname reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(vm_fdListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(vm_fdListen, 16) != 0 ||
            getsockname(vm_fdListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        {
            ::close(vm_fdListen);
            vm_fdListen = -1;
            return false;
        }
        vm_nPort = ntohs(a.sin_port);
        vm_bStop = false;
        // The thread starts last, when the channels, credentials, port and cleared stop flag are
        // all in place.
        vm_thAccept = std::thread([this] { m_S_Accept(); });
        return true;
    }

    // May be called before any start and repeatedly. The accept thread is joined first, so no
    // connection can be added while the list is emptied. Connection threads must never take vm_mx,
    // as it is held here while they are joined.
    void CBackupServe_PB::m_S_Stop()
    {
        vm_bStop = true;
        if (vm_fdListen >= 0)
            shutdown(vm_fdListen, SHUT_RDWR);
        if (vm_thAccept.joinable())
            vm_thAccept.join();
        {
            std::lock_guard lk(vm_mx);
            for (auto &t : vm_vConns)
                t.join();
            vm_vConns.clear();
        }
        // Closed only after the joins; closing earlier could let the descriptor number be reused
        // while the accept thread still polls it.
        if (vm_fdListen >= 0)
            ::close(vm_fdListen);
        vm_fdListen = -1;
    }

    void CBackupServe_PB::m_S_Accept()
    {
        while (!vm_bStop)
        {
            pollfd p{vm_fdListen, POLLIN, 0};
            // The 200 ms limit makes the loop look at the stop flag again even when nobody
            // connects.
            if (poll(&p, 1, 200) <= 0)
                continue;
            const int fd = accept4(vm_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lk(vm_mx);
            vm_vConns.emplace_back([this, fd] { m_S_Serve(fd); });
        }
    }

    // Matches the start of the path, so a query string may follow. Any other path gets a 404.
    bool CBackupServe_PB::m_F_b_Answer(int vl_fd, const std::string &vl_sPath)
    {
        std::string body;
        if (vl_sPath.rfind("/cgi-bin/logininfo.cgi", 0) == 0)
        {
            // The position is the channel number: channels 0 and 5 give "100001" followed by
            // zeros. CMainWnd_PB::m_F_b_PlaybackAllowed tests for this '1'.
            std::string playback(64, '0');
            for (int ch : vm_vChannels)
                playback[size_t(ch)] = '1';
            body = "<XML><root User_ID=\"" + vm_sUser + "\" User_Password=\"\" User_Privilege=\"0010000000000\" "
                   "Preview_Privilege=\"" + std::string(64, '0') + "\" Playback_Privilege=\"" + playback + "\"/></XML>";
        }
        else if (vl_sPath.rfind("/cgi-bin/SyncSetting.cgi", 0) == 0)
            body = "<root/>";
        else if (vl_sPath.rfind("/cgi-bin/param.cgi", 0) == 0)
            body = "<root><Local DeviceTitle=\"Backup\" QORV=\"0\"/></root>";
        else
            return RPBUpgrade::s_F_b_WriteAll(vl_fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 5000);
        return RPBUpgrade::s_F_b_WriteAll(vl_fd,
                                          "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                                          5000);
    }

    void CBackupServe_PB::m_S_Serve(int vl_fd)
    {
        std::string head;
        if (!RPBUpgrade::s_F_b_ReadHead(vl_fd, head, 5000))
        {
            ::close(vl_fd);
            return;
        }
        // Cuts the text between the first two spaces: "GET /x HTTP/1.1" gives "/x". With fewer
        // spaces the path stays empty and ends in the 404 answer.
        const size_t sp1 = head.find(' '), sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
        const std::string path = sp2 == std::string::npos ? std::string() : head.substr(sp1 + 1, sp2 - sp1 - 1);
        // Only the player's own credentials get anything.
        if (head.find(vm_sAuth) == std::string::npos)
        {
            RPBUpgrade::s_F_b_WriteAll(vl_fd,
                                       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"player\"\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n",
                                       5000);
            ::close(vl_fd);
            return;
        }
        if (path.rfind("/RemotePlayback", 0) != 0)
        {
            m_F_b_Answer(vl_fd, path);
            ::close(vl_fd);
            return;
        }
        if (!RPBUpgrade::s_F_b_WriteAll(vl_fd, RPBUpgrade::vs_szSwitching, 5000))
        {
            ::close(vl_fd);
            return;
        }
        // Declared before ep, so it is destroyed after the session object that holds its address.
        nsRemotePlayback::CRPBServer_OCX serve(&vm_path);
        CRPBProc ep(SOCKET(vl_fd), &serve);
        ep.m_S_Init(0);
        // Keeps this thread, and with it the two stack objects, alive while the session runs; a
        // stop is noticed within about 50 ms.
        while (!vm_bStop && !ep.m_F_b_IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ep.m_S_Uninit();
    }
}
