#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxPipeSocket.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
    using QxTest::ReadFile;

    std::vector<QString> SystemLogTexts()
    {
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, 17, -1, 1000, true);
        std::vector<QString> out;
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (pos)
            if (auto *rec = reader.m_F_p_GetFitLogNext(pos))
                out.push_back(rec->m_F_s_Text());
        return out;
    }
}

// A record folder that cannot be written and a disk with no room above the recycle floor
// are said on standard error and written to the system log; a good folder is counted.
TEST(RunStatus, RecordFolderProblemsAreReported)
{
    QxTest::TempInstance inst;
    QxTest::TempDir work;
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    // The log service runs only beside a system block.
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    QxTest::OutsideProgram log;
    ASSERT_EQ(log.Start((bin / "Kiv_DatabaseService").string(), {}), 0);
    const std::string pipe = QxPipe::SocketPath(CPreDef_QX::vs_sPipeNameSystem.toString());
    ASSERT_TRUE(QxTest::Await([&] { return fs::exists(fs::symlink_status(pipe)); }, 20000));

    struct Case
    {
        std::string folder;
        std::string floorMB;
        std::string said;
    } cases[] = {
        {work.Path("missing/records"), "1", "cannot be written"},
        {work.Path(), "1000000000", "is full"},
    };
    for (const Case &c : cases)
    {
        const std::string out = work.Path("out.txt"), err = work.Path("err.txt");
        ASSERT_EQ(QxTest::Shell((bin / "qx_runstatus").string() + " --once --records '" + c.folder + "' --floor-mb " +
                                c.floorMB + " > " + out + " 2> " + err),
                  0);
        EXPECT_NE(ReadFile(err).find(c.said), std::string::npos) << ReadFile(err);
        EXPECT_TRUE(QxTest::Await(
            [&] {
                for (const QString &t : SystemLogTexts())
                    if (t.contains(QString::fromStdString(c.said)) && t.contains(QString::fromStdString(c.folder)))
                        return true;
                return false;
            },
            20000))
            << c.said;
    }

    std::ofstream(work.Path("a.img")) << std::string(1000, 'x');
    const std::string out = work.Path("ok.txt"), err = work.Path("okerr.txt");
    ASSERT_EQ(QxTest::Shell((bin / "qx_runstatus").string() + " --once --records '" + work.Path() +
                            "' --floor-mb 1 > " + out + " 2> " + err),
              0);
    EXPECT_NE(ReadFile(out).find("in 1 image files"), std::string::npos) << ReadFile(out);
    EXPECT_EQ(ReadFile(err), "");
    EXPECT_NE(QxTest::Shell((bin / "qx_runstatus").string() + " --every 0 --records x 2> /dev/null"), 0);
}
