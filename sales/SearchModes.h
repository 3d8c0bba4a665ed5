#pragma once
// Plugs the sales screen's look-up and slip dialogs into it: the goods search (F5), the function-key
// help (F1), and the input modes of the salesman (9), the reprint (19), the storage (20) and the
// takings slip (24).
class TfrmMain;

void RegisterSearchModes(TfrmMain& screen);
