// Key material in the forms and wrappings it reaches a web folder in, made by openssl at run
// time; next to it files that hold no private key (certificates inside other files, a
// signature, public keys, compressed noise) and must stay servable.
#include "base/CKeyMaterial.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{
    // Writes every case file into the folder: "key-*" hold a private key, "ok-*" do not.
    const char kMake[] = R"(set -e
cd "$1"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null
openssl rsa -in rsa.pem -traditional -outform DER -out k-pkcs1.der 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out k-pkcs8.der
openssl pkcs8 -topk8 -in rsa.pem -passout pass:x -outform DER -out k-enc.der
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null
openssl ec -in ec.pem -outform DER -out k-sec1.der 2>/dev/null
openssl genpkey -algorithm ED25519 -outform DER -out k-ed25519.der
openssl req -x509 -key ec.pem -subj /CN=t -days 1 -out crt.pem 2>/dev/null
openssl pkcs12 -export -inkey ec.pem -in crt.pem -passout pass:x -out k-bundle.p12
openssl x509 -in crt.pem -outform DER -out crt.der
openssl crl2pkcs7 -nocrl -certfile crt.pem -outform DER -out sig.p7
openssl pkey -in rsa.pem -pubout -outform DER -out pub.der
openssl pkey -in rsa.pem -pubout -out pub.pem
python3 - <<'EOF'
import base64, glob, gzip, io, os, random, tarfile, zipfile
r = random.Random(5)
noise = bytes(r.getrandbits(8) for _ in range(200000))
def put(name, data):
    open("case-" + name, "wb").write(data)
def tar(name, data):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w") as t:
        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))
    return b.getvalue()
def zipped(name, data):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("page.html", noise[:5000]); z.writestr(name, data)
    return b.getvalue()
for f in sorted(glob.glob("k-*")):
    d = open(f, "rb").read(); n = f[2:]
    put("key-" + n, d)
    put("key-" + n + "-after-a-byte", b"X" + d)
    put("key-" + n + "-after-noise", noise[:3001] + d + noise[:100])
    put("key-" + n + "-tar", tar(n, d))
    put("key-" + n + "-gz", gzip.compress(d))
    put("key-" + n + "-tgz", gzip.compress(tar(n, d)))
    put("key-" + n + "-zip", zipped(n, d))
    b64 = base64.b64encode(d)
    put("key-" + n + "-base64", b64)
    put("key-" + n + "-base64-lines", b"\n".join(b64[i:i + 64] for i in range(0, len(b64), 64)))
    put("key-" + n + "-in-json", b'{"k":"' + b"\\n".join(b64[i:i + 64] for i in range(0, len(b64), 64)).replace(b"/", b"\\/") + b'"}')
    put("key-" + n + "-base64url", b"var k='" + base64.urlsafe_b64encode(d).rstrip(b"=") + b"';")
pem = open("rsa.pem", "rb").read()
put("key-pem", pem)
put("key-pem-in-text", b"notes\n" + pem)
put("key-pem-legacy-encrypted", b"x\n-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nq83vEjRW\n-----END RSA PRIVATE KEY-----\n")
put("key-openssh", b"-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64.b64encode(b"openssh-key-v1\0" + noise[:300]) + b"\n")
put("key-openssh-body", base64.b64encode(b"openssh-key-v1\0" + noise[:300]))
put("key-putty", b"PuTTY-User-Key-File-3: ssh-ed25519\r\nEncryption: none\r\n")
put("key-certificate-file", open("crt.der", "rb").read())
put("key-certificate-pem-file", open("crt.pem", "rb").read())
put("ok-noise", noise)
put("ok-noise-gz", gzip.compress(noise))
put("ok-noise-zip", zipped("a.bin", noise[:50000]))
put("ok-certificate-inside", noise[:777] + open("crt.der", "rb").read() + noise[:50])
put("ok-signature-inside", b"MZ" + noise[:4000] + open("sig.p7", "rb").read() + noise[:100])
put("ok-public-key-inside", noise[:10] + open("pub.der", "rb").read())
put("ok-public-key-base64", b"var pub = '" + base64.b64encode(open("pub.der", "rb").read()) + b"';")
put("ok-certificate-base64", b"c=" + base64.b64encode(open("crt.der", "rb").read()))
put("ok-script-naming-armour", b"if (t.indexOf('-----BEGIN CERTIFICATE-----') > 0) parse(t);\n")
put("ok-page", b"<html><body>" + b"<p>text MIIEvQIBADANBgkqhkiG9w0BAQEFAASC</p>" * 50 + b"</body></html>")
put("ok-empty", b"")
EOF
)";
}

