// Snapshot files without a dialog: conversion, names, types and refused records.
#include "snapshot/CSnapshotPic.h"
#include "snapshot/Kvl_Snapshot.h"
#include "snapshot/tests/SnapshotFixtures.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>

#include <sys/mman.h>
#include <unistd.h>

namespace SnapshotFilesTests
{
using namespace SnapshotFixtures;

// The folder's file names, joined by ",".
std::string Files(const std::string &dir)
{
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(',').toStdString();
}

QByteArray Head(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

TIME_ZONE_INFORMATION Zone(const char *id)
{
    TIME_ZONE_INFORMATION z{};
    for (int i = 0; id[i] && i < 31; ++i)
        z.StandardName[i] = char16_t(id[i]);
    return z;
}

void Snap(QList<stDef_SnapshotChInfo> &list, int type, const std::string &dir,
          const TIME_ZONE_INFORMATION *zone = nullptr)
{
    stDef_SnapshotInfo info;
    info.vm_pZone = zone;
    info.vm_pChList = &list;
    gLib_S_Snapshot(info, type, QString::fromStdString(dir));
}

// A mapping whose last readable byte is the record's last: reading one byte more faults.
struct GuardedRecord
{
    unsigned char *base = nullptr;
    size_t len = 0;
    unsigned char *rec = nullptr;
    size_t size = 0;

    explicit GuardedRecord(size_t vl_nSize) : size(vl_nSize)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t body = (vl_nSize + page - 1) / page * page;
        len = body + page;
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base = static_cast<unsigned char *>(p);
        mprotect(base + body, page, PROT_NONE);
        rec = base + body - vl_nSize;
    }
    ~GuardedRecord()
    {
        if (base)
            munmap(base, len);
    }
    stDef_SnapshotChInfo Channel(int ch) const
    {
        stDef_SnapshotChInfo info;
        info.vm_pDecInfo = reinterpret_cast<const stDef_VideoDecInfo *>(rec);
        info.vm_nDecSize = size;
        info.vm_nCh = ch;
        info.vm_sTitle = QStringLiteral("Bad");
        return info;
    }
};
// What the diagnostic log receives while fn runs (its lines go to standard error).
std::string DebugLines(const std::string &file, const std::function<void()> &fn)
{
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return "cannot open " + file;
    const int saved = dup(STDERR_FILENO);
    const bool hadDebug = std::getenv("QX_DEBUG") != nullptr;
    setenv("QX_DEBUG", "1", 1);
    dup2(fd, STDERR_FILENO);
    fn();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    if (!hadDebug)
        unsetenv("QX_DEBUG");
    return QxTest::ReadFile(file);
}
} // namespace SnapshotFilesTests

using namespace SnapshotFilesTests;

// Red, green and blue bars come out as red, green and blue, in place and the right way up.
TEST(SnapshotFiles, ColourBarsKeepTheirColoursAndPlaces)
{
    QxTest::TempDir dir;
    const int w = 96, h = 48;
    const std::vector<unsigned char> rec = BarsRecord(w, h);
    QList<stDef_SnapshotChInfo> list{Channel(rec, 0, QStringLiteral("Bars"))};
    Snap(list, 1, dir.Path());
    const std::string files = Files(dir.Path());
    ASSERT_EQ(files.find(','), std::string::npos) << files;
    const QImage img(QString::fromStdString(dir.Path(files)));
    ASSERT_EQ(img.size(), QSize(w, h));
    for (int y : {4, h / 2 - 4, h / 2 + 4, h - 4})
        for (int x : {4, w / 3 - 4, w / 3 + 4, w / 2, w - 4})
        {
            const QColor want = Bars(w, h, x, y);
            EXPECT_TRUE(QxTest::SameColour(img.pixel(x, y), want.rgb(), 2))
                << "at " << x << "," << y << ": " << std::hex << img.pixel(x, y) << " want " << want.rgb();
        }
}

// The name is "Cam%03d_<title>_" + 17 digits of the picture's time in the zone; the type
// picks the extension and the format.
TEST(SnapshotFiles, NamesAndTypes)
{
    const std::vector<unsigned char> rec = BarsRecord(64, 32);
    const TIME_ZONE_INFORMATION berlin = Zone("Europe/Berlin");
    struct Case
    {
        int type;
        const TIME_ZONE_INFORMATION *zone;
        const char *name;
        QByteArray magic;
    } cases[] = {
        {0, nullptr, "Cam001_Door_20260701123456789.jpg", QByteArray("\xFF\xD8\xFF", 3)},
        {1, nullptr, "Cam001_Door_20260701123456789.png", QByteArray("\x89PNG", 4)},
        {2, nullptr, "Cam001_Door_20260701123456789.bmp", QByteArray("BM")},
        {-3, nullptr, "Cam001_Door_20260701123456789.bmp", QByteArray("BM")},
        {0, &berlin, "Cam001_Door_20260701143456789.jpg", QByteArray("\xFF\xD8\xFF", 3)},
    };
    for (const Case &c : cases)
    {
        QxTest::TempDir dir;
        QList<stDef_SnapshotChInfo> list{Channel(rec, 0, QStringLiteral("Door"))};
        Snap(list, c.type, dir.Path(), c.zone);
        ASSERT_EQ(Files(dir.Path()), std::string(c.name)) << c.type;
        EXPECT_EQ(Head(QString::fromStdString(dir.Path(c.name)), int(c.magic.size())), c.magic) << c.name;
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Cam001_Door_\\d{17}$"))
                    .match(CSnapshotPic::s_F_s_FileName(0, QStringLiteral("Door"), kTime, nullptr))
                    .hasMatch());
}

