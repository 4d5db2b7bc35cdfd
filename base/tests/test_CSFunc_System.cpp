/*
 * Checks the part of CSFunc that offers Windows-style services on Linux: splitting command lines,
 * starting, finding and ending programs, handling folders and files, and registry values. Several
 * process tests start this test binary again, where a QX_CHILD body chosen by --qx-child runs as a
 * program of its own and reports through an output file or its exit code. Helpers at the top read
 * /proc to see which processes live, and poll where a process needs time. Files are made in
 * temporary folders, and changed environment variables are put back.
 */
#include "base/CSFunc.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace fs = std::filesystem;

namespace
{
    QString Q(const std::string &s) { return QString::fromStdString(s); }

    bool IsDir(const std::string &p) { return fs::is_directory(p); }

    // pids of this user's live processes running exactly that executable
    std::vector<pid_t> PidsOf(const std::string &exe)
    {
        std::vector<pid_t> out;
        for (auto &e : fs::directory_iterator("/proc"))
        {
            // Names in /proc that are not numbers, such as "self", give 0 here and are passed
            // over.
            pid_t pid = atoi(e.path().filename().c_str());
            if (pid <= 0)
                continue;
            // A process may end during the walk, or its link may not be readable. With an error
            // code the call then returns an empty path, which matches nothing, where the other
            // form would throw.
            std::error_code ec;
            if (fs::read_symlink(e.path() / "exe", ec) == exe)
                out.push_back(pid);
        }
        return out;
    }

    // True when the process has no readable stat entry or is in state Z or X. A zombie has to
    // count as gone, because an ended child keeps its entry in /proc until its parent collects it.
    bool Gone(pid_t pid)
    {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string s;
        std::getline(f, s);
        // The program name stands in brackets and may hold blanks and brackets itself, so the last
        // ")" is the one that ends it. The state letter follows after one blank: in "12 (a) b) Z
        // 1" it is the Z.
        auto p = s.rfind(')');
        return s.empty() || (p != std::string::npos && p + 2 < s.size() && (s[p + 2] == 'Z' || s[p + 2] == 'X'));
    }

    // Asks every 10 ms until the condition holds or the time is up. The condition is tested before
    // the clock, so it is asked at least once even with a limit of 0.
    template <class Pred> bool WaitFor(Pred pred, int ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void CopyExe(const std::string &from, const std::string &to)
    {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // Gives the owner read, write and execute rights and nobody else any, whatever mode the
        // source had.
        fs::permissions(to, fs::perms::owner_all);
    }

    // Runs a program tied to the test (as the kit starts every program) and waits for it.
    int RunAndWait(const std::vector<std::string> &args)
    {
        // The first entry is the program and the rest are its arguments; at() throws if the list
        // is empty. A program that cannot be started gives -1.
        const pid_t pid = QxTest::SpawnProgram(args.at(0), {args.begin() + 1, args.end()}, {});
        if (pid <= 0)
            return -1;
        return QxTest::WaitChild(pid, 20000);
    }
}

// ---------------------------------------------------------------- command lines

struct SplitCase
{
    const char *line;
    std::vector<std::string> args;
};

TEST(CSFuncSystem, SplitsCommandLinesLikeWindows)
{
    // The cases fix the rules. Quotes hold blanks together, and an empty pair gives an empty
    // argument. A backslash is ordinary, as in C:\dir\file, unless it stands before a quote: \" is
    // a literal quote, and the two in "x\\" become one before the closing quote. A doubled quote
    // inside quotes gives a single one.
    const SplitCase cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {R"("hello world" x)", {"hello world", "x"}},
        {R"(say\"hi\")", {R"(say"hi")"}},
        {R"("a \"quoted\" word")", {R"(a "quoted" word)"}},
        {R"(C:\dir\file "x\\" y)", {R"(C:\dir\file)", R"(x\)", "y"}},
        {R"("" b)", {"", "b"}},
        {R"("in ""double"" quotes")", {R"(in "double" quotes)"}},
        {R"("other.exe" --flag)", {"other.exe", "--flag"}},
    };
    for (const auto &c : cases)
    {
        QStringList got = CSFunc::s_F_s_SplitCmdLine(QString::fromUtf8(c.line));
        std::vector<std::string> g;
        for (auto &s : got)
            g.push_back(s.toStdString());
        EXPECT_EQ(g, c.args) << c.line;
    }
}

