/*
 * Drives an external I/O service from a test and watches it through its stderr. Module elements
 * are built as strings, joined by the caller and put in place by WriteIOBox, while NewStamp raises
 * the stamp in the shared system block. Instance owns the directories, the blocks and the process;
 * its AwaitText polls the file that StartService directs the diagnostics to.
 */
#pragma once

// What the external I/O tests share: a test instance with the system block and I/O-module
// blocks, "iobox.xml" written from module elements, and the service program.

#include "global/env/CEnvObj.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace IOTest
{
    using QxTest::ReadFile;

    // Overlapping matches count, since the search resumes one character on: "aa" occurs twice in
    // "aaa".
    inline int Occurrences(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    // A module element "I%03d" with its attributes (name="value" pairs as written).
    inline std::string Module(int m, const std::string &attrs)
    {
        // Large enough for every int: the letter, up to 11 characters and the terminator take 13.
        char name[16];
        std::snprintf(name, sizeof name, "I%03d", m);
        return "<" + std::string(name) + " Used=\"1\" " + attrs + "/>";
    }
    // Tcp(3, 502, 8, 4) gives element I003 with Port 502, DINum 8 and DONum 4.
    inline std::string Tcp(int m, int port, int di, int dout)
    {
        return Module(m, "Protocol=\"TCP\" IP=\"127.0.0.1\" Port=\"" + std::to_string(port) + "\" DINum=\"" +
                             std::to_string(di) + "\" DONum=\"" + std::to_string(dout) + "\"");
    }

    inline void WriteIOBox(const std::string &modules)
    {
        std::filesystem::create_directories(QxInstance::ConfigDir());
        // The unnamed stream closes at the end of this statement, so the text is written out
        // before the rename. Renaming within one directory then swaps the file whole, and a reader
        // never meets half of it.
        std::ofstream(QxInstance::ConfigDir() + "/iobox.xml.tmp")
            << "<?xml version=\"1.0\"?><root><IOBox>" << modules << "</IOBox></root>";
        std::filesystem::rename(QxInstance::ConfigDir() + "/iobox.xml.tmp", QxInstance::ConfigDir() + "/iobox.xml");
    }

    class Instance
    {
    public:
        Instance()
        {
            std::filesystem::create_directories(QxInstance::ConfigDir());
            CShmSystem *sys = env.m_F_p_GetShmSystem(true);
            info = sys ? sys->m_F_p_GetData() : nullptr;
            for (int i = 0; i < nsBase::QX_EXTIO_MODULES; ++i)
                if (CShmExternalIO *shm = env.m_F_p_GetShmExternalIOInfo(i, true))
                    io[i] = shm->m_F_p_GetData();
        }
        // Looks at modules 0 and 100 only; another entry of io can still be null.
        bool Ok() const { return info && io[0] && io[100]; }

        // Starts the service with its diagnostics in a file; extra "NAME=value" settings.
        int StartService(const std::vector<std::string> &env_ = {})
        {
            QxTest::OutsideProgram::Options opt;
            opt.stderrFile = dir.Path("externalio.err");
            opt.env = {"QX_DEBUG=1"};
            opt.env.insert(opt.env.end(), env_.begin(), env_.end());
            return service.Start(QxTest::BesideTest("Kiv_ExternalIOService"), {}, opt);
        }
        std::string Errors() const { return ReadFile(dir.Path("externalio.err")); }
        // Counts from the start of the file, so text written before the call counts too. To wait
        // for a repeat, pass the total expected, such as 2.
        bool AwaitText(const std::string &what, int count = 1, int ms = 30000)
        {
            return QxTest::Await([&] { return Occurrences(Errors(), what) >= count; }, ms);
        }
        // Dereferences info, so check Ok() first.
        void NewStamp() { info->qwStampIOBox = info->qwStampIOBox.Load() + 1; }

        // Members are destroyed in reverse order: service goes first, while the blocks and both
        // directories still exist.
        QxTest::TempInstance inst;
        QxTest::TempDir dir;
        CEnvObj env;
        CShmSystem::stDef_Info *info = nullptr;
        nsBase::stDef_ExternalIOInfo *io[nsBase::QX_EXTIO_MODULES] = {};
        QxTest::OutsideProgram service;
    };
}
