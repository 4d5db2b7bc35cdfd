/*
 * Checks a list of untyped pointers that is walked by positions, and an object that owns one block
 * of bytes. The list tests compare whole walks in both directions with the expected order, so a
 * broken link either way shows up. The buffer tests follow size, pointer and contents through
 * allocation, bounded copying and moving. Each test builds its own objects, so the order of the
 * tests does not matter.
 */
#include "base/CMemManage.h"
#include "base/CPtrListCS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
    // Turns a small number into an element that can be told apart; the pointer is compared but not
    // dereferenced. P(0) is the null pointer, the same value an empty list returns.
    void *P(intptr_t n)
    {
        return reinterpret_cast<void *>(n);
    }

    std::vector<intptr_t> Forward(CPtrListCS &list)
    {
        std::vector<intptr_t> out;
        // m_F_p_GetNext returns the element at pos and moves pos on, so the loop tests the
        // position and not the element; a stored P(0) does not end the walk.
        for (POSITION pos = list.m_F_n_GetHeadPosition(); pos;)
            out.push_back(reinterpret_cast<intptr_t>(list.m_F_p_GetNext(pos)));
        return out;
    }

    std::vector<intptr_t> Backward(CPtrListCS &list)
    {
        std::vector<intptr_t> out;
        for (POSITION pos = list.m_F_n_GetTailPosition(); pos;)
            out.push_back(reinterpret_cast<intptr_t>(list.m_F_p_GetPrev(pos)));
        return out;
    }
}

TEST(CPtrListCS, EmptyListGivesNullAndStaysUsable)
{
    CPtrListCS list;
    EXPECT_EQ(nullptr, list.m_F_p_RemoveHead());
    EXPECT_EQ(nullptr, list.m_F_p_RemoveTail());
    EXPECT_EQ(nullptr, list.m_F_p_GetHead());
    EXPECT_EQ(nullptr, list.m_F_p_GetTail());
    EXPECT_EQ(nullptr, list.m_F_n_GetHeadPosition());
    EXPECT_EQ(0, list.m_F_n_GetCount());

    list.m_F_n_AddTail(P(1));
    EXPECT_EQ(P(1), list.m_F_p_GetHead());
    EXPECT_EQ(P(1), list.m_F_p_RemoveTail());
    EXPECT_EQ(nullptr, list.m_F_p_RemoveHead());
    EXPECT_EQ(0, list.m_F_n_GetSize());
}

TEST(CPtrListCS, PositionsInsertAndRemove)
{
    CPtrListCS list;
    // p2 is kept over the insertions below and must still name the same element afterwards.
    POSITION p2 = list.m_F_n_AddTail(P(2));
    list.m_F_n_AddHead(P(1));
    list.m_F_n_AddTail(P(4));
    list.m_F_n_InsertAfter(p2, P(3));
    list.m_F_n_InsertBefore(nullptr, P(0)); // null: at the front
    list.m_F_n_InsertAfter(nullptr, P(5));  // null: at the back
    EXPECT_EQ((std::vector<intptr_t>{0, 1, 2, 3, 4, 5}), Forward(list));
    EXPECT_EQ((std::vector<intptr_t>{5, 4, 3, 2, 1, 0}), Backward(list));
    EXPECT_EQ(6, list.m_F_n_GetCount());

    list.m_S_SetAt(p2, P(20));
    EXPECT_EQ(P(20), list.m_F_p_GetAt(p2));
    list.m_S_RemoveAt(p2);
    EXPECT_EQ((std::vector<intptr_t>{0, 1, 3, 4, 5}), Forward(list));
    // P(0) equals the empty result, so the backward walk below is what shows that the front
    // element is gone.
    EXPECT_EQ(P(0), list.m_F_p_RemoveHead());
    EXPECT_EQ(P(5), list.m_F_p_RemoveTail());
    EXPECT_EQ((std::vector<intptr_t>{4, 3, 1}), Backward(list));

    // A null position is refused without harm.
    POSITION none = nullptr;
    EXPECT_EQ(nullptr, list.m_F_p_GetNext(none));
    EXPECT_EQ(nullptr, list.m_F_p_GetPrev(none));
    EXPECT_EQ(nullptr, list.m_F_p_GetAt(nullptr));
    list.m_S_SetAt(nullptr, P(9));
    list.m_S_RemoveAt(nullptr);
    EXPECT_EQ(3, list.m_F_n_GetCount());

    // The list never owns the elements: clearing and destroying leave them alone.
    int a = 7, b = 8;
    auto *pList = new CPtrListCS;
    pList->m_F_n_AddTail(&a);
    pList->m_F_n_AddTail(&b);
    delete pList;
    EXPECT_EQ(7, a);
    EXPECT_EQ(8, b);
    list.m_S_RemoveAll();
    EXPECT_EQ(0, list.m_F_n_GetCount());
    EXPECT_EQ(nullptr, list.m_F_n_GetTailPosition());
}

TEST(CPtrListCS, TwoConsumersTakeEveryElementOnce)
{
    constexpr int kCount = 10000;
    CPtrListCS list;
    std::vector<int> seen(kCount + 1, 0);
    std::vector<intptr_t> taken[2];

    // A producer adds while two consumers take from the head.
    std::thread producer([&] {
        // Starts at 1 because the consumers read a null pointer as an empty list.
        for (intptr_t i = 1; i <= kCount; ++i)
            list.m_F_n_AddTail(P(i));
    });
    std::atomic<bool> bProducing{true};
    auto consume = [&](int k) {
        for (;;)
        {
            void *p = list.m_F_p_RemoveHead();
            if (p)
                taken[k].push_back(reinterpret_cast<intptr_t>(p));
            else if (!bProducing)
                return;
            else
                std::this_thread::yield();
        }
    };
    std::thread c0(consume, 0), c1(consume, 1);
    producer.join();
    bProducing = false;
    c0.join();
    c1.join();

    // The threads are joined, so plain reads will do. The total and the count for each number
    // together show both lost and doubled elements.
    for (auto &v : taken)
        for (intptr_t n : v)
            seen[n]++;
    EXPECT_EQ(size_t(kCount), taken[0].size() + taken[1].size());
    for (int i = 1; i <= kCount; ++i)
        ASSERT_EQ(1, seen[i]) << i;
    EXPECT_EQ(0, list.m_F_n_GetCount());
}

