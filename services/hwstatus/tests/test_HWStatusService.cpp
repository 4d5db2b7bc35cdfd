#include "FakeMachine.h"

#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
    bool Await(const std::function<bool()> &cond, int timeoutMs = 30000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    using QxTest::ReadFile;

    // A disk record as another program reads it from the shared-memory object.
    struct Record
    {
        uint32_t number = 0;
        int present = -1;
        int healthy = -1;
        uint64_t total = 0;
        uint64_t used = 0;
        int64_t temperature = 0;
    };

    // The 26 disk records and the three figures, read with python3's struct module.
    struct Snapshot
    {
        Record disk[26];
        uint64_t memory = 0, cpu = 0, temp = 0;
        bool ok = false;
    };

    Snapshot ReadWithPython()
    {
        const std::string shm = "/dev/shm" + QxInstance::ShmName("New_QX_System");
        const std::string cmd = "python3 -c '\n"
                                "import struct,sys\n"
                                "b=open(sys.argv[1],\"rb\").read()\n"
                                "print(*struct.unpack_from(\"<QQQ\",b,18848))\n"
                                "for d in range(26):\n"
                                "  print(*struct.unpack_from(\"<IBBxxQQq\",b,18880+32*d))\n"
                                "' " + shm;
        Snapshot s;
        FILE *p = ::popen(cmd.c_str(), "r");
        if (!p)
            return s;
        char line[256];
        int n = 0;
        while (std::fgets(line, sizeof line, p))
        {
            if (n == 0)
            {
                unsigned long long m, c, t;
                if (std::sscanf(line, "%llu %llu %llu", &m, &c, &t) == 3)
                    s.memory = m, s.cpu = c, s.temp = t;
            }
            else if (n <= 26)
            {
                Record &r = s.disk[n - 1];
                unsigned long long total, used;
                long long temp;
                if (std::sscanf(line, "%u %d %d %llu %llu %lld", &r.number, &r.present, &r.healthy, &total, &used, &temp) == 6)
                    r.total = total, r.used = used, r.temperature = temp;
            }
            ++n;
        }
        s.ok = ::pclose(p) == 0 && n == 27;
        return s;
    }

    uint64_t VolumeTotalMB(const std::string &path)
    {
        struct statvfs st{};
        ::statvfs(path.c_str(), &st);
        return (uint64_t(st.f_blocks) * st.f_frsize) >> 20;
    }

    class HWStatusService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
            m_info = m_sys.m_F_p_GetData();
            m_base = reinterpret_cast<unsigned char *>(m_info);
            std::filesystem::create_directories(QxInstance::ConfigDir());
        }
        void TearDown() override
        {
            m_service.Stop(0);
            m_log.Stop(0);
            QxInstance::Reset();
        }

        void WriteSystemXml(const std::string &diskInfo)
        {
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<?xml version=\"1.0\"?><root>" << diskInfo << "</root>";
        }

        int Start(QxTest::OutsideProgram &p, const std::vector<std::string> &moreEnv = {})
        {
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1", "QX_HW_SYSFS=" + m_machine.Sysfs(), "QX_HW_MOUNTINFO=" + m_machine.MountInfo(),
                       "QX_HW_SMARTCTL=" + m_machine.Smartctl(), "QX_HW_CLOCK_FILE=" + m_machine.Root() + "/clock"};
            opt.env.insert(opt.env.end(), moreEnv.begin(), moreEnv.end());
            opt.stderrFile = m_machine.Root() + "/service.err";
            return p.Start(QxTest::BesideTest("Kiv_HWStatusService"), {}, opt);
        }
        bool AwaitOpen(pid_t pid)
        {
            const stDef_HeartBeat &hb = m_info->hb[QX_AP_HWSTATUS];
            return Await([&] { return hb.hWnd.Load() != 0 && hb.dwProcessId.Load() == DWORD(pid); });
        }
        template <class T>
        void Put(size_t off, T v)
        {
            std::atomic_ref<T>(*reinterpret_cast<T *>(m_base + off)).store(v);
        }
        template <class T>
        T Get(size_t off)
        {
            return std::atomic_ref<T>(*reinterpret_cast<T *>(m_base + off)).load();
        }

        QxTest::TempInstance m_inst;
        FakeMachine m_machine;
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        unsigned char *m_base = nullptr;
        QxTest::OutsideProgram m_service;
        QxTest::OutsideProgram m_log;
    };

    const char *kTwoDisks =
        "<DiskInfo Count=\"2\">"
        "<Disk000 PhysicalDrive=\"0\" Count=\"2\"><Id000 Id=\"5\" Less=\"0\" More=\"1\" CompareVal=\"100\"/>"
        "<Id001 Id=\"9\" Less=\"1\" More=\"0\" CompareVal=\"100\"/></Disk000>"
        "<Disk001 PhysicalDrive=\"1\" Count=\"1\"><Id000 Id=\"5\" Less=\"1\" More=\"0\" CompareVal=\"101\"/></Disk001>"
        "</DiskInfo>";
}

