#pragma once
// Hooks of the test builds of setup.exe (never in the shipped program). They let the window
// driver see what happens inside the window and make a handler fail on request:
//   - window property "SetupTest.ShowEnabled": 1 + whether "Installieren " was enabled right
//     after FormShow (so 1 = disabled, 2 = enabled);
//   - window property "SetupTest.Activations": how often FormActivate has run (counted when it
//     is done);
//   - window property "SetupTest.DestChanges": how often edDestFolder's OnChange has run
//     (counted when it is done);
//   - window property "SetupTest.BarPaints": how often the progress bar has painted, and
//     "SetupTest.BarPaintWidth": how wide the part was that its last paint had to redraw;
//   - a text set into edDestFolder that starts with "!raise!" makes its OnChange handler raise
//     an exception whose message is the rest of the text, after the handler has done its work.

#include "InstallerMainFormU.h"

void installTestHooks(app::TInstallerMainForm& form);
