// The camera search of the console's ORBX driver against the system manager's discovery
// responder: a second instance of the suite, its real program, in a network namespace.
#include "base/CSFunc.h"
#include "camdrivers/CDevice.h"
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "testkit/NetnsPair.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    // Exit status by which the child reports that the veth pair could not be made. The test turns
    // it into a skip; 10 to 13 and 20 are failures, each from a different step.
    constexpr int vs_nSearchSkip = 77;

    struct Record
    {
        std::string name, model, ip;
        int port = 0;
    };

    // One search's records, up to its end mark.
    struct Found
    {
        // Guards records and ended, which the callback writes and the searching function reads.
        std::mutex mx;
        std::condition_variable cv;
        std::vector<Record> records;
        bool ended = false;

        // Static, so it can be passed as a plain function pointer; the Found comes back through
        // user. An entry with an empty sIP is the end mark and is not stored as a record.
        static int Callback(int, void *user, stDef_SearchCamInfo *info)
        {
            auto *self = static_cast<Found *>(user);
            std::lock_guard lk(self->mx);
            if (info->sIP.isEmpty())
                self->ended = true;
            else
                self->records.push_back({info->sCamName.toStdString(), info->sModelName.toStdString(),
                                         info->sIP.toStdString(), info->nHttpPort});
            self->cv.notify_all();
            return 0;
        }
        // The predicate is tested under the lock, so an end mark that came before the call is not
        // missed, and a wake-up for a single record does not end the wait. False means the time
        // ran out.
        bool WaitEnd(int ms)
        {
            std::unique_lock lk(mx);
            return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return ended; });
        }
    };

    // One ORBX search of vl_nSeconds as the console runs it: the driver of device type 0.
    std::vector<Record> Search(int vl_nSeconds)
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        if (!dev)
            return {};
        // The driver is given this local's address, so the device is deleted before f goes out of
        // scope.
        Found f;
        nsBase::stDef_SearchInfo info{&f, vl_nSeconds, &Found::Callback};
        std::vector<Record> out;
        // The wait is the search time plus 30 s: 2 seconds give 2 * 1000 + 30000 = 32000 ms.
        // Without an end mark the result stays empty, even if records had arrived.
        if (dev->m_F_b_StartSearchDev(&info) && f.WaitEnd(vl_nSeconds * 1000 + 30000))
        {
            std::lock_guard lk(f.mx);
            out = f.records;
        }
        CDevice::s_S_DeleteSelf(&dev);
        return out;
    }
}

// Inside network, user, mount and host-name namespaces: a veth pair 10.76.0.1/24 and
// 10.76.0.2/24, the host name "10.76.0.1" (it resolves to the first end), sysfs of this
// namespace. The recorder's system manager runs on the default discovery port.
QX_CHILD(discover_search_in_netns)
{
    if (!QxTest::MakeVethPair("qxr", "10.76.0", "hostname 10.76.0.1 && mount -t sysfs sysfs /sys"))
        return vs_nSearchSkip;
    if (!QxTest::AwaitCarrier("qxr"))
        return 10;

    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    if (!QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService"}).empty())
        return 11;
    // Every slot gets a stub except the two real programs and the AI slot, which is left without a
    // program.
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
    {
        const std::string name = QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString();
        if (slot != QX_AP_MANAGESYSTEM && slot != QX_AP_DATABASE && slot != QX_AP_AI && !QxTest::InstallStub(prog.Path(), name))
            return 12;
    }
    // Written before the manager starts. The host name and port are the values the search loop
    // later looks for.
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<root><System HostName=\"Lab-NVR-7\" UseQORV=\"0\"/><ServerSetup ServerAutoRun=\"0\" HttpPort=\"8123\"/>"
           "<Device/></root>";

    QxTest::OutsideProgram manage;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QX_DEBUG=1"};
    opt.stderrFile = work.Path("manage.err");
    if (manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt) != 0)
        return 13;

    // Searches until the recorder is listed (its responder starts with the program).
    std::vector<Record> records;
    // Checked only between searches, so the last one may overrun: 60 s plus a wait of up to 32 s
    // still fits the 200 s limit of the outer command.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool listed = false;
    while (!listed && std::chrono::steady_clock::now() < until)
    {
        records = Search(2);
        // One record must match in all four fields; other records do no harm.
        for (const Record &r : records)
            listed = listed || (r.name == "Lab-NVR-7" && r.model == "Velmorant Kiv" && r.ip == "10.76.0.1" && r.port == 8123);
    }
    // Cleanup comes before the result is judged, so a failed search also leaves no programs
    // running. The manager is stopped through its own object, hence the loop skips its slot.
    manage.Stop(10000);
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        if (slot != QX_AP_MANAGESYSTEM)
            CSFunc::s_F_b_CloseProc(g_sProgramExe[slot].toString());
    unsetenv("QX_PROGRAM_DIR");
    if (!listed)
    {
        std::fprintf(stderr, "%zu records in the last search\n", records.size());
        for (const Record &r : records)
            std::fprintf(stderr, "  %s | %s | %s | %d\n", r.name.c_str(), r.model.c_str(), r.ip.c_str(), r.port);
        std::fprintf(stderr, "%s\n", QxTest::ReadFile(work.Path("manage.err")).c_str());
        return 20;
    }
    return 0;
}

TEST(DiscoverSearch, TheDriversCameraSearchListsARunningRecorder)
{
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip") || !QxTest::HaveProgram("hostname"))
        QX_SKIP_MISSING() << "unshare, ip or hostname is missing";
    // Root needs no user namespace. Others get one with -r, which maps them to root inside it, as
    // making interfaces and mounting require.
    const std::string ns = geteuid() == 0 ? "unshare -num" : "unshare -rnum";
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    // This same executable runs again as the child. If timeout cuts it off, the status is 124,
    // which counts as a failure and not as a skip.
    const int rc = QxTest::Shell("timeout 200 " + ns + " '" + QxTest::SelfExe() + "' --qx-child discover_search_in_netns");
    if (rc == vs_nSearchSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}
