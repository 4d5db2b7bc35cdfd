// Messages on the log pipes, as any process of the user may send them.

#include "outside/Kvl_Database/LogPipeWire.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > QxLogWire::kMaxMessage)
        return 0;
    std::vector<QxLogWire::Record> recs;
    std::string why;
    if (!QxLogWire::DecodeMessage(data, size, ~0u, recs, &why))
    {
        if (!recs.empty() || why.empty())
            std::abort();
        return 0;
    }
    // What decodes encodes back to a message that decodes to as many records.
    std::vector<std::vector<unsigned char>> encoded;
    for (const QxLogWire::Record &r : recs)
        encoded.push_back(QxLogWire::EncodeRecord(r));
    std::vector<const std::vector<unsigned char> *> parts;
    size_t total = QxLogWire::kHeadSize;
    for (const auto &e : encoded)
    {
        parts.push_back(&e);
        total += e.size();
    }
    if (total > QxLogWire::kMaxMessage)
        return 0;
    const std::vector<unsigned char> msg = QxLogWire::EncodeMessage(parts);
    std::vector<QxLogWire::Record> again;
    if (!QxLogWire::DecodeMessage(msg.data(), msg.size(), ~0u, again, &why) || again.size() != recs.size())
        std::abort();
    return 0;
}
