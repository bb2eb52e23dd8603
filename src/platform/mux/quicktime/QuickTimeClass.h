// Makes the QuickTime multiplexer creatable under CLSID_QuickTimeMux.
#pragma once

void RegisterQuickTimeClass();