// ---------------------------------------------------------------- processes

QX_CHILD(write_args)
{
    // args[0] is the output file; the rest are written one per line
    const char *fdText = getenv("QX_TEST_OPEN_FD");
    // F_GETFD fails with -1 on a descriptor that is not open, so this asks whether the parent's
    // descriptor came across. Without the variable the answer is false.
    const bool leaked = fdText && fcntl(atoi(fdText), F_GETFD) != -1;
    std::ofstream out(args.at(0));
    for (size_t i = 1; i < args.size(); ++i)
        out << args[i] << "\n";
    // Records the window setting the child was started with; an unset variable leaves the text
    // after "show=" empty.
    out << "show=" << (getenv("QX_SHOW_WINDOW") ? getenv("QX_SHOW_WINDOW") : "") << "\n";
    out << "leaked=" << leaked << "\n";
    return 0;
}

TEST(CSFuncSystem, StartsProgramWithBlanksAndQuotesInPathAndArguments)
{
    QxTest::TempDir tmp;
    fs::create_directories(tmp.Path("prog folder"));
    const std::string exe = tmp.Path("prog folder/helper prog");
    // The copy gives a program whose own path contains blanks and which still understands
    // --qx-child.
    CopyExe(QxTest::SelfExe(), exe);
    const std::string out = tmp.Path("args out.txt");

    const QString argText = QStringLiteral("--qx-child write_args \"%1\" \"two words\" say\\\"hi\\\" \"other.exe\"")
                                .arg(Q(out));
    // a descriptor without close-on-exec must not reach the child
    int fd = open(exe.c_str(), O_RDONLY);
    // Descriptors 0 to 2 are open in a child anyway, so a lower number would prove nothing.
    ASSERT_GE(fd, 3);
    setenv("QX_TEST_OPEN_FD", std::to_string(fd).c_str(), 1);
    // The third argument asks for a hidden window, which the child sees as show=0, and the last is
    // the wait in milliseconds. The output file is read right after, so the call has to last until
    // the child has ended.
    const bool started = CSFunc::s_F_b_CreateProc(Q(exe), argText, false, 20000);
    // Undone before the ASSERT below, which would otherwise leave the variable and the descriptor
    // behind when the start fails.
    unsetenv("QX_TEST_OPEN_FD");
    close(fd);
    ASSERT_TRUE(started);

    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Three arguments, then the show and leaked lines; the first argument names the file and is
    // not written. The last argument looks like a program name and must still arrive as an
    // argument.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "two words");
    EXPECT_EQ(lines[1], "say\"hi\"");
    EXPECT_EQ(lines[2], "other.exe");
    EXPECT_EQ(lines[3], "show=0");
    EXPECT_EQ(lines[4], "leaked=0");
}

TEST(CSFuncSystem, StartFailsForMissingProgram)
{
    QxTest::TempDir tmp;
    // The wait is 0, so the failure must be reported by the start itself and not through an exit
    // code.
    EXPECT_FALSE(CSFunc::s_F_b_CreateProc(Q(tmp.Path("no such program")), QString(), true, 0));
    EXPECT_FALSE(CSFunc::s_F_b_CreateProc(QString(), QString(), true, 0));
}

// Runs inside a copy of this test binary placed in the temporary program folder.
QX_CHILD(find_and_close)
{
    // The parent sees nothing but the exit code, so each step that fails returns a number of its
    // own, from 10 to 15.
    const QString name = QString::fromStdString(args.at(0));
    const DWORD inside = DWORD(std::stoul(args.at(1)));
    QList<DWORD> ids;
    CSFunc::s_S_FindProc(name, ids, 0);
    // The list must hold exactly the process of this folder. The one of the same name elsewhere is
    // running too, and would make it longer. The name is given with .exe, while the file on disk
    // has no extension.
    if (ids != QList<DWORD>{inside})
        return 10;
    CSFunc::s_S_FindProc(name.toUpper(), ids, 0); // names compare without regard to case
    if (ids != QList<DWORD>{inside})
        return 11;
    // The last argument names a process to leave out. The list still holds an id from the call
    // before, so this also shows that it is emptied first.
    CSFunc::s_S_FindProc(name, ids, inside);
    if (!ids.isEmpty())
        return 12;
    if (!CSFunc::s_F_b_CloseProc(name))
        return 13;
    // Looked up without any pause, so the process must be out of the listing by the time the
    // closing call returns.
    CSFunc::s_S_FindProc(name, ids, 0);
    if (!ids.isEmpty())
        return 14;
    // Having nothing to end counts as success.
    if (!CSFunc::s_F_b_CloseProc(QStringLiteral("nothing_runs_by_this_name.exe")))
        return 15;
    return 0;
}

