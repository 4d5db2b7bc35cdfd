/*
 * Turns log records into pipe messages and back. A message is a head followed by records, and each
 * record is its own head, a fixed part and the UTF-16 texts whose lengths the fixed part gives.
 * EncodeRecord builds single records and EncodeMessage joins them, while DecodeMessage checks the
 * lengths at each level before it hands anything out. Structures are copied as they lie in memory,
 * so both ends must agree on layout and byte order.
 */
#include "outside/Kvl_Database/LogPipeWire.h"

#include <cstring>

namespace QxLogWire
{
    namespace
    {
        void Put(std::vector<unsigned char> &out, const void *p, size_t n)
        {
            const auto *b = static_cast<const unsigned char *>(p);
            out.insert(out.end(), b, b + n);
        }

        // The result points into the given string, which must outlive it. Encoding cuts at the
        // limit that Reader::Text enforces, so an overlong text is shortened instead of having its
        // message refused.
        std::u16string_view Cut(const std::u16string &s)
        {
            std::u16string_view v(s);
            if (v.size() > kMaxTextUnits)
            {
                v = v.substr(0, kMaxTextUnits);
                // never leave half a surrogate pair at the cut
                if ((v.back() & 0xFC00) == 0xD800)
                    v.remove_suffix(1);
            }
            return v;
        }

        // Bounds-checked reading of one message.
        class Reader
        {
        public:
            Reader(const unsigned char *p, size_t n) : m_p(p), m_left(n) {}
            bool Take(void *dst, size_t n)
            {
                // A failed read consumes nothing and leaves the destination untouched.
                if (n > m_left)
                    return false;
                std::memcpy(dst, m_p, n);
                m_p += n;
                m_left -= n;
                return true;
            }
            bool Text(uint32_t units, std::u16string &s)
            {
                // Both limits are tested before the resize, so a false length cannot cause a large
                // allocation. With 5 bytes left, 2 units (4 bytes) pass and 3 units (6 bytes)
                // fail.
                if (units > kMaxTextUnits || size_t(units) * 2 > m_left)
                    return false;
                s.resize(units);
                return Take(s.data(), size_t(units) * 2);
            }
            size_t Left() const { return m_left; }
            const unsigned char *Here() const { return m_p; }
            // Does not check the bounds: the caller must have compared n with Left() first.
            void Skip(size_t n) { m_p += n, m_left -= n; }

        private:
            const unsigned char *m_p;
            size_t m_left;
        };

        // Returning false lets callers report and leave in one expression; the reason is dropped
        // when why is null.
        bool Fail(std::string *why, const char *text)
        {
            if (why)
                *why = text;
            return false;
        }

        bool DecodeSystem(Reader &r, stDef_SystemRec &rec, std::string *why)
        {
            // Copying into a local structure avoids reading through a pointer that may not be
            // aligned for it.
            stDef_SystemFixed f;
            if (!r.Take(&f, sizeof f))
                return Fail(why, "system record shorter than its fixed part");
            rec.u64Time = f.u64Time;
            rec.nLogType = f.nLogType;
            rec.nSecond = f.nSecond;
            rec.nThird = f.nThird;
            if (!r.Text(f.u32TextUnits, rec.sText))
                return Fail(why, "system record text length out of bounds");
            // Leftover bytes mean that the lengths and the contents disagree, so the record is
            // refused.
            return r.Left() == 0 || Fail(why, "system record longer than its contents");
        }

        bool DecodeEvent(Reader &r, stDef_EventRec &rec, std::string *why)
        {
            stDef_EventFixed f;
            if (!r.Take(&f, sizeof f))
                return Fail(why, "event record shorter than its fixed part");
            rec.u64Start = f.u64Start;
            rec.u64End = f.u64End;
            rec.nType = f.nType;
            std::memcpy(rec.szSource, f.szSource, sizeof rec.szSource);
            // The sender's bytes may lack a terminator, and the source is later read as a C
            // string.
            rec.szSource[sizeof rec.szSource - 1] = 0;
            rec.nInput = f.nInput;
            rec.u8DevKind = f.u8DevKind;
            rec.u8SetNo = f.u8SetNo;
            rec.u16DevNum = f.u16DevNum;
            // The texts lie back to back with no separators, so they must be read in this order:
            // lengths 2, 0 and 3 take 4, 0 and 6 bytes.
            for (int i = 0; i < 3; ++i)
                if (!r.Text(f.arrTextUnits[i], rec.arrText[i]))
                    return Fail(why, "event record text length out of bounds");
            return r.Left() == 0 || Fail(why, "event record longer than its contents");
        }
    }

