// SPDX-License-Identifier: Apache-2.0
// The kind of a pass over the input, decided once by the run loop before the pass begins.
#pragma once

enum class Pass {
    Probe,    // until a key frame tells the frame format: nothing is delivered
    Count,    // the frames and the sound counted, for the rate estimate or a refused output
    Deliver,  // the output is set up: every chunk taken is handed on
};

// The pass's name in the report.
constexpr const char* PassName(Pass pass) {
    switch (pass) {
        case Pass::Probe:
            return "probe";
        case Pass::Count:
            return "count";
        case Pass::Deliver:
            return "delivery";
    }
    return "";
}
