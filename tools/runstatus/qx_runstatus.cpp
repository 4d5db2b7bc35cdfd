// qx_runstatus: what the terminal that runs the recorder (scripts/run.sh) shows of its
// instance:
//
//   qx_runstatus --records DIR [--every SEC] [--floor-mb MB] [--notes FILE] [--plain] [--once]
//   qx_runstatus --pids
//   qx_runstatus --clean
//
// On a terminal, one status block redrawn in place every second: per camera whether it is
// connected, whether it is recorded, its frames per second (from the frame times, so a busy
// machine's late looks do not change it) and its last record file; per
// program its pid and restarts; the bytes recorded. Outages and recoveries (a camera lost
// or back, recording stopped or going again, a program gone, back or restarted, a record
// folder that cannot be written, a disk at the recycle floor, where the oldest recordings make
// room and recording goes on, or below KeepSpace, where it stops) are dated lines above it,
// as are the lines appended to the notes file (run.sh's own news). Not on a terminal (or
// with --plain) the same dated lines, and the block as plain lines every --every seconds.
// Record folder problems also go to the system log, once per change (the recycle floor as a
// plain row, the others as errors).
//
// --pids prints "<pid> <program>" for every running program of the instance and ends: the
// programs of this instance only (its runtime folder and shared-memory prefix), never
// those of another instance started from the same folder. --clean removes the instance's
// shared-memory blocks when none of its programs runs any more (after a clean stop of the
// whole instance); it fails, removing nothing, while one still runs.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/RecordFrameHeader.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "platform/QxShm.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr int kLogSystemError = 17;
    constexpr int kLogSystemNote = 35;
    constexpr uint64_t kRateWindowMs = 3000; // frame time over which the rate is taken
    constexpr int kLostAfterMs = 5000;      // no new frame for this long: the camera is lost
    constexpr int kIdleRecordMs = 15000;    // no record file grew for this long: not recorded
    constexpr int kMaxCameras = 64;

    using Clock = std::chrono::steady_clock;

    struct Options
    {
        std::string records;
        std::string notes;
        int every = 60;
        uint64_t floorMB = 20480;
        bool once = false;
        bool plain = false;
        bool pids = false;
        bool clean = false;
    };

    std::string Stamp()
    {
        const std::time_t t = std::time(nullptr);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
        return buf;
    }

    std::string Age(int64_t ms)
    {
        char buf[32];
        if (ms < 120000)
            std::snprintf(buf, sizeof buf, "%llds ago", static_cast<long long>(ms / 1000));
        else
            std::snprintf(buf, sizeof buf, "%lldmin ago", static_cast<long long>(ms / 60000));
        return buf;
    }

    // The terminal: dated lines scroll above a block that is redrawn in place.
    class Screen
    {
    public:
        explicit Screen(bool vl_bLive) : m_live(vl_bLive) {}
        bool Live() const { return m_live; }

        void Line(const std::string &vl_sText)
        {
            Erase();
            std::printf("[%s] %s\n", Stamp().c_str(), vl_sText.c_str());
            Draw();
        }

        void Block(std::vector<std::string> vl_lines)
        {
            Erase();
            m_block = std::move(vl_lines);
            Draw();
        }

        void PrintPlain(const std::vector<std::string> &vl_lines)
        {
            const std::string stamp = Stamp();
            for (const std::string &l : vl_lines)
                std::printf("[%s] %s\n", stamp.c_str(), l.c_str());
            std::fflush(stdout);
        }

    private:
        void Erase()
        {
            if (!m_live || m_drawn == 0)
                return;
            std::printf("\x1b[%dA\r\x1b[J", m_drawn);
            m_drawn = 0;
        }
        void Draw()
        {
            if (m_live)
            {
                for (const std::string &l : m_block)
                    std::printf("%s\x1b[K\n", l.c_str());
                m_drawn = int(m_block.size());
            }
            std::fflush(stdout);
        }

        bool m_live;
        int m_drawn = 0;
        std::vector<std::string> m_block;
    };

    // One camera of the configuration: its main stream's ring and its record files.
    struct Camera
    {
        int dev = 0;
        std::string name;
        std::unique_ptr<CShmEncVideo_QX> ring;
        uint64_t lastNewest = 0;
        Clock::time_point lastFrameSeen{};
        bool everConnected = false;
        bool connected = false;
        // Steps between frames read one after the other, newest last: (frame time, step).
        std::deque<std::pair<uint64_t, uint64_t>> steps;
        uint64_t stepSum = 0;
        uint64_t prevTm = 0;    // time of the frame read last; 0 after a lost position
        int prevGop = -2;       // where that frame lay in the ring
        int prevFrame = -2;
        double fps = 0;
        std::string pair;       // newest record file
        uintmax_t pairSize = 0;
        Clock::time_point pairGrew{};
        bool everRecorded = false;
        bool saidNever = false;
        bool recording = false;
        int64_t pairAgeMs = -1; // since the newest record file was last written
    };

    struct Program
    {
        int slot = 0;
        std::string name;
        int pid = 0;      // 0 while not running
        int pending = 0;  // a new pid seen once
        int lastPid = 0;  // last pid seen
        int restarts = 0;
    };

    std::vector<Camera> ReadCameras()
    {
        std::vector<Camera> out;
        CXmlObj xml;
        if (!xml.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml")))
            return out;
        for (int dev = 0; dev < kMaxCameras; ++dev)
        {
            const QString path = QString::asprintf("/root/Device/D%03d", dev);
            if (xml.m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1) < 0)
                continue;
            if (xml.m_F_n_GetValueInt(path + QStringLiteral("/C000"), QStringLiteral("Enable"), 0) != 1)
                continue;
            Camera c;
            c.dev = dev;
            c.name = xml.m_F_s_GetValue(path, QStringLiteral("Name")).toStdString();
            out.push_back(std::move(c));
        }
        return out;
    }

    // The newest record file of a device: the day folders sort by date, the files by time.
    bool NewestPair(const std::string &vl_sRecords, int vl_nDev, fs::path &vl_path)
    {
        std::error_code ec;
        std::vector<fs::path> days;
        for (fs::directory_iterator it(vl_sRecords, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string n = it->path().filename().string();
            if (n.size() == 11 && n.compare(8, 3, "UTC") == 0)
                days.push_back(it->path());
        }
        std::sort(days.rbegin(), days.rend());
        char ch[16];
        std::snprintf(ch, sizeof ch, "CH%03d", vl_nDev);
        for (const fs::path &day : days)
        {
            fs::file_time_type best{};
            bool found = false;
            for (fs::directory_iterator it(day / ch, ec), end; !ec && it != end; it.increment(ec))
            {
                if (it->path().extension() != ".img")
                    continue;
                std::error_code fe;
                const auto t = fs::last_write_time(it->path(), fe);
                if (!fe && (!found || t > best))
                {
                    best = t;
                    vl_path = it->path();
                    found = true;
                }
            }
            if (found)
                return true;
            ec.clear();
        }
        return false;
    }

    // Empty when the folder takes a new file; else what is wrong.
    std::string WriteProblem(const std::string &dir)
    {
        const std::string probe = dir + "/.qx_write_probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return std::string("the record folder ") + dir + " cannot be written (" + std::strerror(errno) + ")";
        close(fd);
        unlink(probe.c_str());
        return {};
    }

    // KeepSpace of system.xml in MB, read as the recording service reads it: below it the
    // recording stops.
    uint64_t KeepSpaceMB()
    {
        CXmlObj xml;
        long keep = 10;
        if (xml.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml")))
            keep = long(xml.m_F_n_GetValueInt(QStringLiteral("/root/System"), QStringLiteral("KeepSpace"), 10));
        if (keep < 0 || keep > 4194303)
            keep = 10;
        return uint64_t(keep) * 1024;
    }

    enum class Space
    {
        Ok,
        Floor,   // the recycle service makes room; recording goes on
        Problem, // nothing is recorded
    };

    // The free figure is kept apart, so that only a change of state is news.
    Space SpaceState(const std::string &dir, uint64_t floorMB, uint64_t keepMB, uint64_t *freeMB, std::string *text)
    {
        struct statvfs st;
        if (statvfs(dir.c_str(), &st) != 0)
        {
            *text = std::string("the record folder ") + dir + " cannot be read (" + std::strerror(errno) + ")";
            return Space::Problem;
        }
        *freeMB = (uint64_t(st.f_bavail) * st.f_frsize) >> 20;
        if (*freeMB < keepMB)
        {
            *text = "the record disk of " + dir + " is full: it has less than KeepSpace (" + std::to_string(keepMB) +
                    " MB) free, so nothing more is recorded until space is freed";
            return Space::Problem;
        }
        if (*freeMB <= floorMB)
        {
            *text = "the record disk of " + dir + " is at the recycle floor of " + std::to_string(floorMB) +
                    " MB: the recycle service removes the oldest recordings to keep it free, and recording goes on";
            return Space::Floor;
        }
        text->clear();
        return Space::Ok;
    }

    class Status
    {
    public:
        Status(const Options &vl_opt, Screen &vl_screen) : m_opt(vl_opt), m_screen(vl_screen)
        {
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
                if (!g_sProgramExe[slot].isEmpty())
                    m_programs.push_back({slot, QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString()});
            m_cameras = ReadCameras();
            if (!m_opt.notes.empty())
            {
                std::error_code ec;
                m_notesAt = fs::file_size(m_opt.notes, ec);
                if (ec)
                    m_notesAt = 0;
            }
        }

        void Sample()
        {
            const auto now = Clock::now();
            m_S_Notes();
            m_S_Programs();
            for (Camera &c : m_cameras)
                m_S_Camera(c, now);
            m_S_Disk();
            m_S_RecordLosses();
        }

        std::vector<std::string> Block() const
        {
            std::vector<std::string> out;
            char buf[512];
            for (const Camera &c : m_cameras)
            {
                std::string pair = c.pair.empty() ? std::string("none yet") : c.pair;
                if (c.pairAgeMs >= 0)
                    pair += " (written " + Age(c.pairAgeMs) + ")";
                std::snprintf(buf, sizeof buf, "camera D%03d %-12s %-13s %-13s %5.1f fps  last file %s", c.dev,
                              c.name.c_str(), c.connected ? "connected" : "NOT CONNECTED",
                              c.recording ? "recording" : "NOT RECORDING", c.fps, pair.c_str());
                out.push_back(buf);
            }
            if (m_cameras.empty())
                out.push_back("no camera enabled in system.xml");
            std::string line = "programs:";
            int shown = 0;
            for (const Program &p : m_programs)
            {
                if (p.lastPid == 0)
                    continue;
                std::string item = " " + p.name.substr(p.name.rfind('_') + 1);
                if (p.pid == 0)
                    item += " DOWN";
                if (p.restarts)
                    item += " (" + std::to_string(p.restarts) + " restart" + (p.restarts > 1 ? "s" : "") + ")";
                if (shown && line.size() + item.size() > 110)
                {
                    out.push_back(line);
                    line = "         ";
                }
                line += item;
                ++shown;
            }
            if (!shown)
                line += " none running";
            out.push_back(line);
            std::snprintf(buf, sizeof buf, "recorded %.1f MB in %u files under %s, %llu MB free",
                          double(m_bytes) / 1048576.0, m_files, m_opt.records.c_str(),
                          static_cast<unsigned long long>(m_freeMB));
            out.push_back(buf);
            return out;
        }

        void Count()
        {
            m_bytes = 0;
            m_files = 0;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(m_opt.records, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec))
            {
                std::error_code fe;
                if (!it->is_regular_file(fe))
                    continue;
                m_bytes += it->file_size(fe);
                m_files += it->path().extension() == ".img";
            }
        }

    private:
        void m_S_Notes()
        {
            if (m_opt.notes.empty())
                return;
            std::ifstream in(m_opt.notes);
            if (!in)
                return;
            in.seekg(std::streamoff(m_notesAt));
            std::string line;
            while (std::getline(in, line))
            {
                if (in.eof())
                    break; // a line still being written
                m_notesAt += line.size() + 1;
                m_screen.Line(line);
            }
        }

        void m_S_Programs()
        {
            for (Program &p : m_programs)
            {
                QList<DWORD> ids;
                CSFunc::s_S_FindProc(g_sProgramExe[p.slot].toString(), ids, 0);
                int pid = ids.isEmpty() ? 0 : int(ids.front());
                // A new process counts once it is seen on two looks in a row: one that ends
                // at once (a proxy whose port is taken, a second copy) makes no news.
                if (pid != 0 && pid != p.pid && !m_firstLook)
                {
                    const bool settled = pid == p.pending;
                    p.pending = pid;
                    if (!settled)
                        pid = p.pid;
                }
                if (pid == p.pid)
                    continue;
                if (pid == 0)
                    m_screen.Line(p.name + " (pid " + std::to_string(p.pid) + ") is not running");
                else if (p.lastPid != 0)
                {
                    ++p.restarts;
                    m_screen.Line(p.name + " runs again as pid " + std::to_string(pid) + " (restart " +
                                  std::to_string(p.restarts) + ")");
                }
                p.pid = pid;
                if (pid)
                    p.lastPid = pid;
            }
            m_firstLook = false;
        }

        void m_S_Camera(Camera &c, Clock::time_point now)
        {
            char dev[16];
            std::snprintf(dev, sizeof dev, "D%03d", c.dev);
            const std::string who = "camera " + std::string(dev) + " (" + c.name + ")";
            if (!c.ring || !c.ring->m_F_n_IsOpen())
                c.ring = std::make_unique<CShmEncVideo_QX>(c.dev, 0, 0, false);
            const auto *head = c.ring->m_F_n_IsOpen() ? c.ring->m_F_p_GetData() : nullptr;
            const uint64_t newest = head ? head->nNewestTm.Load() : 0;
            if (newest != 0 && newest != c.lastNewest)
            {
                c.lastNewest = newest;
                c.lastFrameSeen = now;
            }
            // Frames since the last look, read through a cursor of our own.
            if (head)
            {
                CShmEncVideo::stDef_FrameInfo f;
                for (int i = 0; i < 100000; ++i)
                {
                    const int r = c.ring->m_F_n_GetFrameNext(f, false);
                    if (r != 1)
                    {
                        if (r == 2)
                        {
                            c.prevTm = 0;
                            c.prevGop = -2;
                        }
                        break;
                    }
                    uint64_t tm = 0;
                    if (f.pFrame)
                        std::memcpy(&tm, reinterpret_cast<const char *>(f.pFrame) +
                                             offsetof(nsRecord::stDef_FrameHeader, nTm), sizeof tm);
                    // Only the step from the frame just before counts: a reader that falls
                    // behind skips GOPs, and the frames between are not its to count.
                    const bool next = (f.nGopIdx == c.prevGop && f.nFrameIdx == c.prevFrame + 1) ||
                                      (f.nFrameIdx == 0 && f.nGopIdx == (c.prevGop + 1) % CShmEncVideo_QX::vs_nMainGopCount);
                    c.prevGop = f.nGopIdx;
                    c.prevFrame = f.nFrameIdx;
                    if (!next)
                    {
                        if (tm)
                            c.prevTm = tm;
                        continue;
                    }
                    if (c.prevTm && tm > c.prevTm && tm - c.prevTm <= uint64_t(kLostAfterMs))
                    {
                        c.steps.emplace_back(tm, tm - c.prevTm);
                        c.stepSum += tm - c.prevTm;
                    }
                    else if (tm && c.prevTm)
                    {
                        c.steps.clear();
                        c.stepSum = 0;
                    }
                    if (tm)
                        c.prevTm = tm;
                }
            }
            // The steps of the last few seconds of frame time give the rate; a long step (the
            // camera away) or a lost position starts afresh.
            if (!c.steps.empty())
            {
                const uint64_t newestTm = c.steps.back().first;
                while (!c.steps.empty() && c.steps.front().first + kRateWindowMs < newestTm)
                {
                    c.stepSum -= c.steps.front().second;
                    c.steps.pop_front();
                }
            }
            if (c.stepSum >= 1000)
                c.fps = double(c.steps.size()) * 1000.0 / double(c.stepSum);
            const bool connected = newest != 0 && head && head->nStatus.Load() == 2 &&
                                   now - c.lastFrameSeen < std::chrono::milliseconds(kLostAfterMs);
            if (connected != c.connected)
            {
                if (connected)
                    m_screen.Line(who + (c.everConnected ? " is connected again" : " is connected"));
                else if (c.everConnected && newest != 0 && head && head->nStatus.Load() != 2)
                    m_screen.Line(who + " is lost: its stream was stopped");
                else if (c.everConnected)
                    m_screen.Line(who + " is lost: no frame for " + std::to_string(kLostAfterMs / 1000) + " s");
                c.connected = connected;
                c.everConnected |= connected;
                if (!connected)
                {
                    c.fps = 0;
                    c.steps.clear();
                    c.stepSum = 0;
                    c.prevTm = 0;
                }
            }

            fs::path pair;
            if (NewestPair(m_opt.records, c.dev, pair))
            {
                std::error_code ec;
                const uintmax_t size = fs::file_size(pair, ec);
                const std::string name = pair.parent_path().parent_path().filename().string() + "/" +
                                         pair.filename().string();
                if (!ec && (name != c.pair || size != c.pairSize))
                {
                    c.pair = name;
                    c.pairSize = size;
                    c.pairGrew = now;
                }
                c.pairAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.pairGrew).count();
            }
            const bool recording = !c.pair.empty() && now - c.pairGrew < std::chrono::milliseconds(kIdleRecordMs);
            if (recording != c.recording)
            {
                if (recording)
                    m_screen.Line(who + (c.everRecorded ? " is recorded again" : " is recorded") + " (" + c.pair + ")");
                else
                    m_screen.Line(who + " is NOT recorded: no record file written for " +
                                  std::to_string(kIdleRecordMs / 1000) + " s");
                c.recording = recording;
                c.everRecorded |= recording;
            }
            // Never recorded although the camera sends: said once.
            if (!c.everRecorded && !c.saidNever && c.everConnected &&
                now - m_start > std::chrono::milliseconds(2 * kIdleRecordMs))
            {
                c.saidNever = true;
                m_screen.Line(who + " sends video but nothing of it has been recorded in " +
                              std::to_string(2 * kIdleRecordMs / 1000) + " s");
            }
        }

        void m_S_Disk()
        {
            std::string problem = WriteProblem(m_opt.records);
            Space state = Space::Problem;
            if (problem.empty())
                state = SpaceState(m_opt.records, m_opt.floorMB, m_keepMB, &m_freeMB, &problem);
            if (problem == m_diskProblem)
                return;
            const Space was = m_diskState;
            m_diskProblem = problem;
            m_diskState = state;
            const QString dir = QString::fromStdString(m_opt.records);
            QString text;
            if (state == Space::Ok)
                text = was == Space::Floor ? QStringLiteral("Record path %1 is above the recycle floor again").arg(dir)
                                           : QStringLiteral("Record path %1 usable again").arg(dir);
            else if (state == Space::Floor)
                text = QString::fromStdString("Record path " + problem);
            else
                text = QString::fromStdString("Record path problem: " + problem);
            std::string line = text.toStdString();
            if (!problem.empty() && m_freeMB)
                line += " (" + std::to_string(m_freeMB) + " MB free)";
            m_screen.Line(line);
            stDef_DatabaseIdx_System idx;
            idx.u64Time = CSFunc::s_F_n_GetCurTm();
            idx.nLogType = state == Space::Problem ? kLogSystemError : kLogSystemNote;
            idx.nParam1 = -1;
            idx.nParam2 = 1;
            m_log.m_F_n_AddRecord(idx, text);
        }

        // Video the recording service lost because it fell behind a camera, from its
        // system-log rows ("Camera D000 main stream: 80 frames of 3.2 s lost: the recorder
        // fell behind the camera"): a dated line each, from the rows written since the start.
        void m_S_RecordLosses()
        {
            static const QString kLost = QStringLiteral(" lost: the recorder fell behind the camera");
            CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/")});
            reader.m_S_Search(m_lossFrom, UINT64_MAX, kLogSystemError, -1, 1000, true);
            for (CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
            {
                const CDatabaseRead_System::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
                if (!rec)
                    continue;
                m_lossFrom = std::max(m_lossFrom, rec->u64Time + 1);
                const QString text = rec->m_F_s_Text();
                const qsizetype at = text.indexOf(QStringLiteral("Camera D"));
                if (at < 0 || !text.endsWith(kLost))
                    continue;
                unsigned dev = 0, frames = 0;
                char stream[8] = {};
                double sec = 0;
                if (std::sscanf(text.mid(at).toUtf8().constData(), "Camera D%u %7s stream: %u frames of %lf s", &dev,
                                stream, &frames, &sec) != 4)
                    continue;
                char line[96];
                std::snprintf(line, sizeof line, "recording of camera D%03u%s lost %.1f s", dev,
                              std::strcmp(stream, "sub") == 0 ? " (sub stream)" : "", sec);
                m_screen.Line(line);
            }
        }

        const Options &m_opt;
        Screen &m_screen;
        uint64_t m_lossFrom = CSFunc::s_F_n_GetCurTm();
        std::vector<Program> m_programs;
        std::vector<Camera> m_cameras;
        const Clock::time_point m_start = Clock::now();
        uintmax_t m_notesAt = 0;
        bool m_firstLook = true;
        std::string m_diskProblem;
        Space m_diskState = Space::Ok;
        const uint64_t m_keepMB = KeepSpaceMB();
        uint64_t m_freeMB = 0;
        uint64_t m_bytes = 0;
        unsigned m_files = 0;
        CDatabaseClient_System m_log{CPreDef_QX::vs_sPipeNameSystem.toString()};
    };

    bool ParseArgs(int argc, char **argv, Options &opt)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            auto value = [&](const char *what) -> const char * {
                if (i + 1 >= argc)
                {
                    std::fprintf(stderr, "qx_runstatus: %s needs a value\n", what);
                    return nullptr;
                }
                return argv[++i];
            };
            if (a == "--records" || a == "--notes")
            {
                const char *v = value(a.c_str());
                if (!v)
                    return false;
                (a == "--records" ? opt.records : opt.notes) = v;
            }
            else if (a == "--every" || a == "--floor-mb")
            {
                const char *v = value(a.c_str());
                if (!v)
                    return false;
                char *end = nullptr;
                const unsigned long long n = std::strtoull(v, &end, 10);
                if (!end || *end != 0 || n == 0 || n > 1000000000ULL)
                {
                    std::fprintf(stderr, "qx_runstatus: %s takes a positive number\n", a.c_str());
                    return false;
                }
                if (a == "--every")
                    opt.every = int(std::min<unsigned long long>(n, 3600));
                else
                    opt.floorMB = n;
            }
            else if (a == "--once")
                opt.once = true;
            else if (a == "--plain")
                opt.plain = true;
            else if (a == "--pids")
                opt.pids = true;
            else if (a == "--clean")
                opt.clean = true;
            else
            {
                std::fprintf(stderr, "qx_runstatus: unknown argument %s\n", a.c_str());
                return false;
            }
        }
        if (opt.records.empty() && !opt.pids && !opt.clean)
        {
            std::fprintf(stderr, "usage: qx_runstatus --records DIR [--every SEC] [--floor-mb MB] [--notes FILE] "
                                 "[--plain] [--once]\n       qx_runstatus --pids\n       qx_runstatus --clean\n");
            return false;
        }
        return true;
    }

    // Every running program of the instance: pid and name.
    std::vector<std::pair<int, std::string>> Running()
    {
        std::vector<std::pair<int, std::string>> out;
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        {
            if (g_sProgramExe[slot].isEmpty())
                continue;
            const QString exe = g_sProgramExe[slot].toString();
            for (int pid : QxProcess::Find(exe, 0))
                out.push_back({pid, QxProcess::ProgramName(exe).toStdString()});
        }
        return out;
    }

    int PrintPids()
    {
        for (const auto &[pid, name] : Running())
            std::printf("%d %s\n", pid, name.c_str());
        return 0;
    }

    int Clean()
    {
        const auto running = Running();
        if (!running.empty())
        {
            std::fprintf(stderr, "qx_runstatus: %zu programs of the instance still run; its shared memory stays\n",
                         running.size());
            return 1;
        }
        QxShm::RemoveUnused();
        return 0;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options opt;
    if (!ParseArgs(argc, argv, opt))
        return 2;
    if (opt.pids)
        return PrintPids();
    if (opt.clean)
        return Clean();
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    Screen screen(!opt.plain && !opt.once && isatty(STDOUT_FILENO));
    Status status(opt, screen);
    auto lastPlain = Clock::now() - std::chrono::hours(1);
    auto lastCount = lastPlain;
    for (;;)
    {
        status.Sample();
        const auto now = Clock::now();
        // Walking the record folders costs more than a look at the rings: every 5 s.
        if (now - lastCount >= std::chrono::seconds(5) || opt.once)
        {
            status.Count();
            lastCount = now;
        }
        if (screen.Live())
            screen.Block(status.Block());
        else if (opt.once || now - lastPlain >= std::chrono::seconds(opt.every))
        {
            screen.PrintPlain(status.Block());
            lastPlain = now;
        }
        if (opt.once)
            return 0;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
