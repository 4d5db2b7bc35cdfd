/*
 * Lets a test follow engines that live in another process. The factory numbers the engines, each
 * of their calls appends a line to the log, and the reader functions turn the log back into events
 * in the order written. The file is the only link between both sides, so a test judges the order
 * of calls by the positions of the events.
 */
#pragma once

// A counting stand-in for the event engine: every engine made, initialised, checked and
// deleted is written as a line "<what> <engine number> <monotonic ms>" to a log file.

#include "services/event/CEventServiceEngine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace EventTest
{
    // The steady clock does not jump when the system time is set, so differences between logged
    // times stay meaningful.
    inline long long NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    class CountingEngine : public CEventServiceEngine
    {
    public:
        CountingEngine(std::string log, int n) : m_log(std::move(log)), m_n(n) { Write("new"); }
        ~CountingEngine() override { Write("delete"); }
        bool m_F_b_Init() override
        {
            Write("init");
            return true;
        }
        void m_S_CheckMonitor() override { Write("check"); }

        static pfnDef_CreateEngine Factory(const std::string &log)
        {
            // The count is shared because std::function copies its callable: all copies of one
            // factory go on with the same numbering, and its first engine is 1.
            auto count = std::make_shared<std::atomic<int>>(0);
            return [log, count](CEnvObj *) -> std::unique_ptr<CEventServiceEngine> {
                return std::make_unique<CountingEngine>(log, ++*count);
            };
        }

    private:
        void Write(const char *what)
        {
            // The stream is opened and closed for each line, so a line reaches the file before the
            // call returns, and appending keeps the lines of earlier engines.
            std::ofstream(m_log, std::ios::app) << what << " " << m_n << " " << NowMs() << "\n";
        }
        std::string m_log;
        int m_n;
    };

    struct Event
    {
        std::string what;
        int n = 0;
        long long ms = 0;
    };

    inline std::vector<Event> ReadLog(const std::string &path)
    {
        std::vector<Event> out;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream s(line);
            Event e;
            // A line that lacks a field, such as "check 2" without its time, is skipped.
            if (s >> e.what >> e.n >> e.ms)
                out.push_back(e);
        }
        return out;
    }

    // Index of the first event of this kind and engine; -1 when none.
    inline int Find(const std::vector<Event> &ev, const std::string &what, int n)
    {
        for (size_t i = 0; i < ev.size(); ++i)
            if (ev[i].what == what && ev[i].n == n)
                return int(i);
        return -1;
    }

    inline int Count(const std::vector<Event> &ev, const std::string &what, int n)
    {
        int c = 0;
        for (const Event &e : ev)
            c += e.what == what && e.n == n;
        return c;
    }
}