TEST(CMemManage, AllocKeepsOrReplaces)
{
    CMemManage mem(100);
    ASSERT_NE(nullptr, mem.m_F_p_GetMemPoint());
    EXPECT_EQ(100u, mem.m_F_n_GetMemSize());
    std::memset(mem.m_F_p_GetMemPoint(), 0xAB, 100);

    unsigned char *p = mem.m_F_p_GetMemPoint();
    // Asking for the size already held gives back the same block with its bytes kept.
    EXPECT_EQ(p, mem.m_F_p_MemAlloc(100));
    EXPECT_EQ(0xAB, mem.m_F_p_GetMemPoint()[99]);

    ASSERT_NE(nullptr, mem.m_F_p_MemAlloc(200));
    EXPECT_EQ(200u, mem.m_F_n_GetMemSize());
    mem.m_S_ZeroMem();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(0, mem.m_F_p_GetMemPoint()[i]);

    EXPECT_EQ(nullptr, mem.m_F_p_MemAlloc(0));
    EXPECT_EQ(nullptr, mem.m_F_p_GetMemPoint());
    EXPECT_EQ(0u, mem.m_F_n_GetMemSize());
    mem.m_S_ZeroMem(); // empty: nothing to do

    // A size no allocator can give leaves the object empty.
    CMemManage huge(~uint64_t(0) >> 1);
    EXPECT_EQ(nullptr, huge.m_F_p_GetMemPoint());
    EXPECT_EQ(0u, huge.m_F_n_GetMemSize());
}

TEST(CMemManage, CopyStaysInsideTheBuffers)
{
    struct Case
    {
        uint64_t nPos, nLen;
        int nExpect;
    };
    // Position, length and expected result for a buffer of 100 bytes. 90 + 10 ends exactly at the
    // end, while 95 + 10 is refused whole and not cut to 5. An empty copy may start at 100 but not
    // at 101. The last position is 2^64 - 5, where adding 10 wraps to 5, so a check on the plain
    // sum would let it through.
    const Case cases[] = {
        {95, 10, -1}, {90, 10, 10}, {0, 100, 100}, {100, 0, 0}, {101, 0, -1}, {~uint64_t(0) - 4, 10, -1},
    };
    unsigned char src[100];
    // No source byte is zero, so the non-zero bytes in the cleared buffer count what was copied.
    for (int i = 0; i < 100; ++i)
        src[i] = static_cast<unsigned char>(i + 1);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nPos << "+" << c.nLen);
        CMemManage mem(100);
        mem.m_S_ZeroMem();
        EXPECT_EQ(c.nExpect, mem.m_F_n_MemCopy(src, c.nLen, c.nPos));
        int nNonZero = 0;
        for (int i = 0; i < 100; ++i)
            nNonZero += mem.m_F_p_GetMemPoint()[i] != 0;
        EXPECT_EQ(c.nExpect > 0 ? c.nExpect : 0, nNonZero);
    }

    CMemManage a(50), b(100);
    b.m_F_n_MemCopy(src, 100, 0);
    a.m_S_ZeroMem();
    // Ten bytes from offset 90 go to offset 40, which ends exactly at the end of both buffers;
    // src[90] is 91.
    EXPECT_EQ(10, a.m_F_n_MemCopy(b, 90, 10, 40));
    EXPECT_EQ(91, a.m_F_p_GetMemPoint()[40]);
    a.m_S_ZeroMem();
    EXPECT_EQ(-1, a.m_F_n_MemCopy(b, 91, 10, 0)); // source range too long
    EXPECT_EQ(-1, a.m_F_n_MemCopy(b, 0, 10, 41)); // destination range too long
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(0, a.m_F_p_GetMemPoint()[i]);
    // Within one buffer, overlapping ranges move correctly.
    EXPECT_EQ(50, b.m_F_n_MemCopy(b, 0, 50, 10));
    EXPECT_EQ(1, b.m_F_p_GetMemPoint()[10]);
    // Byte 59 comes from byte 49, which held 50. A plain forward copy would already have
    // overwritten it and leave 10 here.
    EXPECT_EQ(50, b.m_F_p_GetMemPoint()[59]);
}

TEST(CMemManage, MoveHandsTheBufferOver)
{
    CMemManage a(16);
    unsigned char *p = a.m_F_p_GetMemPoint();
    CMemManage b(std::move(a));
    EXPECT_EQ(p, b.m_F_p_GetMemPoint());
    EXPECT_EQ(nullptr, a.m_F_p_GetMemPoint());
    EXPECT_EQ(0u, a.m_F_n_GetMemSize());
    CMemManage c(4);
    // c already holds 4 bytes of its own, so the assignment has to replace a block.
    c = std::move(b);
    EXPECT_EQ(p, c.m_F_p_GetMemPoint());
    EXPECT_EQ(16u, c.m_F_n_GetMemSize());
    EXPECT_EQ(reinterpret_cast<char *>(p), c.m_F_p_GetStrCHAR());
}
