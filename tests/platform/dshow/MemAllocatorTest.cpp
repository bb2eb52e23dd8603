// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/dshow/MemAllocator.h"

namespace {

ComPtr<IMemAllocator> NewAllocator() {
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(CreateMemoryAllocator(&allocator), S_OK);
    return allocator;
}

// Asks for count buffers of size bytes with alignment 1 and no prefix, then commits, so the pool
// is ready for GetBuffer.
ComPtr<IMemAllocator> CommittedAllocator(LONG count, LONG size) {
    ComPtr<IMemAllocator> allocator = NewAllocator();
    ALLOCATOR_PROPERTIES request{count, size, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

// One row of the grant table: the properties asked for, the result SetProperties must return, and
// on success the properties it must report back.
struct GrantCase {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT expected;
    ALLOCATOR_PROPERTIES granted;
};

class AllocatorGrant : public ::testing::TestWithParam<GrantCase> {};

TEST_P(AllocatorGrant, GrantsAtLeastTheRequest) {
    const GrantCase& c = GetParam();
    ComPtr<IMemAllocator> allocator = NewAllocator();
    ALLOCATOR_PROPERTIES request = c.request;
    // Every field starts at -1, so any field SetProperties leaves unwritten shows up as a
    // mismatch.
    ALLOCATOR_PROPERTIES actual{-1, -1, -1, -1};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), c.expected);
    // A refused request leaves no pool to check, so the row ends here.
    if (FAILED(c.expected))
        return;
    EXPECT_EQ(actual.cBuffers, c.granted.cBuffers);
    EXPECT_EQ(actual.cbBuffer, c.granted.cbBuffer);
    EXPECT_EQ(actual.cbAlign, c.granted.cbAlign);
    EXPECT_EQ(actual.cbPrefix, c.granted.cbPrefix);

    // The granted buffers are really there and aligned after the prefix.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), actual.cbBuffer);
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // Alignment applies to the data pointer; the prefix bytes sit before it.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % static_cast<std::uintptr_t>(actual.cbAlign),
              0u);
    // Writing from the start of the prefix to the end of the buffer touches all the memory the
    // grant claims, so an address sanitizer reports any of it that is not really allocated.
    std::fill(data - actual.cbPrefix, data + actual.cbBuffer, BYTE{0xAB});
}

