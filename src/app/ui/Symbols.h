#pragma once

#include <string>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include "ViewRules.h"

class QWidget;

// The named symbols the views mark states with, their colours and the type sizes of the panels. Each
// symbol is the desktop theme's symbolic icon of the same meaning where there is one and the theme has
// it, and a drawn glyph otherwise; either way it is tinted in one flat colour.
namespace zorv::Symbols {

// The icon-theme name that stands in for a symbol, or empty when the symbol is always drawn.
std::string themeName(const std::string& symbol);

QColor color(ViewRules::Tint tint, const QWidget* widget = nullptr);
QPixmap pixmap(const std::string& symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const std::string& symbol, const QColor& color);
// The drawn glyph alone, without asking the icon theme.
QPixmap drawn(const std::string& symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The app's own icon: the window icon when one is set, else a drawn badge.
QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);

// Type sizes, in pixels, after the desktop's body font.
QFont bodyFont();
QFont calloutFont();
QFont title3Font();  // bold
QFont title2Font();  // bold
QFont titleFont();   // the app's name in the popover header

// The faint fill of scrolling areas and the separator colour of group boxes.
QColor faintBackground();
QColor separator();

// A label that shows a symbol in a colour; it keeps the symbol so tests can read it back.
class SymbolLabel : public QLabel {
public:
    SymbolLabel(const std::string& symbol, ViewRules::Tint tint, int size, QWidget* parent = nullptr);
    void setSymbol(const std::string& symbol, ViewRules::Tint tint);
    const std::string& symbol() const { return symbol_; }
    ViewRules::Tint tint() const { return tint_; }

private:
    void render();
    std::string symbol_;
    ViewRules::Tint tint_;
    int size_;
};

}  // namespace zorv::Symbols
