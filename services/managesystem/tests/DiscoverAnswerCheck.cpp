/*
 * Checks a binary discovery answer with a Python script that decodes it apart from the C++
 * structures, so a layout mistake cannot hide on both sides. Check writes script and answer to a
 * temporary folder, passes the expected values on the command line and returns what the script
 * printed. The script tests the length first and looks at the fields only if it is 431 bytes. It
 * collects its complaints, so one run reports all wrong fields.
 */
#include "services/managesystem/tests/DiscoverAnswerCheck.h"

#include "testkit/QxTestKit.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace
{
    // Reads the answer file and the expectations; prints one line per wrong field.
    const char kReader[] = R"PY(
import socket, struct, sys
data = open(sys.argv[1], 'rb').read()
host, port, qorv, adapter, mac, addr, mask, gw = sys.argv[2:10]
bad = []
def want(name, got, exp):
    if got != exp:
        bad.append('%s: got %r want %r' % (name, got, exp))
def ip(s):
    return 0 if s == '' else struct.unpack('>I', socket.inet_aton(s))[0]
def text(s, n):
    return s.encode()[:n].ljust(n, b'\0')
want('length', len(data), 431)
if len(data) == 431:
    u16 = lambda o: struct.unpack_from('<H', data, o)[0]
    u32 = lambda o: struct.unpack_from('<I', data, o)[0]
    want('0', data[0:4], b'N   '); want('4', data[4:6], b'02'); want('6', u16(6), 431)
    want('8', data[8:12], b'CF31')
    for o, v in ((12, 1), (14, 1), (16, 0), (18, 1)): want(str(o), u16(o), v)
    want('20', data[20:22], b'50')
    want('28 host', data[28:44], text(host, 16))
    want('44 product', data[44:76], text('Velmorant Kiv', 32))
    want('76', data[76], 0)
    want('81 http port', u16(81), int(port) & 0xFFFF)
    if adapter == '1':
        want('22 mac', data[22:28], bytes.fromhex(mac.replace(':', '')) if mac else bytes(6))
        want('77 address', u32(77), ip(addr)); want('83 mask', u32(83), ip(mask)); want('87 gateway', u32(87), ip(gw))
    want('91 zero', data[91:179], bytes(88))
    want('179', u16(179), 14); want('181', data[181], 0); want('182', u16(182), 0); want('184', data[184], 0)
    for o in (185, 212, 239, 266): want(str(o), data[o:o + 27], bytes(27))
    dns = []
    for line in open('/etc/resolv.conf') if __import__('os').path.exists('/etc/resolv.conf') else []:
        f = line.split()
        if len(f) >= 2 and f[0] == 'nameserver':
            try: dns.append(struct.unpack('>I', socket.inet_aton(f[1]))[0] if f[1].count('.') == 3 else None)
            except OSError: pass
    dns = [d for d in dns if d is not None][:2] + [0, 0]
    want('293 dns1', u32(293), dns[0]); want('297 dns2', u32(297), dns[1])
    want('301', u32(301), 0); want('305', data[305], 0)
    want('306 maker', data[306:338], text('ORBX', 32))
    want('338 host', data[338:370], text(host, 32))
    want('370', data[370:371], b'1')
    want('371 id', data[371:381], text(qorv, 10))
    want('381', data[381:385], b'no\0\0')
    want('385', u32(385), 0); want('389', data[389:397], bytes(8)); want('397', u16(397), 0xFFFF)
    want('399 version', data[399:431], text('7,0,0,4229', 32))
for b in bad: print(b)
sys.exit(1 if bad else 0)
)PY";
}

std::string DiscoverAnswerCheck::Check(const std::string &answer, const Expect &e)
{
    QxTest::TempDir dir;
    {
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete before the interpreter opens them.
        std::ofstream(dir.Path("reader.py")) << kReader;
        std::ofstream(dir.Path("answer.bin"), std::ios::binary) << answer;
    }
    // Quoting keeps an empty value as an argument of its own; unquoted it would vanish and shift
    // the values after it.
    auto q = [](const std::string &s) { return "'" + s + "'"; };
    const std::string out = dir.Path("out.txt");
    // The system interpreter starts fastest; any python3 will do.
    const std::string py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // The order must match the script's unpacking of sys.argv[2:10]. Error output joins the same
    // file, so a Python traceback also reaches the caller's message.
    const std::string cmd = py + " " + q(dir.Path("reader.py")) + " " + q(dir.Path("answer.bin")) + " " + q(e.sHost) +
                            " " + std::to_string(e.nHttpPort) + " " + q(e.sQorv) + " " + (e.bAdapter ? "1" : "0") + " " +
                            q(e.sMac) + " " + q(e.sAddr) + " " + q(e.sMask) + " " + q(e.sGateway) + " >" + q(out) + " 2>&1";
    const int rc = QxTest::Shell(cmd);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    // The script exits with 0 only when its list of complaints is empty, so the exit code decides
    // and the text merely explains.
    return rc == 0 ? std::string() : "reader exit " + std::to_string(rc) + ": " + ss.str();
}