// Worked rows: 100 bytes at alignment 64 round up to 128; with a prefix of 8 at alignment 16, 100
// + 8 = 108 rounds to 112, leaving 104 after the prefix. A zero count or alignment becomes one, an
// alignment of 3 is not a power of two, and 0x7FFFFFFF buffers of 0x7FFFFFFF bytes must come back
// as E_OUTOFMEMORY. Each instance is named by its row.
INSTANTIATE_TEST_SUITE_P(Cases, AllocatorGrant,
                         ::testing::Values(GrantCase{.name = "TwoFrames",
                                                     .request = {2, 6400, 1, 0},
                                                     .expected = S_OK,
                                                     .granted = {2, 6400, 1, 0}},
                                           GrantCase{.name = "ZeroCountBecomesOne",
                                                     .request = {0, 100, 1, 0},
                                                     .expected = S_OK,
                                                     .granted = {1, 100, 1, 0}},
                                           GrantCase{.name = "ZeroAlignmentMeansOne",
                                                     .request = {1, 100, 0, 0},
                                                     .expected = S_OK,
                                                     .granted = {1, 100, 1, 0}},
                                           GrantCase{.name = "SizeRoundedToAlignment",
                                                     .request = {3, 100, 64, 0},
                                                     .expected = S_OK,
                                                     .granted = {3, 128, 64, 0}},
                                           GrantCase{.name = "PrefixCountsInTheRounding",
                                                     .request = {1, 100, 16, 8},
                                                     .expected = S_OK,
                                                     .granted = {1, 104, 16, 8}},
                                           GrantCase{.name = "AlignmentNotPowerOfTwo",
                                                     .request = {1, 100, 3, 0},
                                                     .expected = VFW_E_BADALIGN,
                                                     .granted = {}},
                                           GrantCase{.name = "NegativeSize",
                                                     .request = {1, -5, 1, 0},
                                                     .expected = E_INVALIDARG,
                                                     .granted = {}},
                                           GrantCase{.name = "PoolBeyondBound",
                                                     .request = {0x7FFFFFFF, 0x7FFFFFFF, 1, 0},
                                                     .expected = E_OUTOFMEMORY,
                                                     .granted = {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Properties are locked in two states, while committed and after Decommit while a sample is still
// held; only once the last sample is released do new ones take, here 128 bytes.
TEST(MemAllocator, RefusesNewPropertiesWhileCommittedOrWithBuffersOut) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(1, 64);
    ALLOCATOR_PROPERTIES request{2, 128, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    ComPtr<IMediaSample> out;
    ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    out.Reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 128);
}

TEST(MemAllocator, CommitNeedsASizeAndGetBufferNeedsACommit) {
    ComPtr<IMemAllocator> allocator = NewAllocator();
    // Commit before any SetProperties fails, since there is no buffer size yet.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES request{1, 16, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(sample);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample.Reset();
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // After Decommit, GetBuffer fails again and leaves the output pointer null.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(sample);
}

TEST(MemAllocator, SamplesGoBackToThePoolOnTheirLastRelease) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(2, 32);
    ComPtr<IMediaSample> a, b, none;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    EXPECT_NE(a.Get(), b.Get());
    // With both buffers out, AM_GBF_NOWAIT makes GetBuffer return VFW_E_TIMEOUT at once instead of
    // blocking.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    IMediaSample* first = a.Get();
    // The extra reference keeps the sample out after the ComPtr lets go, so the pool stays empty
    // until first->Release drops the count to zero.
    a->AddRef();
    a.Reset();  // one reference still out
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    first->Release();
    // Back in the pool: the next request gets it without waiting.
    ASSERT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(none.Get(), first);
    none.Reset();

    // A reused sample starts clean.
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(a->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(a->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(a->GetActualDataLength(), 32);
}

TEST(MemAllocator, SampleOutlivesTheCallersAllocatorReference) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(1, 8);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Decommit runs while a sample is still out; dropping the caller's allocator reference must
    // not free the pool under that sample.
    allocator->Decommit();
    allocator.Reset();  // the sample keeps its allocator alive
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    std::fill(data, data + sample->GetSize(), BYTE{1});
    sample.Reset();  // frees pool and allocator (ASan checks both)
}

TEST(MemAllocator, GetBufferWaitsForAFreeBuffer) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(1, 8);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    IMediaSample* heldRaw = held.Get();
    HRESULT waited = E_FAIL;
    IMediaSample* got = nullptr;
    // The waiter may call GetBuffer before or after held.Reset; either way the single buffer comes
    // back to it, so the result does not depend on timing.
    std::thread waiter([&] {
        ComPtr<IMediaSample> next;
        waited = allocator->GetBuffer(&next, nullptr, nullptr, 0);
        got = next.Get();
    });
    held.Reset();  // wakes the waiter whenever it blocks
    waiter.join();
    EXPECT_EQ(waited, S_OK);
    EXPECT_EQ(got, heldRaw);
}

TEST(MemAllocator, DecommitWakesAWaiterWithNotCommitted) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(1, 8);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    HRESULT waited = S_OK;
    // If Decommit runs first, GetBuffer fails at once; if the waiter is already blocked, Decommit
    // must wake it. Both orders end in VFW_E_NOT_COMMITTED.
    std::thread waiter([&] {
        ComPtr<IMediaSample> next;
        waited = allocator->GetBuffer(&next, nullptr, nullptr, 0);
    });
    allocator->Decommit();
    waiter.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
}

TEST(MediaSample, LengthTimesAndFlags) {
    ComPtr<IMemAllocator> allocator = CommittedAllocator(1, 100);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // The actual length must lie in 0..100 for this 100-byte buffer, so 101 and -1 are both
    // refused.
    EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(0), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 0);

    REFERENCE_TIME start = 33331200, stop = 66662400;
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    REFERENCE_TIME gotStart = 0, gotStop = 0;
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), S_OK);
    EXPECT_EQ(gotStart, start);
    EXPECT_EQ(gotStop, stop);
    // A start without a stop still succeeds, with the success code VFW_S_NO_STOP_TIME, while
    // clearing both makes GetTime fail with VFW_E_SAMPLE_TIME_NOT_SET.
    ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_S_NO_STOP_TIME);
    ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);

    // IsSyncPoint answers with S_OK or S_FALSE, not with a boolean.
    EXPECT_EQ(sample->SetSyncPoint(TRUE), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->SetSyncPoint(FALSE), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
}

}  // namespace