TEST(KeyMaterial, PrivateKeysAreFoundInEveryWrapping)
{
    QX_REQUIRE_TOOLS("openssl", "python3");
    QxTest::TempDir d;
    std::ofstream(d.Path("make.sh")) << kMake;
    ASSERT_EQ(QxTest::Shell("sh " + d.Path("make.sh") + " " + d.Path() + " >/dev/null"), 0);
    bool keys = false, clean = false;
    for (const auto &e : std::filesystem::directory_iterator(d.Path()))
    {
        const std::string name = e.path().filename().string();
        if (name.rfind("case-", 0) != 0)
            continue;
        const bool key = name.rfind("case-key-", 0) == 0;
        (key ? keys : clean) = true;
        const std::string bytes = QxTest::ReadFile(e.path().string());
        EXPECT_EQ(CKeyMaterial::s_F_b_Holds(bytes.data(), bytes.size()), key) << name;
        const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CKeyMaterial::s_F_b_FileHolds(fd), key) << name;
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << name;
        close(fd);
    }
    EXPECT_TRUE(keys && clean) << "the cases were made";
    EXPECT_TRUE(CKeyMaterial::s_F_b_FileHolds(-1));
}

// A file larger than what is looked at whole: a key across a window's edge, one at the end,
// none; and a large gzip stream.
TEST(KeyMaterial, LargeFilesAreLookedAtWindowByWindow)
{
    QX_REQUIRE_TOOLS("openssl");
    QxTest::TempDir d;
    ASSERT_EQ(QxTest::Shell("openssl genpkey -algorithm ED25519 -outform DER -out " + d.Path("k.der")), 0);
    const std::string key = QxTest::ReadFile(d.Path("k.der"));
    const size_t size = CKeyMaterial::vs_nWholeFile + (size_t(10) << 20);
    for (size_t at : {(size_t(8) << 20) - 10, size - key.size(), size_t(-1)})
    {
        {
            std::ofstream f(d.Path("big.bin"), std::ios::binary | std::ios::trunc);
            std::string block(size_t(1) << 20, 'a');
            for (size_t i = 0; i < size; i += block.size())
                f.write(block.data(), std::streamsize(std::min(block.size(), size - i)));
            if (at != size_t(-1))
            {
                f.seekp(std::streamoff(at));
                f.write(key.data(), std::streamsize(key.size()));
            }
        }
        const int fd = open(d.Path("big.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CKeyMaterial::s_F_b_FileHolds(fd), at != size_t(-1)) << at;
        close(fd);
    }
    // A gzip stream too large to be looked at whole, with the key near its end; the same
    // stream without the key.
    QX_REQUIRE_TOOLS("python3");
    for (bool withKey : {true, false})
    {
        const std::string py = "import gzip,os,sys; k=open(sys.argv[1],'rb').read() if sys.argv[3]=='1' else b''; "
                               "open(sys.argv[2],'wb').write(gzip.compress(os.urandom(" +
                               std::to_string(CKeyMaterial::vs_nWholeFile + (size_t(2) << 20)) + ")+k+b'end', 1))";
        ASSERT_EQ(QxTest::Shell("python3 -c \"" + py + "\" " + d.Path("k.der") + " " + d.Path("big.gz") + " " +
                                (withKey ? "1" : "0")),
                  0);
        ASSERT_GT(std::filesystem::file_size(d.Path("big.gz")), CKeyMaterial::vs_nWholeFile);
        const int fd = open(d.Path("big.gz").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CKeyMaterial::s_F_b_FileHolds(fd), withKey);
        close(fd);
    }
}

TEST(KeyMaterial, KeyAndCertificateNames)
{
    const std::pair<const char *, bool> cases[] = {
        {"server.key", true},  {"a/b/site.PEM.bak", true}, {"x.p12", true},     {"id.ppk", true},
        {"index.html", false}, {"keys.js", false},         {"monkey.png", false}, {"dir.key/file.txt", false},
    };
    for (const auto &[name, want] : cases)
        EXPECT_EQ(CKeyMaterial::s_F_b_KeyName(name), want) << name;
}