TEST(CSFuncSystem, FindsAndEndsOnlyProgramsOfTheProgramFolder)
{
    if (!fs::exists("/bin/sleep"))
        GTEST_SKIP() << "no /bin/sleep";
    QxTest::TempDir tmp;
    fs::create_directories(tmp.Path("prog"));
    fs::create_directories(tmp.Path("other"));
    const std::string inside = tmp.Path("prog/qxsleepy");
    const std::string outside = tmp.Path("other/qxsleepy");
    CopyExe("/bin/sleep", inside);
    CopyExe("/bin/sleep", outside);
    // The search goes by the folder of the program that calls it, so the caller has to sit next to
    // the program it looks for; this copy does.
    CopyExe(QxTest::SelfExe(), tmp.Path("prog/qxtests"));

    // With a wait of 0 the call returns while the program sleeps on for its 30 seconds.
    ASSERT_TRUE(CSFunc::s_F_b_CreateProc(Q(inside), QStringLiteral("30"), false, 0));
    ASSERT_TRUE(CSFunc::s_F_b_CreateProc(Q(outside), QStringLiteral("30"), false, 0));
    std::vector<pid_t> in, out;
    // A new process shows the old executable in /proc until it has loaded its own, so the ids may
    // take a moment to appear. The condition also stores the two lists used below.
    ASSERT_TRUE(WaitFor([&] { return (in = PidsOf(inside)).size() == 1 && (out = PidsOf(outside)).size() == 1; }));

    EXPECT_EQ(RunAndWait({tmp.Path("prog/qxtests"), "--qx-child", "find_and_close", "qxsleepy.exe",
                          std::to_string(in[0])}),
              0);
    EXPECT_TRUE(WaitFor([&] { return Gone(in[0]); }));
    EXPECT_FALSE(Gone(out[0])) << "a program of the same name in another folder was ended";
    // The program outside the folder was meant to survive, so the test ends it itself and does not
    // leave it asleep.
    kill(out[0], SIGKILL);
}

TEST(CSFuncSystem, WaitsForTheProgramToEnd)
{
    QxTest::TempDir tmp;
    const std::string out = tmp.Path("done.txt");
    // a wait long enough: the file exists on return
    ASSERT_TRUE(CSFunc::s_F_b_CreateProc(Q(QxTest::SelfExe()), QStringLiteral("--qx-child write_args \"%1\"").arg(Q(out)),
                                         true, -1));
    // Opened without polling: a call that returned early would find the file missing or
    // unfinished. With no further arguments the show line comes first, and it is 1 because a
    // visible window was asked for.
    std::ifstream in(out);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "show=1");
}

// ---------------------------------------------------------------- folders and files

TEST(CSFuncSystem, CreatesFoldersAndTheFolderOfAFilePath)
{
    QxTest::TempDir tmp;
    const std::string base = tmp.Path("x");
    // A plain file where the later cases need a folder, which makes creating anything below it
    // fail.
    std::ofstream(tmp.Path("plainfile")) << "x";
    struct Case
    {
        std::string path;
        int result;
        std::string mustBeDir;  // empty: nothing
        std::string mustNotExist;
    } cases[] = {
        {base + "/a/b/c", 1, base + "/a/b/c", ""},
        {base + "/a/b/c", 1, base + "/a/b/c", ""},                     // exists already
        {base + "/d/e/file.txt", 1, base + "/d/e", base + "/d/e/file.txt"},
        {tmp.Path("plainfile/sub"), 0, "", ""},                        // a file is in the way
        {tmp.Path("plainfile/sub/file.txt"), 0, "", ""},               // its folder cannot be made
    };
    for (const auto &c : cases)
    {
        // The result is 1 when the folder is there afterwards, even if it was there before, and 0
        // when it cannot be made. A last part such as file.txt is taken for a file name: its
        // folder is created and the name itself is not.
        EXPECT_EQ(CSFunc::s_F_n_CreateDirectorys(Q(c.path)), c.result) << c.path;
        if (!c.mustBeDir.empty())
        {
            EXPECT_TRUE(IsDir(c.mustBeDir)) << c.path;
        }
        if (!c.mustNotExist.empty())
        {
            EXPECT_FALSE(fs::exists(c.mustNotExist)) << c.path;
        }
    }
    // Windows separators are taken for "/"
    EXPECT_EQ(CSFunc::s_F_n_CreateDirectorys(Q(base) + QStringLiteral("\\w1\\w2")), 1);
    EXPECT_TRUE(IsDir(base + "/w1/w2"));
}

