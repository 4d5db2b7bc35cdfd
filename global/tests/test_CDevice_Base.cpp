/*
 * Tests how a device object takes its type and index from an XML document, how it flags stream
 * changes in a byte slice supplied by the caller, and how it is deleted. The cases build a
 * CTestDevice, pass it one of several init structures and read the result back through getters.
 * The slice stays the test's own array, so its bytes can be inspected directly after a
 * notification. An init that supplies the slice has to come before the first notification.
 */
#include "global/device/CDevice_Base.h"
#include "testkit/CTestDevice.h"
#include "base/xml/CXmlObj.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Element D003 holds type 2 with an address and D004 type 5 without one, so index 3 exercises
    // the full read and index 4 the missing address.
    struct DeviceDoc
    {
        CXmlObj doc;
        DeviceDoc()
        {
            EXPECT_TRUE(doc.m_F_b_LoadXML(
                QStringLiteral("<root><Device><D003 DevType=\"2\" IP=\"10.0.0.3\"/><D004 DevType=\"5\"/></Device></root>")));
        }
    };
}

TEST(CDevice_Base, InitReadsTypeAndReportsMissingAddress)
{
    DeviceDoc d;
    BYTE slice[CDevice_Base::vs_nSliceSize] = {};
    int deleted = 0;
    auto *dev = new CTestDevice(&deleted);

    EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{4, &d.doc, slice, nullptr, nullptr}), 0);
    EXPECT_EQ(dev->m_F_n_GetDevType(), 5) << "the type is kept even without an address";
    EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{3, &d.doc, slice, nullptr, nullptr}), 1);
    EXPECT_EQ(dev->m_F_n_GetDevType(), 2);
    EXPECT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{3, nullptr, slice, nullptr, nullptr}), 0);

    // s_S_DeleteSelf takes the pointer's address because it also nulls the caller's pointer; the
    // counter shows the object was released exactly once.
    CDevice_Base *p = dev;
    CDevice_Base::s_S_DeleteSelf(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(deleted, 1);
}

TEST(CDevice_Base, SecondInitKeepsKnownType)
{
    DeviceDoc d;
    CTestDevice dev;
    EXPECT_TRUE(dev.m_F_b_Init(nsBase::stDef_DevInit_For_Setting{7, 3, &d.doc, nullptr}));
    EXPECT_EQ(dev.m_F_n_GetDevType(), 2);
    EXPECT_EQ(dev.m_F_n_GetSetting(), 7);
    EXPECT_TRUE(dev.m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG{4, &d.doc, nullptr}));
    EXPECT_EQ(dev.m_F_n_GetDevType(), 2) << "a known type is not read again";
    EXPECT_EQ(dev.m_F_n_GetDevIndex(), 4);

    CTestDevice fresh;
    EXPECT_TRUE(fresh.m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG{9, &d.doc, nullptr}));
    EXPECT_EQ(fresh.m_F_n_GetDevType(), -1) << "no element: the default";
    EXPECT_EQ(fresh.m_F_n_Init(nsBase::stDef_DevInit_OCX{12}), 1);
    EXPECT_EQ(fresh.m_F_n_GetDevIndex(), 12);
}

TEST(CDevice_Base, StreamNotifyWritesInServiceByte)
{
    CTestDevice dev;
    EXPECT_FALSE(dev.m_F_b_StreamNotify(0, {0, 1})) << "no slice before initialisation";

    // Eight 0xEE bytes behind the slice reveal a write past its end.
    BYTE slice[CDevice_Base::vs_nSliceSize + 8];
    std::memset(slice, 0xEE, sizeof(slice));
    std::memset(slice, 0, CDevice_Base::vs_nSliceSize);
    dev.m_F_n_Init(nsBase::stDef_DevInit{0, nullptr, slice, nullptr, nullptr});

    struct Case { int ch, stream, value, offset; };
    // The offset is (ch * 2 + stream) * 3: channel 5, stream 1 gives 11 * 3 = 33. Value 0x101 must
    // store its low byte, 0x01.
    const Case cases[] = {{0, 0, 1, 0}, {0, 1, 1, 3}, {5, 1, 0x101, 33}, {63, 1, 1, 381}};
    for (const Case &c : cases)
    {
        EXPECT_TRUE(dev.m_F_b_StreamNotify(c.ch, {c.stream, c.value}));
        EXPECT_EQ(slice[c.offset], BYTE(c.value & 0xFF)) << c.ch << "/" << c.stream;
    }
    // Numbers that would land outside the slice are refused.
    EXPECT_FALSE(dev.m_F_b_StreamNotify(64, {0, 1}));
    EXPECT_FALSE(dev.m_F_b_StreamNotify(-1, {0, 1}));
    EXPECT_FALSE(dev.m_F_b_StreamNotify(0, {2, 1}));
    for (int i = CDevice_Base::vs_nSliceSize; i < int(sizeof(slice)); ++i)
        EXPECT_EQ(slice[i], 0xEE);
}

TEST(CDevice_Base, DeleteSelfOnNullObjectDoesNothing)
{
    CDevice_Base *p = nullptr;
    CDevice_Base::s_S_DeleteSelf(&p);
    CDevice_Base::s_S_DeleteSelf(nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CDevice_Base::s_F_p_CreateNew(1), nullptr);
}
