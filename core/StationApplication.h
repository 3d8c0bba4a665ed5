#pragma once
// The application-wide look of the station, set once at start-up before the first window: the
// names, a font that has the Chinese characters, the toolkit's own texts in Chinese, and the keyboard
// handed back when a window closes.
#include <QString>

class QApplication;

extern const QString ApplicationTitle;

void SetUpStationApplication(QApplication& app);