TEST(CSFuncSystem, RemovesEmptyTreesAndParentsBelowTheRoot)
{
    QxTest::TempDir tmp;
    const std::string root = tmp.Path("root");
    fs::create_directories(root + "/p/q/t/u1/v");
    fs::create_directories(root + "/p/q/t/u2");
    // Empty folders inside t go first, then t, then its parents q and p, which are empty by now.
    // The root passed last is where the climb ends, and it is kept although it is empty too.
    EXPECT_NE(CSFunc::s_F_n_RemoveDirectorys(Q(root + "/p/q/t"), true, Q(root)), 0);
    EXPECT_FALSE(fs::exists(root + "/p")) << "empty parents stay";
    EXPECT_TRUE(IsDir(root)) << "the root was removed";

    // a folder that holds a file stays, and so do its parents
    fs::create_directories(root + "/k/l/m");
    std::ofstream(root + "/k/l/m/keep.txt") << "x";
    // The file blocks m, so the result is 0 and the parents l and k are still needed.
    EXPECT_EQ(CSFunc::s_F_n_RemoveDirectorys(Q(root + "/k/l/m"), true, Q(root)), 0);
    EXPECT_TRUE(fs::exists(root + "/k/l/m/keep.txt"));
}

TEST(CSFuncSystem, ListsFilesAndFolders)
{
    QxTest::TempDir tmp;
    const std::string d = tmp.Path("tree");
    fs::create_directories(d + "/sub/deep");
    fs::create_directories(d + "/conf.xml/inner");
    // The set has a folder named like a file, conf.xml, and an extension in capitals, to show what
    // the pattern is compared with.
    for (auto f : {"/a.xml", "/b.txt", "/sub/c.xml", "/sub/deep/d.XML", "/conf.xml/e.xml", "/conf.xml/inner/f.xml"})
        std::ofstream(d + f) << "data";

    // Directory entries come in no fixed order, so both sides are compared sorted.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // Cuts the tree's own path off the front, leaving names such as /a.xml. The length is counted
    // in bytes, which equals the characters as long as the temporary path is plain ASCII.
    auto rel = [&](QStringList l) {
        for (auto &s : l)
            s = s.mid(int(d.size()));
        return sorted(l);
    };

    QStringList all;
    // The pattern *.* also takes names without a dot, in the Windows manner, which is why sub and
    // deep are entered.
    CSFunc::s_S_EnumerateFiles(Q(d), QStringLiteral("*.*"), all, true);
    EXPECT_EQ(rel(all), QStringList({"/a.xml", "/b.txt", "/conf.xml/e.xml", "/conf.xml/inner/f.xml", "/sub/c.xml",
                                     "/sub/deep/d.XML"}));

    // the pattern also picks the folders that are entered
    QStringList xml;
    CSFunc::s_S_EnumerateFiles(Q(d), QStringLiteral("*.xml"), xml, true);
    // The file /sub/c.xml is absent because "sub" does not match *.xml, while conf.xml does and is
    // entered; its folder inner is skipped for the same reason.
    EXPECT_EQ(rel(xml), QStringList({"/a.xml", "/conf.xml/e.xml"}));

    QStringList flat;
    CSFunc::s_S_EnumerateFiles(Q(d), QStringLiteral("*.*"), flat, false);
    EXPECT_EQ(rel(flat), QStringList({"/a.xml", "/b.txt"}));

    QStringList names, full;
    // The path may end in a pattern or in a slash. With false the bare names come back, with true
    // the full paths, and the trailing slash is not doubled in them.
    CSFunc::s_S_EnumerateFolder(Q(d) + QStringLiteral("\\*.*"), names, false);
    EXPECT_EQ(sorted(names), QStringList({"conf.xml", "sub"}));
    CSFunc::s_S_EnumerateFolder(Q(d + "/"), full, true);
    EXPECT_EQ(rel(full), QStringList({"/conf.xml", "/sub"}));
}

