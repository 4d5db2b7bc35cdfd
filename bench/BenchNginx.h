#pragma once

// A service measured beside nginx, both on loopback ports: nginx's configuration, starting
// both and stopping them.

#include "bench/BenchProc.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace BenchNginx
{
    // Writes root/nginx.conf: nginx in the foreground with two workers, its pid and error log
    // under root, and the events and http blocks given. Returns the file's path.
    inline std::string WriteConf(const std::string &root, const std::string &events, const std::string &http)
    {
        const std::string conf = root + "/nginx.conf";
        std::ofstream(conf) << "daemon off; master_process on; worker_processes 2; pid " << root << "/nginx.pid"
                            << "; error_log " << root << "/nginx.err"
                            << "; events { " << events << " } http { " << http << " }";
        return conf;
    }

    // The service program and nginx (with conf, prefix root).
    struct Pair
    {
        pid_t svc = -1, ngx = -1;

        // Both accept on their ports (10 s each), or both are stopped and the reason goes to
        // standard error under who's name.
        bool Start(const std::string &who, const std::string &program, int port, const std::string &conf,
                   const std::string &root, int nginxPort)
        {
            svc = BenchProc::Spawn({program}, nullptr, false);
            ngx = std::filesystem::exists("/usr/sbin/nginx")
                      ? BenchProc::Spawn({"/usr/sbin/nginx", "-c", conf, "-p", root}, nullptr, false)
                      : -1;
            if (svc < 0 || !BenchProc::AwaitPort(port) || ngx < 0 || !BenchProc::AwaitPort(nginxPort))
            {
                std::fprintf(stderr, "%s: the service or nginx did not start\n", who.c_str());
                Stop();
                return false;
            }
            return true;
        }

        void Stop()
        {
            if (svc > 0)
                kill(svc, SIGTERM), waitpid(svc, nullptr, 0);
            if (ngx > 0)
                kill(ngx, SIGQUIT), waitpid(ngx, nullptr, 0);
            svc = ngx = -1;
        }

        ~Pair() { Stop(); }
    };
}
