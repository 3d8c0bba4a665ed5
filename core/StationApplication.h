#pragma once
// The application-wide look of the station, set once at start-up before the first window: the
// names, a font that has the Chinese characters, and the toolkit's own texts in Chinese.
#include <QString>

class QApplication;

extern const QString ApplicationTitle;

void SetUpStationApplication(QApplication& app);
