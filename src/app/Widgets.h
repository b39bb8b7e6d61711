#pragma once

#include <string>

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
void setTint(QLabel* label, ViewRules::Tint tint);

// A hairline divider, indented from the leading edge.
QWidget* divider(int indent = 0, QWidget* parent = nullptr);
QFrame* verticalDivider(int height, QWidget* parent = nullptr);

// A button without a bezel, in the primary colour.
QPushButton* borderlessButton(const std::string& title, QWidget* parent = nullptr);
// A button drawn as a link.
QPushButton* linkButton(const std::string& title, QWidget* parent = nullptr);
// The prominent (default) button style.
QPushButton* prominentButton(const std::string& title, QWidget* parent = nullptr);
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