// Two configured disks give full records at 18880 + 32 d; a drop clears only present; a
// configuration stamp change rebuilds the watch with the saved limits and runs a pass.
TEST_F(HWStatusService, DiskRecordsFollowTheDisks)
{
    m_machine.Disk("sda", "1000", "8:0");
    m_machine.Disk("sdb", "2000", "8:16");
    m_machine.Partition("sdb", "sdb1", "8:17");
    m_machine.Partition("sdb", "sdb2", "8:18");
    const std::string vol0 = m_machine.Mount("8:0", "a");
    m_machine.Mount("8:17", "b1");
    m_machine.Mount("8:18", "b2");
    // Disk 0: attribute 5 at 100 and 9 at 100, both within their limits; 36 °C.
    m_machine.Answer("sda", FakeMachine::AtaAnswer({{5, 100}, {9, 100}}, 36));
    // Disk 1: a Less limit of 101 above the value 100, and no temperature.
    m_machine.Answer("sdb", FakeMachine::AtaAnswer({{5, 100}}));
    WriteSystemXml(kTwoDisks);

    ASSERT_GT(Start(m_service), -1);
    ASSERT_TRUE(AwaitOpen(m_service.Pid()));
    EXPECT_EQ(m_info->hb[QX_AP_HWSTATUS].dwTimeOut.Load(), 30000u);

    Snapshot s;
    ASSERT_TRUE(Await([&] {
        s = ReadWithPython();
        return s.ok && s.disk[0].present == 1 && s.disk[1].present == 1 && s.disk[0].total > 0;
    })) << ReadFile(m_machine.Root() + "/service.err");
    const uint64_t fsTotal = VolumeTotalMB(vol0);
    EXPECT_EQ(s.disk[0].number, 0u);
    EXPECT_EQ(s.disk[0].healthy, 1);
    EXPECT_EQ(s.disk[0].total, fsTotal);
    EXPECT_LE(s.disk[0].used, s.disk[0].total);
    EXPECT_EQ(s.disk[0].temperature, 36);
    EXPECT_EQ(s.disk[1].number, 1u);
    EXPECT_EQ(s.disk[1].healthy, 0);
    EXPECT_EQ(s.disk[1].total, 2 * fsTotal); // two volumes
    EXPECT_EQ(s.disk[1].temperature, -1000);
    for (uint32_t d = 2; d < 26; ++d)
    {
        EXPECT_EQ(s.disk[d].number, d);
        EXPECT_EQ(s.disk[d].present, 0);
    }

    // sdb goes away: only its present flag drops.
    m_machine.RemoveDisk("sdb");
    ASSERT_TRUE(Await([&] {
        s = ReadWithPython();
        return s.ok && s.disk[1].present == 0;
    }));
    EXPECT_EQ(s.disk[1].total, 2 * fsTotal);
    EXPECT_EQ(s.disk[1].temperature, -1000);
    EXPECT_EQ(s.disk[1].healthy, 0);
    EXPECT_EQ(s.disk[0].present, 1);

    // New answers and limits take effect with the stamp. Attribute 9 at 99 breaks the old
    // Less limit of 100 but not the new one of 99: a healthy disk at 41 °C shows that the
    // watch was rebuilt with the saved limits and ran a pass with the new answer (a pass of
    // the old watch would show it unhealthy).
    m_machine.Answer("sda", FakeMachine::AtaAnswer({{5, 100}, {9, 99}}, 41));
    std::string newLimits = kTwoDisks;
    const std::string oldLimit = "Id=\"9\" Less=\"1\" More=\"0\" CompareVal=\"100\"";
    ASSERT_NE(newLimits.find(oldLimit), std::string::npos);
    newLimits.replace(newLimits.find(oldLimit), oldLimit.size(), "Id=\"9\" Less=\"1\" More=\"0\" CompareVal=\"99\"");
    WriteSystemXml(newLimits);
    const int calls = m_machine.Calls("sda");
    Put<uint64_t>(15344, 12345);
    ASSERT_TRUE(Await([&] {
        s = ReadWithPython();
        return s.ok && s.disk[0].temperature == 41 && s.disk[0].healthy == 1;
    })) << "temperature " << s.disk[0].temperature << ", healthy " << s.disk[0].healthy;
    EXPECT_GT(m_machine.Calls("sda"), calls);
    EXPECT_EQ(m_service.Pid(), pid_t(m_info->hb[QX_AP_HWSTATUS].dwProcessId.Load()));
}

