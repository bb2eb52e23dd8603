// SPDX-License-Identifier: Apache-2.0
// A path's kind by its extension: whether the run accepts it, and which container it makes.
#pragma once

enum class FileKind { Other = 0, Avi = 1, Mov = 2, Dpx = 3, Cine = 4 };
