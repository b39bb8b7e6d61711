/*
 * Paints a 38 by 22 pill-shaped toggle by hand, while QAbstractButton supplies the clicks,
 * keyboard handling and checked state that paintEvent() reads.
 */
#include "Switch.h"

#include <QPainter>

namespace zorv {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize Switch::sizeHint() const { return {38, 22}; }

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 1, 36, 20);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.2);
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : off;
    // Scales the alpha instead of setting it, so a disabled off track drops from 0.2 to 0.1.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 10, 10);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    // QRectF::right() is left plus width, 37 here, so the knob starts at 19 when on and 3 when
    // off, two pixels from its end.
    const qreal x = isChecked() ? track.right() - 18 : track.left() + 2;
    painter.drawEllipse(QRectF(x, track.top() + 2, 16, 16));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), 10.5, 10.5);
    }
}

}  // namespace zorv
