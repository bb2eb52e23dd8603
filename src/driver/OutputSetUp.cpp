// SPDX-License-Identifier: Apache-2.0
#include "driver/OutputSetUp.h"

#include "platform/win/FirstFailure.h"

HRESULT AddOutputSources(RunState& state, const FrameRate& rate) {
    const HRESULT video = state.output->AddVideoSource(
        state.frameFormat.width, state.frameFormat.height, rate.denominator, rate.numerator);
    // The sound source is fixed at 48000 Hz, two channels, 16 bits.
    const HRESULT audio = state.output->AddAudioSource(48000, 2, 16);
    // The combined status decides the exit code.
    state.setUpStatus = video | audio;
    // The OR of the two results is zero only when each call returned zero.
    state.outputReady = state.setUpStatus == 0;
    HRESULT failure = S_OK;
    KeepFirstFailure(failure, video);
    return KeepFirstFailure(failure, audio);
}
