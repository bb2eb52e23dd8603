// SPDX-License-Identifier: Apache-2.0
#include "driver/CountingDelivery.h"

#include "driver/OutputSetUp.h"

namespace {

// Any rate the output can carry: it only stands until the counted one replaces it.
constexpr FrameRate kInterimRate{.rate = 25.0f, .numerator = 25, .denominator = 1};

}  // namespace

bool CountingDelivery::Begin(RunState& state) {
    delivery_ = state.delivery;
    guidState_ = state.guidState;
    skipCounter_ = state.skipCounter;
    progress_.clear();
    (void)AddOutputSources(state, kInterimRate);
    if (state.outputReady)
        return true;
    Abandon(state);
    return false;
}

bool CountingDelivery::Complete(RunState& state) const {
    const RunState::DeliveryTally& tally = state.delivery;
    // A delivery that lost anything is made again as it always was, so that what the run
    // reports of it is what a delivery of its own would meet.
    if (tally.framesLost > 0 || tally.blocksLost > 0 || FAILED(tally.outputFailure) ||
        FAILED(tally.lastVideoStatus))
        return false;
    return SUCCEEDED(
        state.output->RetimeVideo(state.frameRate.denominator, state.frameRate.numerator));
}

void CountingDelivery::Abandon(RunState& state) const {
    (void)state.output->DiscardOutput();
    state.delivery = delivery_;
    state.guidState = guidState_;
    state.skipCounter = skipCounter_;
    state.setUpStatus = S_OK;
    state.outputReady = false;
}
