// SPDX-License-Identifier: Apache-2.0
// Makes every class the output graph creates known to the component registry.
#pragma once

// The graph manager and allocator, the AVI multiplexer and file writer, and the QuickTime
// multiplexer. Call once at start-up, before the first OutputGraph registers its sources.
void RegisterOutputClasses();