// Bad input from the machine: a smartctl that answers garbage or hangs, a configuration
// with negative and huge values. The records stay defined, the heartbeat goes on, and the
// shutdown byte still ends the program at once.
TEST_F(HWStatusService, BadAnswersAndValuesKeepFiguresDefined)
{
    m_machine.Disk("sda", "1000", "8:0");
    m_machine.Disk("sdb", "1000", "8:16");
    m_machine.Disk("sdc", "1000", "8:32");
    m_machine.Answer("sda", "{\"ata_smart_attributes\":{\"table\":[{\"id\":5,\"raw\":");
    m_machine.Sleep("sdb");
    WriteSystemXml("<DiskInfo Count=\"4\">"
                   "<Disk000 PhysicalDrive=\"0\" Count=\"1\"><Id000 Id=\"5\" Less=\"1\" More=\"0\" "
                   "CompareVal=\"-7\"/></Disk000>"
                   "<Disk001 PhysicalDrive=\"1\" Count=\"99999\"><Id000 Id=\"5\" Less=\"1\" More=\"0\" "
                   "CompareVal=\"184467440737095516160\"/></Disk001>"
                   "<Disk002 PhysicalDrive=\"18446744073709551616\" Count=\"1\"/>"
                   "<Disk003 PhysicalDrive=\"2\" Count=\"1\"/></DiskInfo>");
    ASSERT_GT(Start(m_service), -1);
    ASSERT_TRUE(AwaitOpen(m_service.Pid()));
    Snapshot s;
    ASSERT_TRUE(Await([&] {
        s = ReadWithPython();
        return s.ok && s.disk[0].present == 1 && s.disk[1].present == 1 && m_machine.Calls("sdb") == 1;
    }));
    EXPECT_EQ(s.disk[0].healthy, 1);
    EXPECT_EQ(s.disk[0].temperature, -1000);
    EXPECT_EQ(s.disk[1].healthy, 1);
    EXPECT_EQ(s.disk[1].total, 0u);
    // The drive number beyond 64 bits ended the list: sdc is not watched.
    EXPECT_EQ(s.disk[2].present, 0);
    // The hung tool holds up neither the heartbeat nor the figures.
    const DWORD tick = m_info->hb[QX_AP_HWSTATUS].dwTick.Load();
    EXPECT_TRUE(Await([&] { return m_info->hb[QX_AP_HWSTATUS].dwTick.Load() != tick; }));
    // Nor the end: the stop ends the tool's run (its 10 s time-out is beyond the watch's stop
    // wait, which says when a thread was left behind).
    Put<unsigned char>(18811, 1);
    EXPECT_EQ(m_service.Wait(30000), 0);
    const std::string err = ReadFile(m_machine.Root() + "/service.err");
    EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
}

