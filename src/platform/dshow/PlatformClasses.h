// SPDX-License-Identifier: Apache-2.0
// Registers the media graph's own classes (filter graph manager, memory allocator).
#pragma once

void RegisterMediaGraphClasses();