TEST(CSFuncSystem, FileInfoAndSize)
{
    QxTest::TempDir tmp;
    std::ofstream(tmp.Path("five.bin")) << "12345";
    fs::create_directories(tmp.Path("folder"));

    CSFunc::WIN32_FIND_DATAW fd;
    ASSERT_TRUE(CSFunc::s_F_b_GetFileInfo(Q(tmp.Path("five.bin")), &fd));
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_EQ(QString::fromUtf16(fd.cFileName), QStringLiteral("five.bin"));
    // The time counts steps of 100 ns from the year 1601, so the high half of a present-day date
    // cannot be 0.
    EXPECT_GT(fd.ftLastWriteTime.dwHighDateTime, 0u);

    // A pattern in the last part is resolved to the matching entry, and the structure receives the
    // real name.
    ASSERT_TRUE(CSFunc::s_F_b_GetFileInfo(tmp.Path("fi*.b?n").c_str(), &fd));
    EXPECT_EQ(QString::fromUtf16(fd.cFileName), QStringLiteral("five.bin"));

    // A null structure is allowed and turns the call into a plain test for existence.
    ASSERT_TRUE(CSFunc::s_F_b_GetFileInfo(Q(tmp.Path("folder")), nullptr));
    CSFunc::s_F_b_GetFileInfo(Q(tmp.Path("folder")), &fd);
    EXPECT_TRUE(fd.dwFileAttributes & CSFunc::vs_nFILE_ATTRIBUTE_DIRECTORY);

    // A leftover value, to show that a failed lookup clears the structure and does not leave old
    // data in it.
    fd.nFileSizeLow = 77;
    EXPECT_FALSE(CSFunc::s_F_b_GetFileInfo(Q(tmp.Path("missing*")), &fd));
    EXPECT_EQ(fd.nFileSizeLow, 0u);
    EXPECT_FALSE(CSFunc::s_F_b_GetFileInfo(QString(), nullptr));

    EXPECT_EQ(CSFunc::s_F_n_GetFileSize(Q(tmp.Path("five.bin"))), 5);
    // A missing file gives 0, the same as an empty one, so the size cannot serve to tell whether a
    // file exists.
    EXPECT_EQ(CSFunc::s_F_n_GetFileSize(tmp.Path("missing").c_str()), 0);
}

