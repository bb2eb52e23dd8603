// SPDX-License-Identifier: Apache-2.0
// What both push sources share: end of stream never overtakes a delivery that is still being
// received on another thread, because both take the filter lock that a delivery holds.
#include "sources/PushSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "sources/AudioPushSource.h"
#include "sources/PushSourceRig.h"
#include "sources/VideoPushSource.h"

namespace {

// How each source is given its format and one block of data.
template <typename Source>
struct Feed;

template <>
struct Feed<VideoPushSource> {
    static void SetFormat(VideoPushSource& source) { source.SetVideoFormat(64, 32, 25, 1); }
    static HRESULT Deliver(VideoPushSource& source, const std::vector<std::uint8_t>& bytes) {
        return source.DeliverFrame(bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
    }
};

template <>
struct Feed<AudioPushSource> {
    static void SetFormat(AudioPushSource& source) { (void)source.SetAudioFormat(48000, 2, 16); }
    static HRESULT Deliver(AudioPushSource& source, const std::vector<std::uint8_t>& bytes) {
        return source.DeliverSamples(static_cast<std::int32_t>(bytes.size()), bytes.data());
    }
};

template <typename Source>
class PushSourceTest : public testing::Test {
  protected:
    ComScope com;
};

using Sources = testing::Types<VideoPushSource, AudioPushSource>;
TYPED_TEST_SUITE(PushSourceTest, Sources);

// The receive on the delivering thread waits until end of stream has been asked for on another
// thread, and for it to arrive, but no longer than a bound: with the lock held across the
// delivery, end of stream cannot arrive before the receive is over, and the bound only keeps
// the test from waiting for ever.
TYPED_TEST(PushSourceTest, EndOfStreamWaitsForADeliveryInProgress) {
    std::atomic<bool> receiving{false};
    std::atomic<bool> endOfStreamDuringReceive{false};
    std::promise<void> endOfStreamAsked;
    std::promise<void> endOfStreamArrived;
    std::shared_future<void> asked = endOfStreamAsked.get_future().share();
    std::shared_future<void> arrived = endOfStreamArrived.get_future().share();

    RecordingSinkOptions options;
    options.duringReceive = [&] {
        receiving = true;
        asked.wait();
        (void)arrived.wait_for(std::chrono::milliseconds(200));
        receiving = false;
    };
    options.atEndOfStream = [&] {
        endOfStreamDuringReceive = endOfStreamDuringReceive || receiving;
        endOfStreamArrived.set_value();
    };
    PushSourceRig<TypeParam> rig(std::move(options));
    Feed<TypeParam>::SetFormat(*rig.source.Get());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);

    const std::vector<std::uint8_t> block = PatternBytes(400, 3);
    std::thread delivery(
        [&] { EXPECT_EQ(Feed<TypeParam>::Deliver(*rig.source.Get(), block), S_OK); });
    while (!receiving)
        std::this_thread::yield();
    std::thread ending([&] {
        endOfStreamAsked.set_value();
        EXPECT_EQ(rig.source->SignalEndOfStream(), S_OK);
    });
    delivery.join();
    ending.join();

    EXPECT_FALSE(endOfStreamDuringReceive) << "end of stream overtook the delivery";
    EXPECT_EQ(rig.sink->Samples().size(), 1u);
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);
    EXPECT_EQ(rig.Stop(), S_OK);
}

}  // namespace
