#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"
#include "services/backup/CBackupWorkers.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Which workers a start runs: without "BackupSetting" "Enable" no watch and no recovery, but
// the ONVIF backup (its "Enable" defaults to 1); a new start reads the settings again.
TEST(BackupWorkers, StartFollowsTheSettings)
{
    QxTest::TempInstance inst;
    QxInstance::Reset();
    std::filesystem::create_directories(QxInstance::ConfigDir());
    const std::string xml = QxInstance::ConfigDir() + "/system.xml";
    std::ofstream(xml) << "<root><BackupSetting Count=\"1\"><Backup000 Enable=\"1\" IP=\"127.0.0.1\" UID=\"u\" "
                          "CamNum=\"1\"/></BackupSetting></root>";
    {
        CEnvObj env;
        int created = 0;
        CBackupWorkers::stDef_Timing t;
        t.nOnvifPassMs = 50;
        CBackupWorkers workers(&env, nullptr, t, [&](int) -> CDevice_Base * {
            ++created;
            return nullptr;
        });
        workers.m_S_Start();
        EXPECT_FALSE(workers.m_F_r_Settings().bRecorderBackup);
        EXPECT_EQ(workers.m_F_p_Watch(), nullptr);
        EXPECT_TRUE(workers.m_F_b_OnvifRunning());

        std::ofstream(xml) << "<root><BackupSetting Enable=\"1\" Count=\"1\"><Backup000 Enable=\"1\" IP=\"127.0.0.1\" "
                              "UID=\"u\" CamNum=\"1\"/><ProfileG Enable=\"0\"/></BackupSetting></root>";
        workers.m_S_Stop();
        env.m_F_p_GetSystemXML()->m_F_b_Close();
        workers.m_S_Start();
        EXPECT_TRUE(workers.m_F_r_Settings().bRecorderBackup);
        ASSERT_NE(workers.m_F_p_Watch(), nullptr);
        EXPECT_EQ(workers.m_F_p_Watch()->m_F_n_Count(), 1);
        EXPECT_FALSE(workers.m_F_b_OnvifRunning());
        workers.m_S_Stop();
        EXPECT_EQ(created, 0); // nothing to replay: no driver was made
    }
    QxInstance::Reset();
}
