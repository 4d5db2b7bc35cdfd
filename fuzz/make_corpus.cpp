// Writes the record-format seeds of the fuzz corpus: files written by the record test
// writer (the live recorder's sequence), taken as each target reads them.
// Usage: fuzz_make_corpus <corpus folder>

#include "testkit/RecTestWriter.h"

#include "fuzz/FuzzKit.h"
#include "fuzz/FuzzRecord.h"

#include <fstream>
#include <iterator>

namespace
{
    // A file that cannot be opened reads as an empty string, with no error.
    std::string Read(const QString &path)
    {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void Put(const std::string &dir, const std::string &name, const std::string &bytes)
    {
        QxFuzz::WriteFile(dir + "/" + name, bytes);
    }

    // A short recording: GOPs of one key frame and two others, small payloads.
    QString Record(const QString &disk, int kind, const char *codec, int gops)
    {
        RecTestWriter w(disk, QxFuzz::kRecChannel, kind, codec);
        std::vector<BYTE> payload(24);
        for (int g = 0; g < gops; ++g)
            for (int f = 0; f < (kind == 2 ? 1 : 3); ++f)
            {
                // Each payload is filled with a value of its own: group 2, frame 1 gives byte 33
                // and a time 2040 after kRecTime.
                std::fill(payload.begin(), payload.end(), BYTE(g * 16 + f));
                w.WriteFrame(QxFuzz::kRecTime + uint64_t(g) * 1000 + uint64_t(f) * 40, f == 0, payload.data(),
                             uint32_t(payload.size()));
            }
        // The file is closed before its path is handed out, because main reads the files back at
        // once.
        w.CloseFile();
        return w.ImagePath();
    }
}

// Records four groups of each kind, reads back the image, data and index files, and cuts them into
// the input layout of four targets.
int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string out = argv[1];
    const QString disk = QString::fromStdString(QxFuzz::TempDir() + "/disk");
    struct Kind
    {
        int kind;
        const char *codec;
        const char *tag;
        bool audio;
    };
    for (const Kind &k : {Kind{0, "H264", "video", false}, Kind{2, "PCMU", "audio", true}})
    {
        const QString img = Record(disk, k.kind, k.codec, 4);
        // The data file shares the image's name; the last four characters, the extension, are
        // replaced.
        const QString dat = img.left(img.size() - 4) + ".dat";
        const QString folder = img.left(img.lastIndexOf('/'));
        const std::string index = Read(folder + "/" + CRecordFile::s_F_s_IndexFileName(k.audio, 0));
        const std::string imgBytes = Read(img), datBytes = Read(dat);
        // A leading selector byte, 1 for audio and 0 for video, goes before the index and group
        // table seeds.
        const std::string sel(1, char(k.audio ? 1 : 0));
        Put(out + "/record_header", k.tag, imgBytes.substr(0, 512));
        // The image length goes in front of the data bytes as four raw bytes in the machine's own
        // byte order.
        const uint32_t len = uint32_t(imgBytes.size());
        Put(out + "/record_dat", k.tag, std::string(reinterpret_cast<const char *>(&len), 4) + datBytes);
        Put(out + "/record_index", k.tag, sel + index);
        Put(out + "/gop_table", k.tag, sel + QxFuzz::Pack({index, imgBytes, datBytes}));
    }
    return 0;
}
