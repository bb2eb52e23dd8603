// SPDX-License-Identifier: Apache-2.0
// A delivery pass that also counts the frames and the sound for the rate estimate, so that a
// run without a typed rate reads its input once instead of counting it through and then
// delivering it through. The output is set up at an interim rate before the pass; the file's
// chunks do not depend on the rate, only what the output writes at its end, so the counted
// rate is given to it after the pass. The run's lines and file are those of a count followed
// by a delivery: the delivery's progress is kept and shown again after the count's lines.
#pragma once

#include <cstdint>
#include <string>

#include "codec/GuidStampState.h"
#include "driver/RunState.h"

class CountingDelivery {
  public:
    // Sets the output up at the interim rate and keeps what the delivery will change. False when
    // the output refuses the set-up: it is then discarded and the state is as it was.
    bool Begin(RunState& state);
    // After the pass, with the counted rate in the state: true once the output took it. False
    // when every chunk did not reach the output or the output refuses the rate; the caller then
    // abandons the delivery and delivers again the usual way.
    bool Complete(RunState& state) const;
    // Discards the output and puts back what the delivery changed: its tally, the GUID it
    // adopted, the skip rule's place, and the set-up.
    void Abandon(RunState& state) const;

    // What the pass printed as its progress, to be shown again as the delivery's.
    std::string* Progress() { return &progress_; }

  private:
    RunState::DeliveryTally delivery_;
    GuidStampState guidState_;
    std::int32_t skipCounter_ = 0;
    std::string progress_;
};
