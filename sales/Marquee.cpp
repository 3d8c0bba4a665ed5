/*
 * Scrolls text by repainting it one pixel further left on each timer tick. The timer runs between
 * the show and hide events. After setText, whichever of step and paintEvent comes first turns the
 * offset -1 into a centred start.
 */
#include "Marquee.h"

#include <QPainter>

Marquee::Marquee(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &Marquee::step);
}

void Marquee::setText(const QString& text)
{
    m_text = text;
    m_offset = -1;   // centred when next shown
    update();
}

void Marquee::step()
{
    if (m_offset < 0)
        m_offset = (width() + fontMetrics().horizontalAdvance(m_text)) / 2;
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    if (++m_offset > width() + textWidth)
        m_offset = 0;
    update();
}

void Marquee::paintEvent(QPaintEvent*)
{
    if (m_offset < 0)
        m_offset = (width() + fontMetrics().horizontalAdvance(m_text)) / 2;   // starts centred
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // With a width of 300 and a text of 100 pixels, the offset starts at 200, so x is 100; at 400
    // the text is just out of sight on the left.
    const int x = width() - m_offset;
    painter.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(m_text) + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

void Marquee::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Marquee::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
