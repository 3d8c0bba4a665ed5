#pragma once
// A line of text scrolling from right to left across its width, again and again.
#include <QTimer>
#include <QWidget>

class Marquee : public QWidget {
    Q_OBJECT
public:
    explicit Marquee(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Milliseconds between two steps of one pixel.
    void setScrollDelay(int milliseconds) { m_timer.setInterval(milliseconds); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();

    QString m_text;
    QTimer m_timer;
    int m_offset = 0;
};
