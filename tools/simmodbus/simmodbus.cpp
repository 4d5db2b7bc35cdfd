// simmodbus: a simulated Modbus I/O module for the tests, on libmodbus.
//
//   simmodbus [--port N] [--unit U] [--rtu DEVICE [--baud B] [--parity N|E|O] [--data 8]
//             [--stop 1]] [--control PATH]
//
// Serves Modbus TCP on 127.0.0.1 (port N, default a free one) and, with --rtu, Modbus RTU on
// the serial device (a pseudo-terminal in the tests), both over one set of points: 64
// discrete inputs and 64 coils, unit U (default 1). Prints "READY <tcp port>" once it listens.
//
// Line commands, on standard input and on the Unix socket PATH (one answer line each):
//   di <n> <0|1>     sets discrete input n (from 1)                       -> OK
//   coil <n>         coil n (from 1)                                      -> 0 or 1
//   setcoil <n> <v>  sets coil n as the module itself would               -> OK
//   coils            coils 1 to 16 as sixteen characters                  -> e.g. 0100000000000000
//   mode <m>         normal; garbage (answers of the wrong shape); silent (no answer);
//                    exception (illegal data address)                     -> OK
//   requests         Modbus requests received so far                      -> a number
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    constexpr int kPoints = 64;

    enum class Mode { Normal, Garbage, Silent, Exception };

    struct Sim
    {
        modbus_mapping_t *map = nullptr;
        Mode mode = Mode::Normal;
        long requests = 0;
    };

    std::string Command(Sim &sim, const std::string &line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        long n = 0, v = 0;
        if (cmd == "di" && (in >> n >> v) && n >= 1 && n <= kPoints)
        {
            sim.map->tab_input_bits[n - 1] = v ? 1 : 0;
            return "OK";
        }
        if (cmd == "coil" && (in >> n) && n >= 1 && n <= kPoints)
            return sim.map->tab_bits[n - 1] ? "1" : "0";
        if (cmd == "setcoil" && (in >> n >> v) && n >= 1 && n <= kPoints)
        {
            sim.map->tab_bits[n - 1] = v ? 1 : 0;
            return "OK";
        }
        if (cmd == "coils")
        {
            std::string s;
            for (int i = 0; i < 16; ++i)
                s += sim.map->tab_bits[i] ? '1' : '0';
            return s;
        }
        if (cmd == "mode")
        {
            std::string m;
            in >> m;
            static const std::map<std::string, Mode> modes = {
                {"normal", Mode::Normal}, {"garbage", Mode::Garbage}, {"silent", Mode::Silent}, {"exception", Mode::Exception}};
            auto it = modes.find(m);
            if (it == modes.end())
                return "ERROR unknown mode";
            sim.mode = it->second;
            return "OK";
        }
        if (cmd == "requests")
            return std::to_string(sim.requests);
        return "ERROR";
    }

    // An answer of the wrong shape: the request's header with a function code and byte count
    // that do not fit what was asked.
    void SendGarbage(modbus_t *ctx, int fd, const uint8_t *query, int len, bool tcp)
    {
        uint8_t out[32];
        int n = 0;
        if (tcp && len >= 7)
        {
            std::memcpy(out, query, 4);      // transaction and protocol id
            out[4] = 0;
            out[5] = 5;                      // length of what follows
            out[6] = query[6];               // unit
            out[7] = 0x2B;                   // a function nobody asked for
            out[8] = 200;                    // a byte count past the frame
            out[9] = 0xFF;
            out[10] = 0xFF;
            n = 11;
        }
        else
        {
            const uint8_t junk[] = {query[0], 0x2B, 200, 0xFF, 0x12, 0x34}; // bad function, bad CRC
            std::memcpy(out, junk, sizeof junk);
            n = int(sizeof junk);
        }
        (void)ctx;
        if (::send(fd, out, size_t(n), MSG_NOSIGNAL) < 0 && !tcp)
            (void)!::write(fd, out, size_t(n));
    }

    // One request on ctx (its socket set); false when the peer is gone.
    bool Serve(Sim &sim, modbus_t *ctx, int fd, bool tcp)
    {
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        const int len = modbus_receive(ctx, query);
        if (len == 0)
            return true; // not for this unit
        if (len < 0)
            return !tcp; // a serial line stays open after a bad frame
        ++sim.requests;
        switch (sim.mode)
        {
        case Mode::Normal:
            modbus_reply(ctx, query, len, sim.map);
            break;
        case Mode::Exception:
            modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            break;
        case Mode::Garbage:
            SendGarbage(ctx, fd, query, len, tcp);
            break;
        case Mode::Silent:
            break;
        }
        return true;
    }

    int Arg(const std::vector<std::string> &a, const std::string &name, int def)
    {
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == name)
                return std::atoi(a[i + 1].c_str());
        return def;
    }
    std::string ArgS(const std::vector<std::string> &a, const std::string &name)
    {
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == name)
                return a[i + 1];
        return std::string();
    }

    struct LineConn
    {
        int fd;
        std::string buf;
    };

    // Runs the commands of the complete lines in c.buf; false when the peer is gone.
    bool ReadLines(Sim &sim, LineConn &c, int outFd)
    {
        char tmp[512];
        const ssize_t got = ::read(c.fd, tmp, sizeof tmp);
        if (got <= 0)
            return false;
        c.buf.append(tmp, size_t(got));
        for (size_t nl; (nl = c.buf.find('\n')) != std::string::npos;)
        {
            std::string line = c.buf.substr(0, nl);
            c.buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            const std::string answer = Command(sim, line) + "\n";
            if (::write(outFd, answer.data(), answer.size()) < 0)
                return outFd != c.fd; // standard output may be gone; standard input is not
        }
        return true;
    }
}

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int unit = Arg(args, "--unit", 1);
    const std::string rtuDev = ArgS(args, "--rtu");
    const std::string control = ArgS(args, "--control");

    Sim sim;
    sim.map = modbus_mapping_new(kPoints, kPoints, 0, 0);
    if (!sim.map)
        return 1;

    modbus_t *tcp = modbus_new_tcp("127.0.0.1", Arg(args, "--port", 0));
    if (!tcp)
        return 1;
    modbus_set_slave(tcp, unit);
    const int listenFd = modbus_tcp_listen(tcp, 16);
    if (listenFd < 0)
    {
        std::fprintf(stderr, "simmodbus: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in sa{};
    socklen_t slen = sizeof sa;
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&sa), &slen);

    modbus_t *rtu = nullptr;
    if (!rtuDev.empty())
    {
        const std::string par = ArgS(args, "--parity");
        rtu = modbus_new_rtu(rtuDev.c_str(), Arg(args, "--baud", 9600), par.empty() ? 'N' : par[0],
                             Arg(args, "--data", 8), Arg(args, "--stop", 1));
        if (!rtu || modbus_set_slave(rtu, unit) != 0 || modbus_connect(rtu) != 0)
        {
            std::fprintf(stderr, "simmodbus: serial %s: %s\n", rtuDev.c_str(), modbus_strerror(errno));
            return 1;
        }
    }

    int controlFd = -1;
    if (!control.empty())
    {
        controlFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        if (control.size() >= sizeof un.sun_path)
            return 1;
        std::strcpy(un.sun_path, control.c_str());
        ::unlink(control.c_str());
        if (::bind(controlFd, reinterpret_cast<sockaddr *>(&un), sizeof un) != 0 || ::listen(controlFd, 4) != 0)
        {
            std::fprintf(stderr, "simmodbus: control %s: %s\n", control.c_str(), std::strerror(errno));
            return 1;
        }
    }

    std::printf("READY %d\n", int(ntohs(sa.sin_port)));
    std::fflush(stdout);

    std::vector<int> clients;         // Modbus TCP connections
    std::vector<LineConn> lines;      // control connections
    LineConn stdinConn{0, {}};
    bool stdinOpen = true;
    for (;;)
    {
        std::vector<pollfd> p;
        p.push_back({listenFd, POLLIN, 0});
        p.push_back({rtu ? modbus_get_socket(rtu) : -1, POLLIN, 0});
        p.push_back({controlFd, POLLIN, 0});
        p.push_back({stdinOpen ? 0 : -1, POLLIN, 0});
        for (int c : clients)
            p.push_back({c, POLLIN, 0});
        for (const LineConn &l : lines)
            p.push_back({l.fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (rtu && (p[1].revents & POLLIN))
            Serve(sim, rtu, modbus_get_socket(rtu), false);
        if (p[3].revents & (POLLIN | POLLHUP))
            stdinOpen = ReadLines(sim, stdinConn, 1);
        size_t k = 4;
        std::vector<int> keep;
        for (int c : clients)
        {
            const short ev = p[k++].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR))
            {
                modbus_set_socket(tcp, c);
                if (!Serve(sim, tcp, c, true))
                {
                    ::close(c);
                    continue;
                }
            }
            keep.push_back(c);
        }
        clients.swap(keep);
        std::vector<LineConn> keepLines;
        for (LineConn &l : lines)
        {
            const short ev = p[k++].revents;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !ReadLines(sim, l, l.fd))
            {
                ::close(l.fd);
                continue;
            }
            keepLines.push_back(std::move(l));
        }
        lines.swap(keepLines);
        // New connections last: the poll set of this round did not hold them.
        if (p[0].revents & POLLIN)
        {
            const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.push_back(c);
        }
        if (p[2].revents & POLLIN)
        {
            const int c = ::accept4(controlFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                lines.push_back({c, {}});
        }
    }
}
