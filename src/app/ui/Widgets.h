#pragma once

#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Symbols.h"
#include "ViewRules.h"

class QHBoxLayout;

// Small building blocks shared by the popover, the people views and the settings window.
namespace zorv::Widgets {

QString qs(const std::string& text);
std::string ss(const QString& text);

// A text label in a font and colour; `wrap` lets it take as many lines as it needs.
QLabel* label(const std::string& text, const QFont& font, ViewRules::Tint tint = ViewRules::Tint::primary,
              bool wrap = false, QWidget* parent = nullptr);
// The tint as the enabled widget shows it, also while the widget (or a box around it) is disabled.
QColor enabledColor(ViewRules::Tint tint, const QWidget* widget);
void setTint(QLabel* label, ViewRules::Tint tint);
// Sets the symbol of a symbol label, drawn in the colour of the enabled look.
void setSymbolTint(Symbols::SymbolLabel* label, const std::string& symbol, ViewRules::Tint tint);

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// Digits of one width. `digitsEvenlyWide` takes the advances of '0' to '9'. `tabularDigits` keeps the
// font when its digits already are all one width (as in the usual desktop fonts), and only otherwise
// takes the desktop's fixed-pitch family, at the same size and weight.
bool digitsEvenlyWide(const std::vector<qreal>& advances);
QFont tabularDigits(QFont font);

// The 1 px edge of a frameless panel.
QColor windowFrameColor(const QPalette& palette);

// A hairline divider, indented from the leading edge.
QWidget* divider(int indent = 0, QWidget* parent = nullptr);
QFrame* verticalDivider(int height, QWidget* parent = nullptr);

// A button without a bezel, in the primary colour.
QPushButton* borderlessButton(const std::string& title, QWidget* parent = nullptr);
// A button drawn as a link.
QPushButton* linkButton(const std::string& title, QWidget* parent = nullptr);
// The prominent (default) button style: the accent with a white title, and while disabled a neutral fill
// whose title stays legible.
QPushButton* prominentButton(const std::string& title, QWidget* parent = nullptr);
struct DisabledLook {
    QColor fill;
    QColor title;
};
DisabledLook disabledProminentLook(const QPalette& palette);
// The symbol of a prominent button: white, and in the disabled title colour while disabled.
void setProminentSymbol(QPushButton* button, const std::string& symbol);
void setSymbol(QPushButton* button, const std::string& symbol, ViewRules::Tint tint, int size = 14);

// The rounded group box behind form fields and people lists: the window background inside a rounded
// rectangle of radius 12 with a 0.5 px separator-coloured edge.
class GroupBox : public QWidget {
public:
    explicit GroupBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A widget filled with the faint background of scrolling areas.
class FaintBackground : public QWidget {
public:
    explicit FaintBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small spinning progress indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(int size = 14, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int step_ = 0;
    int timer_ = 0;
};

// The symbol-and-text row: the symbol beside the first line, the text wrapping across the rest.
class MessageRowWidget : public QWidget {
public:
    explicit MessageRowWidget(const ViewRules::MessageRow& row, const QFont& font = Symbols::calloutFont(),
                              int spacing = 8, QWidget* parent = nullptr);
    void setRow(const ViewRules::MessageRow& row);
    const ViewRules::MessageRow& row() const { return row_; }
    QLabel* textLabel() const { return text_; }
    Symbols::SymbolLabel* symbolLabel() const { return symbol_; }

private:
    ViewRules::MessageRow row_;
    Symbols::SymbolLabel* symbol_;
    QLabel* text_;
};

// Takes a widget off screen and out of its parent now, and deletes it once control is back in the event loop.
void retire(QWidget* widget);
// Removes every item of a layout and retires its widgets.
void clear(QLayout* layout);

}  // namespace zorv::Widgets
