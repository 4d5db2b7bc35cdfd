#pragma once

// The simulated ONVIF camera (tools/simonvif) as a child of a test: its fixture written at
// run time, its request log read back line by line.

#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace SimOnvif
{
    inline std::string Script()
    {
        const std::string self = QxTest::SelfExe();
        return self.substr(0, self.rfind('/')) + "/simonvif.py";
    }

    inline bool Available()
    {
        return access(Script().c_str(), R_OK) == 0 && QxTest::HaveProgram("python3");
    }

    // One profile of the fixture.
    struct Profile
    {
        std::string token;
        int width = 0, height = 0;
        std::string uri;
        bool videoSource = true;
        int fps = 25, bitrate = 4096;
        double quality = 5;
    };

    inline std::string Number(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    inline std::string Quote(const std::string &s)
    {
        std::string out = "\"";
        for (char c : s)
        {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    // The fixture's JSON: device information, one interface (mac empty: no Info), profiles,
    // the probe answer and bad answers ("Action": "kind").
    struct Fixture
    {
        std::string manufacturer = "Simcorp", model = "SIM-100", firmware = "1.2.3", serial = "SN0001";
        std::string mac = "00:11:22:33:44:55";
        bool hasInterface = true;
        std::vector<Profile> profiles;
        std::string probeXAddrs = "http://127.0.0.1:{port}/onvif/device_service";
        std::string probeScopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/SIM-100 "
                                  "onvif://www.onvif.org/name/SimCam";
        std::vector<std::pair<std::string, std::string>> bad;
        // More members of the fixture object as JSON text ("\"recordings\":[...]").
        std::string extraJson;

        std::string Json() const
        {
            std::string j = "{\"device\":{\"Manufacturer\":" + Quote(manufacturer) + ",\"Model\":" + Quote(model) +
                            ",\"FirmwareVersion\":" + Quote(firmware) + ",\"SerialNumber\":" + Quote(serial) +
                            ",\"HardwareId\":\"HW1\"},\"interfaces\":[";
            if (hasInterface)
                j += "{\"token\":\"eth0\",\"HwAddress\":" + (mac.empty() ? std::string("null") : Quote(mac)) + "}";
            j += "],\"profiles\":[";
            for (size_t i = 0; i < profiles.size(); ++i)
            {
                const Profile &p = profiles[i];
                j += (i ? "," : "") + std::string("{\"token\":") + Quote(p.token) + ",\"name\":" + Quote(p.token + "Name") +
                     ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) +
                     ",\"fps\":" + std::to_string(p.fps) + ",\"bitrate\":" + std::to_string(p.bitrate) +
                     ",\"quality\":" + Number(p.quality) + ",\"uri\":" + Quote(p.uri) +
                     ",\"video_source\":" + (p.videoSource ? "true" : "false") + "}";
            }
            j += "],\"probe\":{\"xaddrs\":" + Quote(probeXAddrs) + ",\"scopes\":" + Quote(probeScopes) +
                 ",\"address\":\"urn:uuid:5f5a69c2-0000-1000-8000-001122334455\"},\"bad\":{";
            for (size_t i = 0; i < bad.size(); ++i)
                j += (i ? "," : "") + Quote(bad[i].first) + ":" + Quote(bad[i].second);
            return j + "}" + (extraJson.empty() ? "" : "," + extraJson) + "}";
        }
    };

    class Process
    {
    public:
        // Starts the camera on a free port with the fixture; its HTTP port, or 0. A camera
        // that runs already only takes the new fixture and starts a new log.
        int Start(const QxTest::TempDir &dir, const Fixture &fx, const std::string &user, const std::string &pass,
                  const std::vector<std::string> &extra = {})
        {
            m_log = dir.Path("simonvif-log.jsonl");
            const std::string fixture = dir.Path("simonvif.json");
            {
                const std::string tmp = fixture + ".new";
                std::ofstream(tmp) << fx.Json();
                std::rename(tmp.c_str(), fixture.c_str());
            }
            if (m_prog.Running())
            {
                ClearLog();
                return m_prog.Port();
            }
            std::vector<std::string> args{"-u", Script(), "--fixture", fixture, "--log", m_log,
                                          "--user", user, "--pass", pass};
            args.insert(args.end(), extra.begin(), extra.end());
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            // Python starts slowly on a loaded machine.
            opt.readyTimeoutMs = 60000;
            const int port = m_prog.Start("python3", args, opt);
            return port > 0 ? port : 0;
        }
        // The request log, one JSON object a line.
        std::vector<std::string> Log() const
        {
            std::vector<std::string> lines;
            std::ifstream f(m_log);
            for (std::string line; std::getline(f, line);)
                lines.push_back(line);
            return lines;
        }
        void ClearLog() const { std::ofstream(m_log, std::ios::trunc); }
        const std::string &Failure() const { return m_prog.Failure(); }

    private:
        QxTest::OutsideProgram m_prog;
        std::string m_log;
    };
}
