// The live wall's draw pass over 64 streaming tiles (layout 8, eight 352 x 288 cameras, each
// pass a new picture in every camera's block) with everything the tiles show besides video:
// both title bars of every tile, an alarm text on every tile, today's people counts of every
// camera (PeopleCount.db) and the 900 ms refresh run on every pass. Beside it, in the same run,
// the same pass with no bars, no alarm, no counts and no refresh. A pass is the run step of
// every tile (the draw thread's work) and the window thread's painting that follows it.
#include "bench/BenchInstance.h"
#include "bench/BenchReport.h"
#include "console/liveview/CLivePeopleCount.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CSqliteDb.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // With 64 tiles and 8 cameras, each camera's picture is drawn in 8 tiles.
    constexpr int kCams = 8, kW = 352, kH = 288;
    constexpr int kPasses = 150, kRepeats = 7;

    bool WriteFile(const QString &path, const QString &text)
    {
        QFile f(path);
        // True means the file opened and the write reported no error; an empty text counts as
        // written.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
    }

    // Writes one row per day, camera, counter and hour: 2 x 8 x 2 x 24 = 768 rows. Tomorrow is
    // filled as well, so a run that crosses midnight still finds counts for its current day.
    bool MakeCounts(const QString &path)
    {
        CSqliteDb db;
        if (!db.m_F_b_OpenForWrite(path.toStdString(),
                                   "CREATE TABLE IF NOT EXISTS PeopleCount (DeviceNumber INTEGER NOT NULL, CounterIndex "
                                   "INTEGER NOT NULL, Enable INTEGER NOT NULL DEFAULT 0, Date TEXT NOT NULL, TimeHour "
                                   "INTEGER NOT NULL, InCount INTEGER, OutCount INTEGER, MAC TEXT NOT NULL, PRIMARY KEY "
                                   "(MAC, CounterIndex, Date, TimeHour));"))
            return false;
        // One transaction around all rows saves a commit for each insert. The result of COMMIT
        // decides what the function returns.
        db.m_F_n_Exec("BEGIN");
        const QDate today = QDate::currentDate();
        for (const QDate &d : {today, today.addDays(1)})
            for (int cam = 0; cam < kCams; ++cam)
                for (int counter = 0; counter < 2; ++counter)
                    for (int hour = 0; hour < 24; ++hour)
                    {
                        CSqliteStmt st = db.m_F_o_Prepare("INSERT INTO PeopleCount VALUES (?, ?, 1, ?, ?, ?, ?, ?)");
                        st.m_S_Bind(1, cam);
                        st.m_S_Bind(2, counter);
                        st.m_S_BindText(3, QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day()).toStdU16String());
                        st.m_S_Bind(4, hour);
                        // Hour h gets 10 + h in and 5 + h out, so a full day of one counter adds
                        // up to 516 in and 396 out.
                        st.m_S_Bind(5, 10 + hour);
                        st.m_S_Bind(6, 5 + hour);
                        // The same MAC pattern is written to system.xml in Open and set again in
                        // Extras. It is what ties a camera to its rows, so all three must stay
                        // alike.
                        st.m_S_BindText(7, QString::asprintf("00:11:22:33:44:%02d", cam).toStdU16String());
                        st.m_F_n_Step();
                    }
        return db.m_F_n_Exec("COMMIT") == 0;
    }

    // Holds all that the tiles draw from. Members are destroyed in reverse order, so the blocks
    // and the window go before env, which made or served them.
    struct Wall
    {
        CEnvObj env;
        QWidget top;
        CWndDivManager_Live *mgr = nullptr;
        std::vector<std::unique_ptr<CShmEncVideo_QX>> rings;
        std::vector<std::unique_ptr<CShmDecVideo_QX>> blocks;
        uint64_t tm = 1000;

        // Writes the configuration files first, then creates the shared blocks, then the window
        // and its manager. It returns false at the first failure and leaves whatever exists by
        // then to the destructor.
        bool Open()
        {
            // File names are appended directly, so the folder has to end with a separator.
            const QString cfg = env.m_F_sz_GetConfigFolder();
            QString sys = QStringLiteral("<root><Title Overlap=\"1\" Name=\"1\" FPS=\"1\" Bitrate=\"1\"/><Device>");
            for (int d = 0; d < kCams; ++d)
                sys += QString::asprintf("<D%03d MAC=\"00:11:22:33:44:%02d\"><C000 Enable=\"1\" Name=\"Camera %d\"/></D%03d>",
                                         d, d, d, d);
            sys += QStringLiteral("</Device></root>");
            QString div = QStringLiteral("<root><Division><Div008>");
            // Cell c shows device c % 8, so tile 9 shows camera 1.
            for (int c = 0; c < 64; ++c)
                div += QString::asprintf("<Ch%03d Dev=\"%d\" DevCh=\"0\"/>", c, c % kCams);
            div += QStringLiteral("</Div008></Division></root>");
            if (!WriteFile(cfg + QStringLiteral("system.xml"), sys) || !WriteFile(cfg + QStringLiteral("division.xml"), div) ||
                !MakeCounts(cfg + QStringLiteral("PeopleCount.db")))
                return false;
            CShmSystem *shm = env.m_F_p_GetShmSystem(true);
            if (!shm)
                return false;
            const std::u16string all(64, u'1'), priv(13, u'1');
            // The sizes are in bytes, two per UTF-16 unit: 128 bytes here and 26 for the
            // privileges. No terminator is copied.
            std::memcpy(shm->m_F_p_GetData()->szPreview, all.data(), all.size() * 2);
            std::memcpy(shm->m_F_p_GetData()->szPrivilege, priv.data(), priv.size() * 2);
            env.m_F_p_GetShmDevChIndex(true);
            for (int d = 0; d < kCams; ++d)
            {
                rings.emplace_back(env.m_F_p_NewShmEncVideo(d, 0, 1, true));
                blocks.emplace_back(env.m_F_p_NewShmDecVideo(d, 0, 1, true));
                // The pointers are already owned by the vectors when they are checked, so an early
                // return leaks nothing.
                if (!rings.back() || !rings.back()->m_F_p_GetData() || !blocks.back() || !blocks.back()->m_F_p_GetWriteData())
                    return false;
                rings.back()->m_F_p_GetData()->nStatus = 2;
                // These two values are reached by byte offset, 308 and 312, not by member name. A
                // change to the block's layout would move them without any compile error.
                reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(rings.back()->m_F_p_GetData()) + 308)->store(25);
                reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(rings.back()->m_F_p_GetData()) + 312)->store(1024);
                if (!env.m_F_p_GetShmDevInfo(d, true))
                    return false;
            }
            top.resize(1920, 1080);
            top.show();
            mgr = new CWndDivManager_Live(&env);
            const CRect mon(0, 0, 1920, 1080);
            if (!mgr->m_F_b_Init({&top, &top, 1, 1, &mon, 0}))
                return false;
            // With the draw thread stopped, the run step happens only where Run calls it, so
            // passes can be counted and timed on one thread.
            mgr->m_S_StopDrawThread();
            mgr->m_S_PlaceMain(QRect(0, 0, 1920, 1080));
            mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
            mgr->m_S_SetQuad(-1, 8); // the stored 64 cells
            // Confirms that the layout was taken, as the loops in Extras and Run address 64 tiles.
            return mgr->m_F_p_MainLive()->m_F_n_GetQuad() == 8;
        }

        // The manager is deleted in the destructor body, while the window, the blocks and env
        // still exist.
        ~Wall() { delete mgr; }

        // A new picture in every block.
        void Feed()
        {
            // The stamp rises by one with every call, so each picture carries a new one.
            ++tm;
            for (auto &blk : blocks)
            {
                stDef_VideoDecInfo *p = blk->m_F_p_GetWriteData();
                // The header and both planes are written between the begin and end calls, and the
                // new stamp is handed over only at the end.
                blk->m_S_BeginPicture();
                p->bmih.biWidth = kW;
                p->bmih.biHeight = kH;
                // Planar 4:2:0 takes one and a half bytes per pixel: 352 x 288 x 3 / 2 = 152064.
                p->bmih.biSizeImage = kW * kH * 3 / 2;
                // The brightness runs from 20 to 219 and differs from one picture to the next;
                // stamp 1001 gives 21. The colour planes that follow stay at 128, which is neutral
                // grey.
                std::memset(p->m_F_p_Picture(), int(tm % 200) + 20, size_t(kW) * kH);
                std::memset(p->m_F_p_Picture() + size_t(kW) * kH, 128, size_t(kW) * kH / 2);
                blk->m_S_EndPicture(tm);
            }
        }

        // Everything besides video on or off.
        void Extras(bool on)
        {
            CWndDivCtrl_Live *ctrl = mgr->m_F_p_MainLive();
            for (int d = 0; d < kCams; ++d)
                env.m_F_p_GetShmDevInfo(d, false)->m_F_p_GetData()->chInfo[0].nDisplayCount[0] = on ? 1 : 0;
            // Camera 0 is set here and cameras 1 to 7 in the loop further down. Turning off writes
            // an empty MAC.
            env.m_F_p_GetSystemXML()->m_F_b_SetValue(QStringLiteral("/root/Device/D000"), QStringLiteral("MAC"),
                                                      on ? QStringLiteral("00:11:22:33:44:00") : QString());
            for (int c = 0; c < 64; ++c)
            {
                CWndDivView_Live *v = ctrl->m_F_p_GetLiveView(c);
                if (on)
                    v->m_S_CreateHeaders(true);
                else
                {
                    v->m_S_DeleteHeaders();
                    v->m_F_p_Display()->m_S_SetOsdString(QString(), false);
                }
            }
            // The cells again, so the tiles take the camera's MAC (or none).
            for (int d = 1; d < kCams; ++d)
                env.m_F_p_GetSystemXML()->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d", d), QStringLiteral("MAC"),
                                                          on ? QString::asprintf("00:11:22:33:44:%02d", d) : QString());
            // This must follow the last MAC change, since setting the layout again is what makes
            // the tiles take the new values.
            mgr->m_S_SetQuad(-1, 8);
        }

        // Seconds for kPasses passes.
        double Run(bool extras)
        {
            CWndDivCtrl_Live *ctrl = mgr->m_F_p_MainLive();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kPasses; ++i)
            {
                // The picture comes first, so that the run step has something new to draw. Both
                // kinds of run pay for it inside the measured time.
                Feed();
                ctrl->m_F_n_VideoRun();
                if (extras)
                    for (int c = 0; c < 64; ++c)
                    {
                        CWndDivView_Live *v = ctrl->m_F_p_GetLiveView(c);
                        v->m_S_UpdateTitle(true, true, true);
                        v->m_S_UpdateAlarmOsd();
                    }
                // Handles the paint events left by the run step, so painting is part of the pass
                // it belongs to.
                QApplication::processEvents();
            }
            return BenchReport::Seconds(t0);
        }
    };
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    BenchInstance::Instance inst("bench-livetitles", "qxblt", false);
    if (inst.dir.empty())
        return 2;
    QApplication app(argc, argv);
    // Declared after the application object, so its widgets are destroyed while that still exists.
    Wall wall;
    if (!wall.Open())
    {
        std::fprintf(stderr, "bench_livetitles: cannot set up the wall\n");
        return 1;
    }
    // Warm up both kinds; the counts reach the cache.
    wall.Extras(true);
    wall.Run(true);
    // The wait sits between two runs, so that counting work begun during the first is finished
    // before the second draws.
    CLivePeopleCount::s_F_o_Instance().m_F_b_WaitIdle(30000);
    wall.Run(true);
    const stDef_PeopleCounts counts = wall.mgr->m_F_p_MainLive()->m_F_p_GetLiveView(9)->m_F_st_Counts();
    std::printf("tile 9: counter 0 In %d Out %d, counter 1 In %d Out %d; top bar \"%s\"\n", counts.nIn[0],
                counts.nOut[0], counts.nIn[1], counts.nOut[1],
                qPrintable(wall.mgr->m_F_p_MainLive()->m_F_p_GetLiveView(9)->m_F_p_TopBar()->m_F_sl_Pieces().join('|')));
    wall.Extras(false);
    wall.Run(false);

    std::vector<double> ours, base;
    // The two kinds alternate, so a drift in machine speed falls on both. Extras runs outside the
    // measured time, and 0.3 seconds for 150 passes would be entered as 2 ms per pass.
    for (int r = 0; r < kRepeats; ++r)
    {
        wall.Extras(false);
        base.push_back(wall.Run(false) * 1e3 / kPasses);
        wall.Extras(true);
        ours.push_back(wall.Run(true) * 1e3 / kPasses);
    }
    BenchReport::Compare("livetitles_draw_pass_64_tiles",
                         "64 tiles with title bars, alarm text, counts and refresh", ours,
                         "the same 64 tiles with video only", base, "ms/pass");
    // The ratio of the medians is only printed; a missed goal still exits with 0.
    const double ratio = BenchReport::Of(ours).median / BenchReport::Of(base).median;
    std::printf("goal: at most 1.1 -> %s (%.3f)\n", ratio <= 1.1 ? "met" : "NOT met", ratio);
    return 0;
}
