#pragma once

#include "testkit/QxTestKit.h"

#include <filesystem>
#include <fstream>
#include <string>

// A machine's sysfs, mountinfo and smartctl made of files in a temporary folder: whole
// disks with their partitions and mounts, hwmon and thermal sensors, and a smartctl that
// prints the recorded answer for the disk it is asked about ("<disk>.json" in answers/),
// or sleeps, or floods its output.
class FakeMachine
{
public:
    FakeMachine()
    {
        std::filesystem::create_directories(Sysfs() + "/block");
        std::filesystem::create_directories(m_dir.Path("answers"));
        std::filesystem::create_directories(m_dir.Path("mnt"));
        Write(MountInfo(), "");
        // the device is the last argument
        Write(Smartctl(), "#!/bin/sh\nfor a; do dev=$a; done\nname=$(basename \"$dev\")\n"
                          "echo \"$name\" >> \"" + m_dir.Path("answers") + "/calls\"\n"
                          "[ -f \"" + m_dir.Path("answers") + "/$name.sleep\" ] && exec sleep 60\n"
                          "[ -f \"" + m_dir.Path("answers") + "/$name.flood\" ] && exec yes '{\"x\":1}'\n"
                          "cat \"" + m_dir.Path("answers") + "/$name.json\" 2>/dev/null || exit 2\n");
        std::filesystem::permissions(Smartctl(), std::filesystem::perms::owner_all);
    }

    std::string Root() const { return m_dir.Path(); }
    std::string Sysfs() const { return m_dir.Path("sys"); }
    std::string MountInfo() const { return m_dir.Path("mountinfo"); }
    std::string Smartctl() const { return m_dir.Path("smartctl"); }

    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }

    // A whole disk: size in sectors, device number "major:minor".
    void Disk(const std::string &name, const std::string &size, const std::string &dev)
    {
        Write(Sysfs() + "/block/" + name + "/size", size + "\n");
        Write(Sysfs() + "/block/" + name + "/dev", dev + "\n");
    }
    void Partition(const std::string &disk, const std::string &part, const std::string &dev)
    {
        Write(Sysfs() + "/block/" + disk + "/" + part + "/partition", "1\n");
        Write(Sysfs() + "/block/" + disk + "/" + part + "/dev", dev + "\n");
    }
    void RemoveDisk(const std::string &name) { std::filesystem::remove_all(Sysfs() + "/block/" + name); }
    // A mounted file system of a device; the mount point is a real folder of ours.
    std::string Mount(const std::string &dev, const std::string &name)
    {
        const std::string point = m_dir.Path("mnt/" + name);
        std::filesystem::create_directories(point);
        std::string escaped;
        for (char c : point)
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        std::ofstream(MountInfo(), std::ios::app)
            << ++m_mountId << " 1 " << dev << " / " << escaped << " rw,relatime shared:1 - ext4 /dev/x rw\n";
        return point;
    }
    void DriveTemp(const std::string &disk, const std::string &milli)
    {
        Write(Sysfs() + "/block/" + disk + "/device/hwmon/hwmon3/temp1_input", milli + "\n");
    }
    void Answer(const std::string &disk, const std::string &json) { Write(m_dir.Path("answers/" + disk + ".json"), json); }
    void Sleep(const std::string &disk) { Write(m_dir.Path("answers/" + disk + ".sleep"), ""); }
    void Flood(const std::string &disk) { Write(m_dir.Path("answers/" + disk + ".flood"), ""); }
    // How often smartctl was asked about the disk.
    int Calls(const std::string &disk) const
    {
        std::ifstream in(m_dir.Path("answers/calls"));
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line == disk;
        return n;
    }

    // smartctl's answer for an ATA disk: attribute id and raw value pairs, and a temperature
    // (none when below -300).
    static std::string AtaAnswer(const std::vector<std::pair<int, unsigned long long>> &attrs, int temp = -1000)
    {
        std::string s = "{\"json_format_version\":[1,0],\"smartctl\":{\"exit_status\":0},"
                        "\"ata_smart_attributes\":{\"revision\":16,\"table\":[";
        for (size_t i = 0; i < attrs.size(); ++i)
            s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(attrs[i].first) +
                 ",\"name\":\"X\",\"value\":100,\"worst\":100,\"thresh\":0,\"raw\":{\"value\":" +
                 std::to_string(attrs[i].second) + ",\"string\":\"" + std::to_string(attrs[i].second) + "\"}}";
        s += "]}";
        if (temp > -300)
            s += ",\"temperature\":{\"current\":" + std::to_string(temp) + "}";
        return s + "}";
    }

private:
    QxTest::TempDir m_dir;
    int m_mountId = 20;
};