    std::vector<unsigned char> EncodeRecord(const Record &rec)
    {
        std::vector<unsigned char> out;
        stDef_RecHead head{};
        // Room for the head is kept free here and filled at the end, when the length is known.
        out.resize(sizeof head);
        if (const auto *s = std::get_if<stDef_SystemRec>(&rec))
        {
            const std::u16string_view text = Cut(s->sText);
            head.u16Op = OpSystemAdd;
            stDef_SystemFixed f{s->u64Time, s->nLogType, s->nSecond, s->nThird, uint32_t(text.size())};
            Put(out, &f, sizeof f);
            Put(out, text.data(), text.size() * 2);
        }
        else
        {
            const auto &e = std::get<stDef_EventRec>(rec);
            head.u16Op = e.bUpdate ? OpEventUpdate : OpEventAdd;
            std::u16string_view texts[3];
            stDef_EventFixed f{};
            f.u64Start = e.u64Start;
            f.u64End = e.u64End;
            f.nType = e.nType;
            std::memcpy(f.szSource, e.szSource, sizeof f.szSource);
            f.szSource[sizeof f.szSource - 1] = 0;
            f.nInput = e.nInput;
            f.u8DevKind = e.u8DevKind;
            f.u8SetNo = e.u8SetNo;
            f.u16DevNum = e.u16DevNum;
            // The texts are cut before the fixed part is written, because it goes first and must
            // carry the shortened lengths.
            for (int i = 0; i < 3; ++i)
            {
                texts[i] = Cut(e.arrText[i]);
                f.arrTextUnits[i] = uint32_t(texts[i].size());
            }
            Put(out, &f, sizeof f);
            for (const auto &t : texts)
                Put(out, t.data(), t.size() * 2);
        }
        // A record's length leaves out its own head, unlike a message's length, which includes it.
        head.u32Length = uint32_t(out.size() - sizeof head);
        std::memcpy(out.data(), &head, sizeof head);
        return out;
    }

    std::vector<unsigned char> EncodeMessage(const std::vector<const std::vector<unsigned char> *> &records)
    {
        std::vector<unsigned char> out(sizeof(stDef_MsgHead));
        for (const auto *r : records)
            out.insert(out.end(), r->begin(), r->end());
        // DecodeMessage refuses a count of 0 or above kMaxRecords and a total above kMaxMessage;
        // nothing is checked here, so the caller has to keep the batch within those limits.
        stDef_MsgHead head{kMagic, kVersion, uint16_t(records.size()), uint32_t(out.size())};
        std::memcpy(out.data(), &head, sizeof head);
        return out;
    }

    bool DecodeMessage(const unsigned char *data, size_t len, unsigned opMask, std::vector<Record> &out,
                       std::string *why)
    {
        if (!data || len > kMaxMessage)
            return Fail(why, "message missing or longer than allowed");
        Reader r(data, len);
        stDef_MsgHead head;
        if (!r.Take(&head, sizeof head))
            return Fail(why, "message shorter than its head");
        if (head.u32Magic != kMagic)
            return Fail(why, "not a log message");
        if (head.u16Version != kVersion)
            return Fail(why, "unknown message version");
        // The head must state exactly the number of bytes received, so a truncated message or two
        // run together are refused.
        if (head.u32Length != len)
            return Fail(why, "message length does not match its head");
        if (head.u16Count == 0 || head.u16Count > kMaxRecords)
            return Fail(why, "record count out of bounds");
        // Records gather here first, so a fault in a later one leaves out as it was.
        std::vector<Record> recs;
        recs.reserve(head.u16Count);
        for (unsigned i = 0; i < head.u16Count; ++i)
        {
            stDef_RecHead rh;
            // The stated length is checked against what remains, which the unchecked Skip below
            // depends on.
            if (!r.Take(&rh, sizeof rh) || rh.u32Length > r.Left())
                return Fail(why, "record length out of bounds");
            // The first test keeps the shift within the width of the mask. An operation whose bit
            // is not set refuses the whole message, not just its record.
            if (rh.u16Op > 15 || !(opMask & (1u << rh.u16Op)))
                return Fail(why, "operation not served on this pipe");
            // The body gets a reader of its own that ends with the record, so a wrong text length
            // cannot reach into the next one.
            Reader body(r.Here(), rh.u32Length);
            r.Skip(rh.u32Length);
            if (rh.u16Op == OpSystemAdd)
            {
                stDef_SystemRec s;
                if (!DecodeSystem(body, s, why))
                    return false;
                recs.emplace_back(std::move(s));
            }
            else
            {
                stDef_EventRec e;
                // Adds and updates share one layout; only the operation code tells them apart, so
                // the flag is set from it.
                e.bUpdate = rh.u16Op == OpEventUpdate;
                if (!DecodeEvent(body, e, why))
                    return false;
                recs.emplace_back(std::move(e));
            }
        }
        if (r.Left() != 0)
            return Fail(why, "bytes after the last record");
        // Everything has passed by now; the records are appended behind whatever out already
        // holds.
        for (auto &rec : recs)
            out.push_back(std::move(rec));
        return true;
    }
}