// Channels without a picture are skipped; titles cannot leave the folder or hide the file.
TEST(SnapshotFiles, ListsTitlesAndFolders)
{
    const std::vector<unsigned char> a = BarsRecord(64, 32), b = BarsRecord(32, 16);
    std::vector<unsigned char> empty(680 + 64);
    SetHead(empty.data(), 0, 0);
    {
        QxTest::TempDir dir;
        QList<stDef_SnapshotChInfo> list{Channel(a, 0, QStringLiteral("A")), Channel(empty, 1, QStringLiteral("B")),
                                         Channel(b, 2, QStringLiteral("C")), Channel({}, 3, QStringLiteral("D"))};
        Snap(list, 1, dir.Path());
        EXPECT_EQ(Files(dir.Path()), "Cam001_A_20260701123456789.png,Cam003_C_20260701123456789.png");
        EXPECT_EQ(QImage(QString::fromStdString(dir.Path("Cam003_C_20260701123456789.png"))).size(), QSize(32, 16));
    }
    {
        QxTest::TempDir dir;
        const std::string inner = dir.Path("in");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(inner)));
        QList<stDef_SnapshotChInfo> list{Channel(a, 0, QStringLiteral("../x")),
                                         Channel(a, 1, QStringLiteral("a/b\\c\td")),
                                         Channel(a, 2, QStringLiteral(".hidden"))};
        Snap(list, 0, inner);
        EXPECT_EQ(Files(inner), "Cam001__._x_20260701123456789.jpg,Cam002_a_b_c_d_20260701123456789.jpg,"
                                "Cam003__hidden_20260701123456789.jpg");
        EXPECT_TRUE(Files(dir.Path()).empty());
    }
    {
        // The folder is not made; nothing else happens for no list or an empty one.
        QxTest::TempDir dir;
        QList<stDef_SnapshotChInfo> list{Channel(a, 0, QStringLiteral("A"))};
        Snap(list, 1, dir.Path("missing"));
        EXPECT_FALSE(QDir(QString::fromStdString(dir.Path("missing"))).exists());
        QList<stDef_SnapshotChInfo> none;
        Snap(none, 1, dir.Path());
        stDef_SnapshotInfo nullList;
        gLib_S_Snapshot(nullList, 1, QString::fromStdString(dir.Path()));
        EXPECT_TRUE(Files(dir.Path()).empty());
    }
}

// Records whose header does not describe a picture inside the record give no file and no
// crash; the record ends where its mapping does, so a read past it would fault.
TEST(SnapshotFiles, BadHeadersGiveNoFile)
{
    struct Case
    {
        const char *what;
        int w, h;
        int64_t sizeImage; // -1: w x h x 3 / 2
        size_t recBytes;   // readable bytes of the record
    } cases[] = {
        {"width 0", 0, 32, -1, 680 + 64 * 32 * 3 / 2},
        {"height 0", 64, 0, -1, 680 + 64 * 32 * 3 / 2},
        {"negative width", -64, 32, 0, 680 + 64 * 32 * 3 / 2},
        {"odd width", 63, 32, -1, 680 + 64 * 32 * 3 / 2},
        {"odd height", 64, 31, -1, 680 + 64 * 32 * 3 / 2},
        {"image size below w x h x 3 / 2", 64, 32, 64 * 32, 680 + 64 * 32 * 3 / 2},
        {"picture beyond the record", 1920, 1080, -1, 680 + 64 * 32 * 3 / 2},
        {"size that overflows 32 bits", 65536, 65536, 0xFFFFFFFF, 680 + 64 * 32 * 3 / 2},
        {"head only", 64, 32, -1, 680},
        {"shorter than the head", 64, 32, -1, 600},
    };
    QxTest::TempDir dir;
    for (const Case &c : cases)
    {
        GuardedRecord g(std::max<size_t>(c.recBytes, 680));
        ASSERT_NE(g.rec, nullptr);
        SetHead(g.rec, c.w, c.h, kTime, c.sizeImage);
        stDef_SnapshotChInfo ch = g.Channel(0);
        ch.vm_nDecSize = c.recBytes;
        QList<stDef_SnapshotChInfo> list{ch};
        Snap(list, 1, dir.Path());
        EXPECT_TRUE(Files(dir.Path()).empty()) << c.what;
        CMemManage pic;
        EXPECT_FALSE(CSnapshotPic::s_F_b_Convert(ch, pic)) << c.what;
        EXPECT_EQ(pic.m_F_n_GetMemSize(), 0u) << c.what;
    }
    // A picture that ends exactly where its mapping ends is read whole, also at widths the
    // scaler does not take in one block.
    for (int w : {64, 66})
    {
        QxTest::TempDir out;
        const int h = 32;
        GuardedRecord g(672 + size_t(w) * h * 3 / 2);
        const std::vector<unsigned char> good = BarsRecord(w, h);
        std::memcpy(g.rec, good.data(), g.size);
        QList<stDef_SnapshotChInfo> list{g.Channel(4)};
        Snap(list, 1, out.Path());
        EXPECT_EQ(Files(out.Path()), "Cam005_Bad_20260701123456789.png") << w;
    }
}

