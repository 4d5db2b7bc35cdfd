/*
 * Sets up what the disk worker needs to run in a test: configuration, disks, clock and log. A test
 * writes the configuration, makes the worker, lays out day and channel folders, runs rounds or
 * checks by hand and then looks at the folders, the system block and the log lines. The worker's
 * time moves only when the test changes m_now, and Age dates files from that same clock.
 */
#pragma once

#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "platform/QxInstance.h"
#include "record/CRecordFile.h"
#include "services/recycle/CRecordRecycle.h"
#include "services/recycle/RecycleShmFields.h"
#include "services/recycle/tests/FakeDiskSpace.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A temporary instance with its system block, an environment of its own, two record paths
// on disks whose sizes the test sets, a clock the test moves, and the system-log service
// in this process so that the worker's lines can be read back.
class RecycleFixture : public ::testing::Test
{
protected:
    static constexpr uint64_t kDayMs = 86400000ull;
    // 2026-06-17 12:00:00 UTC, a Wednesday.
    static constexpr uint64_t kNoon = 1781697600000ull;

    void SetUp() override
    {
        QxInstance::Reset();
        ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
        m_info = m_sys.m_F_p_GetData();
        m_env = std::make_unique<CEnvObj>();
        m_config = m_env->m_F_sz_GetConfigFolder();
        // The service gets the same folder that LogLines reads, and is started before a worker is
        // made, so that the worker's first lines have a receiver.
        m_log = std::make_unique<CDatabaseServer_System>(CPreDef_QX::vs_sPipeNameSystem.toString(), m_config);
        m_log->m_F_n_Start();
        // No sizes yet: a disk query fails with ENOENT until the test calls Set for that path.
        m_space = std::make_shared<FakeDiskSpace>();
        m_now = kNoon;
        for (int i = 0; i < 2; ++i)
        {
            m_disk[i] = QString::fromStdString(m_disks.Path("disk" + std::to_string(i)));
            std::filesystem::create_directories(m_disk[i].toStdString());
        }
    }

    void TearDown() override
    {
        // The worker goes first: it holds a plain pointer to the environment and a clock that
        // reads this fixture.
        m_worker.reset();
        m_log.reset();
        m_env.reset();
        QxInstance::Reset();
    }

    // system.xml with both record paths and the given "/root/System" attributes.
    void WriteConfig(const std::map<std::string, std::string> &system, const std::string &extra = "",
                     int count = 2)
    {
        // Both paths are written whatever the count, so a count of 1 leaves Path1 in the file
        // beyond it.
        std::string xml = "<root><RecordPath Count=\"" + std::to_string(count) + "\"";
        for (int i = 0; i < 2; ++i)
            xml += " Path" + std::to_string(i) + "=\"" + m_disk[i].toStdString() + "\"";
        xml += "/><System";
        for (const auto &[k, v] : system)
            xml += " " + k + "=\"" + v + "\"";
        xml += "/>" + extra + "</root>";
        WriteFile(m_config.toStdString() + "system.xml", xml);
        // Drops the loaded document so the next read sees the new file. Call Make afterwards, as a
        // worker reads its settings when constructed.
        m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    }

    void Make()
    {
        m_worker.reset();
        stDef_RecycleHooks hooks;
        hooks.pSpace = m_space;
        // Read at each call, so moving m_now reaches a worker already made.
        hooks.fnNow = [this] { return m_now.load(); };
        hooks.bStartThreads = false;
        m_worker = std::make_unique<CRecordRecycle>(m_env.get(), hooks);
    }

    static void WriteFile(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static QString DayName(uint64_t t) { return CRecordFile::s_F_s_DayFolderName(t); }
    // From kNoon, DayAgo(17) names 2026-05-31. A negative count wraps in unsigned arithmetic and
    // still comes out right: DayAgo(-1) is tomorrow.
    QString DayAgo(int days) const { return DayName(m_now.load() - uint64_t(days) * kDayMs); }

    // A channel folder with a few record files and an index file.
    std::string MakeChannel(int disk, const QString &day, const std::string &ch, int files = 2)
    {
        const std::string dir = (m_disk[disk] + "/" + day).toStdString() + "/" + ch;
        std::filesystem::create_directories(dir);
        for (int i = 0; i < files; ++i)
            WriteFile(dir + "/V" + ch + std::to_string(1000 + i) + ".img", std::string(100, 'x'));
        WriteFile(dir + "/v_fileindex", "idx");
        // One hour back, past the worker's 60000 ms in-use window; freshly written files could
        // keep the channel from being moved.
        Age(dir, 3600000);
        return dir;
    }

    // Dates the files of a folder back by the given ms from the worker's clock.
    void Age(const std::string &dir, uint64_t ms)
    {
        using namespace std::chrono;
        // File times have their own clock, so the milliseconds since 1970 are converted first.
        // Undated files would carry real time, unrelated to m_now.
        const auto t = time_point_cast<std::filesystem::file_time_type::duration>(
            file_clock::from_sys(sys_time<milliseconds>(milliseconds(int64_t(m_now.load() - ms)))));
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            std::filesystem::last_write_time(it->path(), t, ec);
    }

    static bool Exists(const std::string &p)
    {
        // Looks at the entry itself, so a link whose target is gone still counts as present.
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
    }

    static std::vector<std::string> Names(const std::string &dir)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        // Directory order is unspecified; sorting lets a test compare with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string Del(int disk) const { return m_disk[disk].toStdString() + "/del"; }

    // The system-log texts written so far, oldest first, once at least `atLeast` are there.
    std::vector<QString> LogLines(size_t atLeast = 0)
    {
        // Filled anew on every pass, so no line is doubled. After 10 s the last reading is
        // returned even if it is short, and the caller's comparison has to show that.
        std::vector<QString> rows;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            rows.clear();
            CDatabaseRead_System reader({m_config});
            reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
            for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
                rows.push_back(reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text());
            if (rows.size() >= atLeast)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return rows;
    }

    // Lines that contain a text.
    std::vector<QString> LinesWith(const QString &part, size_t atLeast = 0)
    {
        std::vector<QString> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            out.clear();
            // Asks for no minimum, so the inner call reads once and only this loop waits.
            for (const QString &l : LogLines())
                if (l.contains(part))
                    out.push_back(l);
            if (out.size() >= atLeast)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return out;
    }

    QxTest::TempInstance m_inst;
    QxTest::TempDir m_disks;
    QxTest::TempDir m_outside;
    CShmSystem m_sys;
    CShmSystem::stDef_Info *m_info = nullptr;
    std::unique_ptr<CEnvObj> m_env;
    QString m_config;
    std::unique_ptr<CDatabaseServer_System> m_log;
    std::shared_ptr<FakeDiskSpace> m_space;
    std::atomic<uint64_t> m_now{0};
    QString m_disk[2];
    // Declared last so that it is destroyed first, before the environment, clock and disks it
    // uses.
    std::unique_ptr<CRecordRecycle> m_worker;
};
