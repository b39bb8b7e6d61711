#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <cmath>

#include "WaitUntil.h"
#include "Widgets.h"

namespace zorv::fake {

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The texts of the labels the owner can see inside `root`.
inline std::vector<std::string> visibleTexts(QWidget* root) {
    std::vector<std::string> texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
    return texts;
}

inline bool showsText(QWidget* root, const std::string& text) {
    for (const auto& shown : visibleTexts(root))
        if (shown == text) return true;
    return false;
}

inline bool shown(QWidget* widget, QWidget* root) { return widget && widget->isVisibleTo(root); }

// The contrast ratio of two opaque colours, from their relative luminance (1 for equal colours, 21 for
// black on white).
inline double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a widget draws: its fill (a pixel of its top padding, in the middle) and the strongest contrast any
// pixel inside its padding makes with that fill, which is its title's (and icon's) ink.
struct Drawn {
    QColor fill;
    double inkContrast = 1;
};
inline Drawn drawn(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    Drawn result;
    result.fill = image.pixelColor(image.width() / 2, 2);
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 6; x < image.width() - 6; ++x)
            result.inkContrast = std::max(result.inkContrast, contrast(image.pixelColor(x, y), result.fill));
    return result;
}

// Every digit of the font is as wide as '0'.
inline bool evenDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    for (QChar digit = u'1'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        if (std::abs(metrics.horizontalAdvance(digit) - metrics.horizontalAdvance(u'0')) > 0.01) return false;
    return true;
}

// The colour of a drawn symbol: its most opaque pixel.
inline QColor ink(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    best.setAlpha(255);
    return best;
}

}  // namespace zorv::fake
