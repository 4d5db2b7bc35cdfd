#pragma once

#include "global/shm/CShmSystem.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// A test instance with a program folder for the watchdog: the system block, the watchdog
// started from the build folder, the real log service and stub programs installed in the
// program folder under the table's names, and an answering stub mail service. Everything
// left running in the program folder is ended at the end.
class WatchDogInstance
{
public:
    WatchDogInstance();
    ~WatchDogInstance();

    bool Ok() const { return m_info != nullptr; }
    CShmSystem::stDef_Info &Info() { return *m_info; }
    std::string ProgramDir() const { return m_prog.Path(); }

    // The real log service, run from the program folder; its pid, -1 on failure.
    pid_t StartLogService();
    // The watchdog with QX_DEBUG set; its diagnostics in WatchDogErrors().
    pid_t StartWatchDog();
    QxTest::OutsideProgram &WatchDog() { return m_watchdog; }
    std::string WatchDogErrors() const;
    // How often a text stands in the watchdog's diagnostics.
    int CountInErrors(const std::string &text) const;

    // Installs a copy of the stub (or the stub mail service) under the name; true when done.
    bool Install(const std::string &name);
    // Installs and starts a program of the program folder; its pid, -1 on failure.
    pid_t StartProgram(const std::string &name);
    // Waits until a slot's record names this process and its window.
    bool AwaitOpen(int slot, pid_t pid, int timeoutMs = 10000);

    // Texts of the system log's error records (type 17, the watchdog's), oldest first.
    QStringList SystemLog();
    // Recorded starts of one program (the stub start log).
    std::vector<pid_t> Starts(const std::string &name) const;

private:
    QxTest::TempInstance m_inst;
    QxTest::TempDir m_prog;
    QxTest::TempDir m_logs;
    CShmSystem m_sys;
    CShmSystem::stDef_Info *m_info = nullptr;
    QxTest::OutsideProgram m_watchdog;
    std::vector<std::unique_ptr<QxTest::OutsideProgram>> m_started;
    std::vector<std::string> m_installed;
};

// Polls a condition that another process makes true; false when it stays false.
bool Await(const std::function<bool()> &cond, int timeoutMs = 10000);
// Holds for the whole time: a condition that must not change while the watchdog works.
bool Holds(const std::function<bool()> &cond, int ms);
using QxTest::ReadFile;
