// The settings archive across installations: it carries the stored passwords only as this
// installation's ciphertext, never its key, and an import names every password that the
// importing installation's key cannot open.
#include "setupcore/CSettingArchive.h"

#include "global/crypto/CWinAES_QX.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SettingArchiveTests
{
    namespace fs = std::filesystem;

    std::vector<std::string> Entries(const std::string &vl_sArchive)
    {
        std::vector<std::string> out;
        int err = 0;
        zip_t *z = zip_open(vl_sArchive.c_str(), ZIP_RDONLY, &err);
        if (!z)
            return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            out.push_back(zip_get_name(z, zip_uint64_t(i), 0));
        zip_discard(z);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string Enc(const char *vl_szPlain)
    {
        return CWinAES_QX::s_F_sz_Encrypt(QString::fromLatin1(vl_szPlain)).toStdString();
    }
}

using namespace SettingArchiveTests;

// Same installation: every password opens. Another installation (its own key file): the
// camera, the account and the other stored secrets are named, while empty passwords,
// non-secret hexadecimal and flags named like passwords are not.
TEST(SettingArchive, ForeignPasswordsAreNamedOnImport)
{
    QxTest::TempInstance inst;
    QxTest::TempDir out;
    const std::string cfg = QxInstance::ConfigDir();
    ASSERT_TRUE(QxInstance::MakeDirs(cfg));
    const std::string hex32(32, 'A');
    std::ofstream(cfg + "/system.xml")
        << "<root><System AutoPassword=\"" << Enc("auto") << "\" Serial=\"" << hex32 << "\" UsePassword=\"1\"/>"
        << "<Device><D000 Name=\"Gate\" PWD=\"" << Enc("camsecret") << "\"><C000 Name=\"Gate\"/></D000>"
        << "<D001 Name=\"Yard\" PWD=\"\"/></Device>"
        << "<User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"" << Enc("adminpw") << "\"/></User></root>";
    std::ofstream(cfg + "/event.xml") << "<root><SMTP SMTPPWD=\"" << Enc("mail") << "\"/></root>";
    ASSERT_TRUE(fs::exists(cfg + "/" + CWinAES_QX::vs_szKeyFileName));

    const std::string archive = out.Path("backup.pck");
    ASSERT_EQ(CSettingArchive::s_F_n_Pack(archive, cfg), 0);
    EXPECT_EQ(Entries(archive), (std::vector<std::string>{"event.xml", "system.xml"}))
        << "only the configuration files: no key file";

    ASSERT_EQ(CSettingArchive::s_F_n_Unpack(archive, cfg), 0);
    EXPECT_TRUE(CSettingArchive::s_F_v_ForeignPasswords(cfg).empty());

    // A fresh installation: nothing configured yet, a key of its own.
    fs::remove_all(cfg);
    ASSERT_TRUE(QxInstance::MakeDirs(cfg));
    ASSERT_FALSE(Enc("probe").empty());
    ASSERT_EQ(CSettingArchive::s_F_n_Unpack(archive, cfg), 0);
    EXPECT_EQ(CSettingArchive::s_F_v_ForeignPasswords(cfg),
              (std::vector<std::string>{"event.xml /root/SMTP SMTPPWD", "system.xml /root/System AutoPassword",
                                        "camera \"Gate\" (D000)", "user \"admin\""}));

    // Once entered again under this installation's key the camera is no longer named.
    const std::string text = QxTest::ReadFile(cfg + "/system.xml");
    EXPECT_EQ(text.find("camsecret"), std::string::npos);
    std::ofstream(cfg + "/system.xml") << "<root><Device><D000 Name=\"Gate\" PWD=\"" << Enc("camsecret")
                                       << "\"/></Device></root>";
    std::ofstream(cfg + "/event.xml") << "<root/>";
    EXPECT_TRUE(CSettingArchive::s_F_v_ForeignPasswords(cfg).empty());
}