TEST(CSFuncSystem, ProgramFolderAndLinks)
{
    CSFunc::INI ini;
    CSFunc::s_S_GetINI(QStringLiteral("player"), &ini);
    // The folder is given with its slash at the end, so a file name can be joined to it directly.
    EXPECT_EQ(ini.vm_sFolder, Q(QxInstance::ProgramDir() + "/"));
    EXPECT_EQ(ini.vm_sPath, Q(QxInstance::ProgramDir() + "/player"));

    QxTest::TempDir tmp;
    const std::string target = tmp.Path("my prog");
    CopyExe("/bin/true", target);
    // The name of the link decides its kind: this one becomes a symbolic link, while a name ending
    // in .desktop below becomes a desktop entry with the description as its comment.
    EXPECT_EQ(CSFunc::s_S_CreateLink(Q(target), Q(tmp.Path("link")), QStringLiteral("d")), 0);
    EXPECT_EQ(fs::read_symlink(tmp.Path("link")), target);

    EXPECT_EQ(CSFunc::s_S_CreateLink(Q(target), Q(tmp.Path("Start.desktop")), QStringLiteral("Starts it")), 0);
    std::ifstream in(tmp.Path("Start.desktop"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The target contains a blank, so its path must stand in quotes or the entry would start the
    // wrong program.
    EXPECT_NE(text.find("Exec=\"" + target + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=Starts it\n"), std::string::npos);
}

// ---------------------------------------------------------------- registry

TEST(CSFuncSystem, RegistryValuesRoundTrip)
{
    QxTest::TempInstance inst;
    const QString key = QStringLiteral("software\\TOLQVEX\\server_1");
    const DWORD v = 0x12345678;
    EXPECT_EQ(CSFunc::s_F_RegWrite(key, CSFunc::REG_DWORD, QStringLiteral("Channel"), &v, sizeof v), 0);

    DWORD back = 0;
    // Written and read with different separators and different case in both key and value name;
    // all of them must lead to the same value.
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(QStringLiteral("SOFTWARE/tolqvex/Server_1"), CSFunc::REG_DWORD,
                                         QStringLiteral("channel"), &back, sizeof back),
              0);
    EXPECT_EQ(back, v);

    char small[2];
    // The value has 4 bytes and the buffer 2. This has a code of its own, apart from the 2 given
    // for a missing value or a missing key.
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(key, CSFunc::REG_DWORD, QStringLiteral("Channel"), small, sizeof small), 234);
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(key, CSFunc::REG_DWORD, QStringLiteral("none"), &back, sizeof back), 2);
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(QStringLiteral("no\\key"), 0, QStringLiteral("x"), &back, sizeof back), 2);

    // A value name may hold separators and other special characters, and they must not be read as
    // part of the key path.
    const QString odd = QStringLiteral("a/b\\c@%");
    // The data begins with a zero byte, so its length has to come from the size passed and not
    // from a terminator.
    const char blob[] = {0, 1, 2, 3};
    EXPECT_EQ(CSFunc::s_F_RegWrite(key, CSFunc::REG_BINARY, odd, blob, sizeof blob), 0);
    char blobBack[4] = {};
    // Type 0 accepts a value of any type, here a binary one.
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(key, 0, odd, blobBack, sizeof blobBack), 0);
    EXPECT_EQ(memcmp(blob, blobBack, 4), 0);

    EXPECT_EQ(CSFunc::s_F_RegDelKeyValue(key, QStringLiteral("Channel")), 0);
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(key, 0, QStringLiteral("Channel"), &back, sizeof back), 2);
    EXPECT_EQ(CSFunc::s_F_RegDelKeyValue(QStringLiteral("no\\key"), QStringLiteral("x")), 2);
    // The parent key exists although it holds no value of its own.
    EXPECT_EQ(CSFunc::s_F_RegDelKeyValue(QStringLiteral("software\\TOLQVEX"), QStringLiteral("x")), 0);
    // A null pointer with a size above 0 is refused with 87 instead of being read.
    EXPECT_EQ(CSFunc::s_F_RegWrite(key, CSFunc::REG_BINARY, odd, nullptr, 4), 87);
}

TEST(CSFuncSystem, RunValueBecomesAnAutostartEntry)
{
    QxTest::TempInstance inst;
    QxTest::TempDir xdg;
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied at once, because the text getenv points to may change when the variable is set.
    // Below, the old pointer is merely tested for null, to tell an unset variable from an empty
    // one.
    const std::string saved = old ? old : "";
    // Autostart entries are written under this folder, so without the change the test would alter
    // the real login of the user who runs it.
    setenv("XDG_CONFIG_HOME", xdg.Path().c_str(), 1);

    const QString runKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    const QString cmd = QStringLiteral("\"/opt/qx app/Velmorant Kiv\" ManageSystemAutoLogin");
    // The size is in bytes and includes the terminator: 49 characters and one more make 50 units
    // of 2 bytes, 100 in all.
    EXPECT_EQ(CSFunc::s_F_RegWrite(runKey, CSFunc::REG_SZ, QStringLiteral("RUZOZE"), cmd.utf16(),
                                   DWORD((cmd.size() + 1) * 2)),
              0);
    // The name of the registry value becomes the name of the entry's file.
    const std::string file = xdg.Path("autostart/RUZOZE.desktop");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"/opt/qx app/Velmorant Kiv\" ManageSystemAutoLogin\n"), std::string::npos) << text;

    char16_t buf[128] = {};
    // Reading must give back the command exactly as written, quotes included, although it is kept
    // as a desktop entry.
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(runKey, CSFunc::REG_SZ, QStringLiteral("RUZOZE"), buf, sizeof buf), 0);
    EXPECT_EQ(QString::fromUtf16(buf), cmd);

    EXPECT_EQ(CSFunc::s_F_RegDelKeyValue(runKey, QStringLiteral("RUZOZE")), 0);
    // Deleting the value removes the file itself, so that the program is no longer started at
    // login, and a later read reports the value as missing.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(CSFunc::s_F_RegGetKeyValue(runKey, CSFunc::REG_SZ, QStringLiteral("RUZOZE"), buf, sizeof buf), 2);

    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
