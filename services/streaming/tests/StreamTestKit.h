#pragma once

// What the streaming and device service tests share: the test instance with its system
// block, the configuration file, the log service and the system log read back.

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace StreamTest
{
    inline std::string Built(const std::string &name)
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/" + name;
    }

    inline void WriteSystemXml(const std::string &devices)
    {
        std::filesystem::create_directories(QxInstance::ConfigDir());
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<?xml version=\"1.0\"?><root><Device>" << devices << "</Device></root>";
    }

    // A device element of type t with an address and one enabled channel.
    inline std::string Device(const std::string &name, int type, const std::string &extra = "")
    {
        return "<" + name + " DevType=\"" + std::to_string(type) + "\" IP=\"127.0.0.1\"" + extra +
               "><C000 Enable=\"1\"/></" + name + ">";
    }

    struct LogLine
    {
        int type = 0;
        uint64_t time = 0;
        std::string text;
        bool operator==(const LogLine &o) const { return type == o.type && text == o.text; }
    };
    inline std::ostream &operator<<(std::ostream &os, const LogLine &l)
    {
        return os << "{" << l.type << " \"" << l.text << "\"}";
    }

    // The stream records (types 15 and 16) of the system log, oldest first.
    inline std::vector<LogLine> StreamLog()
    {
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, -1, -1, 100000, true);
        std::vector<LogLine> out;
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
            if (l->nLogType == 15 || l->nLogType == 16)
                out.push_back({l->nLogType, l->u64Time, l->m_F_s_Text().toStdString()});
        return out;
    }

    // A fresh instance with the system block and the stream-request table.
    class Instance
    {
    public:
        Instance()
        {
            QxInstance::Reset();
            std::filesystem::create_directories(QxInstance::ConfigDir());
            sys = env.m_F_p_GetShmSystem(true);
            CShmDevChIndex *idx = env.m_F_p_GetShmDevChIndex(true);
            table = idx ? idx->m_F_p_GetData() : nullptr;
            info = sys ? sys->m_F_p_GetData() : nullptr;
        }
        ~Instance()
        {
            log.Stop(3000);
            QxInstance::Reset();
        }
        bool Ok() const { return info && table; }
        int StartLog()
        {
            QxTest::OutsideProgram::Options opt;
            return log.Start(Built("Kiv_DatabaseService"), {}, opt);
        }
        void InService(int d, int c, int s, int on) { table->req[d][c][s].byInService = BYTE(on); }

        QxTest::TempInstance inst;
        CEnvObj env;
        CShmSystem *sys = nullptr;
        CShmSystem::stDef_Info *info = nullptr;
        nsBase::stDef_DevChIndex *table = nullptr;
        QxTest::OutsideProgram log;
    };
}
