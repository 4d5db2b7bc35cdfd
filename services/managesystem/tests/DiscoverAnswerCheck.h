#pragma once

#include <string>

// Checks a discovery answer field by field with an independent reader (python's struct
// module) against the expected values; "" when it matches, else the reader's complaints.
// Adapter fields are checked only when pl_szMac is not null ("" for all-zero fields).
namespace DiscoverAnswerCheck
{
    struct Expect
    {
        std::string sHost;           // both host-name fields
        int nHttpPort = 0;
        std::string sQorv;           // the id field, cut to 10 bytes
        bool bAdapter = false;       // check the adapter fields
        std::string sMac;            // "aa:bb:..", "" zero
        std::string sAddr, sMask, sGateway; // dotted, "" zero
    };
    std::string Check(const std::string &answer, const Expect &e);
}
