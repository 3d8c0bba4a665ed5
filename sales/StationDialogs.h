#pragma once
// Plugs the station-core dialogs into the sales screen: F8 the cashier switch, the approval of a
// refused mode, F2 the lock, input mode 21 the password change, input mode 25 the value-added gift.
class TfrmMain;

void InstallStationDialogs(TfrmMain& screen);
