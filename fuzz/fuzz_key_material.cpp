// Files of a web folder, as the static servers' key check reads them.

#include "base/CKeyMaterial.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    CKeyMaterial::s_F_b_Holds(data, size);
    // A private key after any bytes is found: an Ed25519 key in PKCS#8.
    std::string withKey(reinterpret_cast<const char *>(data), size);
    withKey += std::string("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
    withKey += std::string(32, '\x5a');
    if (!CKeyMaterial::s_F_b_Holds(withKey.data(), withKey.size()))
        std::abort();
    return 0;
}
