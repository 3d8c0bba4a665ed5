// What a scan repaints on the sales screen: the new line and the line it takes the highlight from,
// the goods and total labels and the entry field, never the whole grid or window; and what the
// window holds afterwards (its backing store) is what a full repaint of the screen draws.
#include "SalesFixture.h"
#include "ScreenDriver.h"

#include "SaleLinesModel.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

namespace {

// The paint events of every widget of a window, as regions in the window's coordinates.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* window) : m_window(window)
    {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>())
            w->installEventFilter(this);
    }

    void clear() { m_painted.clear(); }
    QRegion all() const
    {
        QRegion r;
        for (auto it = m_painted.cbegin(); it != m_painted.cend(); ++it)
            r += it.value();
        return r;
    }
    QStringList widgets() const
    {
        QStringList names;
        for (auto it = m_painted.cbegin(); it != m_painted.cend(); ++it)
            names << (it.key()->objectName().isEmpty() ? QString::fromLatin1(it.key()->metaObject()->className())
                                                       : it.key()->objectName());
        return names;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            const QPoint offset = widget->mapTo(m_window, QPoint(0, 0));
            m_painted[widget] += static_cast<QPaintEvent*>(event)->region().translated(offset);
        }
        return false;
    }

private:
    QWidget* m_window;
    QHash<QWidget*, QRegion> m_painted;
};

struct Screen : ScreenDriver {
    Screen()
    {
        station.addGoods({QStringLiteral("6901"), QString(), QStringLiteral("可口可乐"), 3.5});
        station.addGoods({QStringLiteral("6902"), QString(), QStringLiteral("雪碧饮料大瓶装"), 10});
        station.addGoods({QStringLiteral("6903"), QString(), QStringLiteral("水"), 2});
        open();
        form->resize(1024, 768);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The marquee scrolls on its own timer; it plays no part in a scan.
        form->ui()->marqu->hide();
        // Off the window: a scroll changes the line under the pointer, which is drawn again for it.
        QCursor::setPos(form->screen(), form->screen()->geometry().bottomRight());
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void scan(const QString& code)
    {
        QTest::keyClicks(edit, code);
        settle();
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QRect rowRect(int row) const
    {
        QTableView* grid = form->ui()->DBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        const QRect line(0, cell.top(), grid->viewport()->width(), grid->rowHeight(row));
        return line.translated(grid->viewport()->mapTo(form, QPoint(0, 0)));
    }
    QRect areaOf(QWidget* w) const { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); }
    // The window as its backing store holds it, and as a full repaint draws it.
    QImage onScreen() const
    {
        return form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage fullyDrawn() const { return form->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

class TstScanRepaint : public QObject {
    Q_OBJECT
private slots:
    void aScanRepaintsOnlyWhatChanged_data();
    void aScanRepaintsOnlyWhatChanged();
    void theScreenShowsWhatAFullRepaintDraws();
};

void TstScanRepaint::aScanRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("first line") << 0 << false;
    QTest::newRow("third line") << 2 << false;
    QTest::newRow("line beyond the grid's height") << 60 << true;
}

void TstScanRepaint::aScanRepaintsOnlyWhatChanged()
{
    QFETCH(int, linesBefore);
    QFETCH(bool, scrolls);
    Screen s;
    for (int i = 0; i < linesBefore; ++i)
        s.scan(i % 2 ? QStringLiteral("6902") : QStringLiteral("6903"));
    s.settle();
    PaintRecorder painted(s.form);
    s.scan(QStringLiteral("6901"));
    s.settle();
    QCOMPARE(s.form->sale().lineCount(), linesBefore + 1);

    QTableView* grid = s.form->ui()->DBGrid1;
    QRegion allowed = QRegion(s.areaOf(s.form->ui()->pnlCurGoods)) + s.areaOf(s.form->ui()->pnlEnter);
    // The column titles show which columns hold the highlighted line.
    allowed += s.areaOf(grid->horizontalHeader());
    // The new line, and the line that loses the highlight; a scroll moves the other lines as drawn.
    QCOMPARE(grid->verticalScrollBar()->value() > 0, scrolls);
    allowed += s.rowRect(linesBefore);
    if (linesBefore > 0)
        allowed += s.rowRect(linesBefore - 1);
    const QRegion outside = painted.all() - allowed;
    const QRect beyond = outside.boundingRect();
    QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("painted beyond what changed: %1,%2 %3x%4 (widgets %5)")
                                               .arg(beyond.x())
                                               .arg(beyond.y())
                                               .arg(beyond.width())
                                               .arg(beyond.height())
                                               .arg(painted.widgets().join(u' '))));
    QVERIFY(painted.all().intersects(s.rowRect(linesBefore)));
}

void TstScanRepaint::theScreenShowsWhatAFullRepaintDraws()
{
    Screen s;
    const QRect gridArea = s.areaOf(s.form->ui()->DBGrid1);
    const QRect goodsArea = s.areaOf(s.form->ui()->pnlCurGoods);
    const auto showsWhatIsDrawn = [&] {
        const QImage shown = s.onScreen();
        const QImage drawn = s.fullyDrawn();
        return shown.copy(gridArea) == drawn.copy(gridArea) && shown.copy(goodsArea) == drawn.copy(goodsArea);
    };

    // Lines of different lengths, past the grid's height, a recount in between.
    for (int i = 0; i < 40; ++i) {
        s.scan(QStringList{"6901", "6902", "6903"}[i % 3]);
        s.settle();
        if (i == 30) {
            s.form->CountQtySum(true);
            s.settle();
        }
        QVERIFY2(showsWhatIsDrawn(), qPrintable(QStringLiteral("after line %1").arg(i + 1)));
    }
    QCOMPARE(s.form->sale().lineCount(), 40);
    QVERIFY(s.form->ui()->DBGrid1->verticalScrollBar()->value() > 0);

    // The line cursor up past the top of what the grid shows, and down again.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        for (int i = 0; i < 36; ++i) {
            QTest::keyClick(s.edit, key);
            s.settle();
            QVERIFY2(showsWhatIsDrawn(), qPrintable(QStringLiteral("after %1 key %2").arg(key == Qt::Key_Up ? "up" : "down").arg(i + 1)));
        }
    }

    // A new sale.
    ClearSaleTemp();
    s.form->sale().reloadLines();
    s.form->IniMyFlag();
    s.scan(QStringLiteral("6902"));
    s.settle();
    QVERIFY(showsWhatIsDrawn());
}

QTEST_MAIN(TstScanRepaint)
#include "tst_scanrepaint.moc"
