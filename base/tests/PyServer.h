#pragma once

// A python3 peer started by a test: the script prints its port on the first line of its
// output and serves until it is ended here.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> all{Python(), "-u", scriptPath};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE *out = fdopen(fds[0], "r");
        char line[64] = {};
        if (out && fgets(line, sizeof line, out))
            m_port = std::atoi(line);
        if (out)
            fclose(out);
        else
            close(fds[0]);
    }
    ~PyServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PyServer(const PyServer &) = delete;
    PyServer &operator=(const PyServer &) = delete;

    int Port() const { return m_port; }

    static void WriteScript(const std::string &path, const char *text)
    {
        std::ofstream(path) << text;
    }

    // What a peer or the code under test left in a file; empty when there is none.
    static std::string ReadAll(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
