#pragma once

// A python3 peer started by a test: the script prints "READY <port>" once it listens and
// serves until it is ended here.
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class PyServer
{
public:
    // The system interpreter, where Debian's python3 modules live.
    static std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

    PyServer(const std::string &scriptPath, const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"-u", scriptPath};
        all.insert(all.end(), args.begin(), args.end());
        QxTest::OutsideProgram::Options opt;
        opt.awaitReady = true;
        m_port = std::max(m_prog.Start(Python(), all, opt), 0);
    }

    // 0 when the server did not come up; Failure() says why.
    int Port() const { return m_port; }
    const std::string &Failure() const { return m_prog.Failure(); }

    static void WriteScript(const std::string &path, const char *text)
    {
        std::ofstream(path) << text;
    }

private:
    QxTest::OutsideProgram m_prog;
    int m_port = 0;
};
