// Reading and writing 10,000 attributes of a 64-device configuration through CXmlObj,
// beside raw pugixml doing the same walk (find or create Device/Dnnn/Cnnn, set or read
// one attribute). Timed: CPU time of the 10,000 accesses (one thread, no waits), 5 repetitions each.
#include "bench/BenchReport.h"
#include "base/xml/CXmlObj.h"

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace
{
constexpr int kDevices = 64;
constexpr int kChannels = 8;
constexpr int kAttributes = 10000;

// Holds one access in both forms: QString path and attribute name for CXmlObj, UTF-8 names for
// pugixml. Both are built beforehand so that the timed loops measure document access and not
// string formatting or conversion.
struct Access
{
    QString path;
    QString attr;
    std::string dev;
    std::string ch;
    std::string attrUtf8;
    int value;
};

const std::vector<Access> &Accesses()
{
    // The list is built on the first call and shared from then on, so all benchmarks walk the same
    // accesses in the same order.
    static const std::vector<Access> list = [] {
        std::vector<Access> v;
        v.reserve(kAttributes);
        for (int i = 0; i < kAttributes; ++i)
        {
            // The index is split like a number with mixed digits: device first, then channel, then
            // attribute, so no combination repeats. For i = 9999 this gives d = 15, c = 156 % 8 =
            // 4 and a = 9999 / 512 = 19, that is Attr19 of D015/C004. Neighbouring accesses go to
            // different devices.
            const int d = i % kDevices;
            const int c = (i / kDevices) % kChannels;
            const int a = i / (kDevices * kChannels);
            Access x;
            x.dev = QString("D%1").arg(d, 3, 10, QChar('0')).toStdString();
            x.ch = QString("C%1").arg(c, 3, 10, QChar('0')).toStdString();
            x.path = QString("/root/Device/%1/%2").arg(QString::fromStdString(x.dev), QString::fromStdString(x.ch));
            x.attr = QString("Attr%1").arg(a);
            x.attrUtf8 = x.attr.toStdString();
            x.value = i;
            v.push_back(std::move(x));
        }
        return v;
    }();
    return list;
}

void FillXmlObj(CXmlObj &xml)
{
    xml.m_F_b_LoadXML("<root/>");
    for (const Access &x : Accesses())
        xml.m_F_b_SetValue(x.path, x.attr, x.value);
}

pugi::xml_node FindOrAdd(pugi::xml_node parent, const char *name)
{
    // The lookup comes first because append_child would add a second node of the same name.
    pugi::xml_node n = parent.child(name);
    return n ? n : parent.append_child(name);
}

void FillPugi(pugi::xml_document &doc)
{
    doc.reset();
    pugi::xml_node devices = doc.append_child("root").append_child("Device");
    for (const Access &x : Accesses())
    {
        // The inner call settles the device node, the outer one the channel below it. The
        // attribute is looked up before it is appended, although the list has no repeats, to keep
        // the find-or-create work in the measurement.
        pugi::xml_node ch = FindOrAdd(FindOrAdd(devices, x.dev.c_str()), x.ch.c_str());
        pugi::xml_attribute a = ch.attribute(x.attrUtf8.c_str());
        if (!a)
            a = ch.append_attribute(x.attrUtf8.c_str());
        a.set_value(x.value);
    }
}

void BM_CXmlObj_Write(benchmark::State &state)
{
    // Builds the shared list before timing starts; otherwise the first iteration would pay for it.
    Accesses();
    for (auto _ : state)
    {
        // A fresh object per iteration makes each pass create all nodes again instead of
        // overwriting them. Its construction and destruction are part of the measured time.
        CXmlObj xml;
        FillXmlObj(xml);
        benchmark::DoNotOptimize(xml.m_F_b_IsOpen());
    }
    state.SetItemsProcessed(state.iterations() * kAttributes);
}
BENCHMARK(BM_CXmlObj_Write)->Unit(benchmark::kMillisecond);

void BM_CXmlObj_Read(benchmark::State &state)
{
    CXmlObj xml;
    FillXmlObj(xml);
    for (auto _ : state)
    {
        // The sum uses every value read, and DoNotOptimize keeps it alive, so the compiler can't
        // drop the reads. With all attributes found it is 0 + 1 + ... + 9999 = 49995000.
        long sum = 0;
        for (const Access &x : Accesses())
            sum += xml.m_F_n_GetValueInt(x.path, x.attr, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAttributes);
}
BENCHMARK(BM_CXmlObj_Read)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Write(benchmark::State &state)
{
    Accesses();
    for (auto _ : state)
    {
        pugi::xml_document doc;
        FillPugi(doc);
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetItemsProcessed(state.iterations() * kAttributes);
}
BENCHMARK(BM_Pugixml_Write)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Read(benchmark::State &state)
{
    pugi::xml_document doc;
    FillPugi(doc);
    const pugi::xml_node devices = doc.child("root").child("Device");
    for (auto _ : state)
    {
        long sum = 0;
        // A missing node or attribute gives an empty pugixml handle, which the chained calls
        // accept, ending in the default 0.
        for (const Access &x : Accesses())
            sum += devices.child(x.dev.c_str()).child(x.ch.c_str()).attribute(x.attrUtf8.c_str()).as_int(0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAttributes);
}
BENCHMARK(BM_Pugixml_Read)->Unit(benchmark::kMillisecond);

// The same reads through an XPath query per access, the form CXmlObj's paths take
// when they are not plain names.
void BM_PugixmlXPath_Read(benchmark::State &state)
{
    pugi::xml_document doc;
    FillPugi(doc);
    std::vector<std::string> queries;
    // The queries are relative to the root node and stand in the order of Accesses(), because the
    // timed loop pairs both lists by index.
    for (const Access &x : Accesses())
        queries.push_back("Device/" + x.dev + "/" + x.ch);
    const pugi::xml_node root = doc.child("root");
    for (auto _ : state)
    {
        long sum = 0;
        for (size_t i = 0; i < queries.size(); ++i)
            sum += root.select_node(queries[i].c_str()).node().attribute(Accesses()[i].attrUtf8.c_str()).as_int(0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAttributes);
}
BENCHMARK(BM_PugixmlXPath_Read)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Each entry pairs a CXmlObj benchmark with its pugixml counterpart by function name, so
    // renaming a function means changing it here too. The XPath benchmark is registered but
    // belongs to no pair.
    return BenchReport::Main(argc, argv,
                             {{"bench_xml.write_10k", "BM_CXmlObj_Write", "BM_Pugixml_Write", "ms/10k", BenchReport::Clock::Cpu},
                              {"bench_xml.read_10k", "BM_CXmlObj_Read", "BM_Pugixml_Read", "ms/10k", BenchReport::Clock::Cpu}});
}