// The picture is taken once: a record rewritten after the conversion does not reach it.
// Widths that are not a multiple of 4 keep DIB rows padded to 4 bytes.
TEST(SnapshotFiles, TheCopyIsTakenOnceAndRowsArePadded)
{
    std::vector<unsigned char> rec = SolidRecord(66, 20, QColor(255, 0, 0));
    CMemManage pic;
    ASSERT_TRUE(CSnapshotPic::s_F_b_Convert(Channel(rec, 0, QString()), pic));
    const std::vector<unsigned char> blue = SolidRecord(66, 20, QColor(0, 0, 255), kTime + 40);
    std::memcpy(rec.data(), blue.data(), rec.size());
    EXPECT_EQ(CSnapshotPic::s_F_n_Time(pic), kTime);
    const BITMAPINFOHEADER bmi = CSnapshotPic::s_F_st_Header(pic);
    EXPECT_EQ(bmi.biBitCount, 24);
    EXPECT_EQ(bmi.biCompression, 0u);
    EXPECT_EQ(bmi.biSizeImage, DWORD(200 * 20)); // 66 x 3 = 198, padded to 200
    EXPECT_EQ(pic.m_F_n_GetMemSize(), 680u + 200 * 20);
    const QImage img = CSnapshotPic::s_F_img_ToImage(pic);
    ASSERT_EQ(img.size(), QSize(66, 20));
    for (QPoint p : {QPoint(0, 0), QPoint(65, 0), QPoint(0, 19), QPoint(65, 19), QPoint(33, 10)})
        EXPECT_TRUE(QxTest::SameColour(img.pixel(p), qRgb(255, 0, 0), 2)) << p.x() << "," << p.y();
}

// The library's entry points are found by their plain names.
TEST(SnapshotFiles, EntryPointsAreFoundByName)
{
    void *lib = dlopen("libKvl_Snapshot.so", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        lib = dlopen("libKvl_Snapshot.so", RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto one = reinterpret_cast<PFN_gLib_S_SnapshotOne>(dlsym(lib, "gLib_S_SnapshotOne"));
    auto all = reinterpret_cast<PFN_gLib_S_SnapshotAll>(dlsym(lib, "gLib_S_SnapshotAll"));
    auto save = reinterpret_cast<PFN_gLib_S_Snapshot>(dlsym(lib, "gLib_S_Snapshot"));
    EXPECT_EQ(one, &gLib_S_SnapshotOne);
    EXPECT_EQ(all, &gLib_S_SnapshotAll);
    ASSERT_EQ(save, &gLib_S_Snapshot);
    QxTest::TempDir dir;
    const std::vector<unsigned char> rec = BarsRecord(64, 32);
    QList<stDef_SnapshotChInfo> list{Channel(rec, 6, QStringLiteral("Yard"))};
    stDef_SnapshotInfo info;
    info.vm_pChList = &list;
    save(info, 2, QString::fromStdString(dir.Path()));
    EXPECT_EQ(Files(dir.Path()), "Cam007_Yard_20260701123456789.bmp");
    dlclose(lib);
}

// A write that leaves no file (the folder is missing, or is a file) is reported.
TEST(SnapshotFiles, FailedWritesAreReported)
{
    QxTest::TempDir dir;
    const std::vector<unsigned char> rec = BarsRecord(64, 32);
    std::ofstream(dir.Path("file")) << "x";
    for (const std::string &folder : {dir.Path("missing"), dir.Path("file")})
    {
        QList<stDef_SnapshotChInfo> list{Channel(rec, 0, QStringLiteral("Door"))};
        const std::string log = DebugLines(dir.Path("debug.txt"), [&] { Snap(list, 1, folder); });
        EXPECT_NE(log.find("snapshot: cannot write " + folder + "/Cam001_Door_20260701123456789.png"), std::string::npos)
            << log;
    }
    EXPECT_EQ(Files(dir.Path()), "debug.txt,file");
}