// Figures, the set-time request, the 10 s status line, the single instance and
// the shutdown byte, in one run of the program.
TEST_F(HWStatusService, FiguresRequestsLogAndShutdown)
{
    WriteSystemXml("");
    QxTest::OutsideProgram::Options logOpt;
    ASSERT_GT(m_log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, logOpt), -1);
    Put<uint64_t>(15304, 5000);
    Put<uint64_t>(15312, 3000);
    Put<uint64_t>(15320, 4000);
    Put<uint64_t>(23288, 1700000000);
    Put<unsigned char>(23282, 1);

    // A processor that is busy three quarters of the time, the memory figures of this machine.
    const std::string proc = m_machine.Root() + "/proc";
    std::filesystem::create_directories(proc);
    std::filesystem::create_symlink("/proc/meminfo", proc + "/meminfo");
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        // Each new "stat" replaces the last whole, so a read never sees half of one.
        for (uint64_t n = 1; !stop.load(); ++n)
        {
            std::ofstream(proc + "/stat.new") << "cpu  " << 3 * n << " 0 0 " << n << " 0 0 0 0 0 0\n";
            std::filesystem::rename(proc + "/stat.new", proc + "/stat");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    struct Join
    {
        std::atomic<bool> &stop;
        std::thread &t;
        ~Join()
        {
            stop = true;
            t.join();
        }
    } join{stop, feeder};

    ASSERT_GT(Start(m_service, {"QX_HW_PROC=" + proc}), -1);
    ASSERT_TRUE(AwaitOpen(m_service.Pid()));

    // A second start ends at once and leaves the first alone.
    QxTest::OutsideProgram second;
    ASSERT_GT(Start(second), -1);
    EXPECT_EQ(second.Wait(30000), CServiceApp::vs_nExitRunning);
    EXPECT_EQ(pid_t(m_info->hb[QX_AP_HWSTATUS].dwProcessId.Load()), m_service.Pid());

    // The machine's processor times as the service reads them: three busy units for every idle
    // one, whatever else runs (a test confined to two cores cannot make a machine busy).
    Snapshot s;
    ASSERT_TRUE(Await([&] {
        s = ReadWithPython();
        return s.ok && s.cpu == 75;
    }, 30000)) << s.cpu;
    EXPECT_GT(s.memory, 0u);
    EXPECT_LE(s.memory, 100u);
    EXPECT_LE(s.temp, 100u);
    // No disk configuration: 26 numbered records, none present.
    for (uint32_t d = 0; d < 26; ++d)
    {
        EXPECT_EQ(s.disk[d].number, d);
        EXPECT_EQ(s.disk[d].present, 0);
    }

    // The request reaches the clock setter with its time, and the flag reads 0 (within the
    // 10 s period of its timer).
    ASSERT_TRUE(Await([&] { return ReadFile(m_machine.Root() + "/clock") == "1700000000\n"; }));
    EXPECT_EQ(Get<unsigned char>(23282), 0);

    // The status line with the recycle service's totals.
    const QString folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    QString line;
    ASSERT_TRUE(Await([&] {
        CDatabaseRead_System reader({folder});
        reader.m_S_Search(0, UINT64_MAX, 17, -1, 100, true);
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        if (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
            line = l->m_F_s_Text();
        return !line.isEmpty();
    }));
    EXPECT_TRUE(line.startsWith(QStringLiteral("CPU "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(", Mem "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", Disk 5000,3000,4000"))) << line.toStdString();

    // The shutdown byte ends it.
    Put<unsigned char>(18811, 1);
    EXPECT_EQ(m_service.Wait(30000), 0);
    EXPECT_EQ(m_info->hb[QX_AP_HWSTATUS].hWnd.Load(), HWND(0));
}
