/*
 * Builds the small Qt pieces a window is put together from: labels, dividers, buttons, a rounded
 * group background, a spinner and symbol-and-text rows, and takes filled layouts apart again. A
 * Tint becomes a real colour through the palette of a nearby enabled widget, and the label helpers
 * store the result in the label itself. The contrast arithmetic feeds the window frame colour and
 * the disabled look of a prominent button, which its style sheet and its icon both take from one
 * function so that they agree. Helpers that take a parent leave ownership to Qt's parent-child
 * tree, while retire and clear detach widgets and delete them once control is back in the event
 * loop.
 */
#include "Widgets.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace zorv::Widgets {

using ViewRules::Tint;

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string ss(const QString& text) { return text.toStdString(); }

QColor enabledColor(Tint tint, const QWidget* widget) {
    // Symbols::color reads the colour group the widget is in now, which inside a disabled box is the
    // disabled grey. The nearest enabled ancestor has the same inherited palette in its own group.
    while (widget && !widget->isEnabled()) widget = widget->parentWidget();
    // When no ancestor is enabled, or the caller passed null, the widget is null by now and
    // Symbols::color is called with that.
    return Symbols::color(tint, widget);
}

void setTint(QLabel* label, Tint tint) {
    QPalette palette = label->palette();
    // The colour is looked up from the parent because the label's own palette may already hold an
    // earlier tint. Without a group argument setColor writes all colour groups, so the label keeps
    // this tint while disabled.
    palette.setColor(QPalette::WindowText, enabledColor(tint, label->parentWidget()));
    label->setPalette(palette);
}

void setSymbolTint(Symbols::SymbolLabel* label, const std::string& symbol, Tint tint) {
    // Compared before setSymbol, because afterwards the label reports the new symbol and tint and
    // no change could be seen.
    const bool changes = label->symbol() != symbol || label->tint() != tint;
    label->setSymbol(symbol, tint);
    // Drawn while disabled, the label would keep that grey once enabled again; while it is disabled the
    // label greys the enabled drawing by itself.
    if (changes && !label->isEnabled())
        label->setPixmap(
            Symbols::pixmap(symbol, enabledColor(tint, label), label->width(), label->devicePixelRatioF()));
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& color) {
    auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// `over` laid on `under` at `amount` (0 to 1), opaque, in the 8 bits a channel is drawn with, so that a
// contrast worked out on it holds for what is drawn.
QColor mix(const QColor& over, const QColor& under, qreal amount) {
    const QColor a = over.toRgb(), b = under.toRgb();
    // For example 255 over 30 at 0.35 is 89.25 + 19.5 = 108.75, which rounds to 109.
    auto channel = [amount](int top, int bottom) { return qRound(top * amount + bottom * (1 - amount)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

}  // namespace

// The order of the arguments does not matter. Equal colours give 1, and black with white gives
// 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each advance is compared with the first one, with 0.01 allowed for rounding. An empty list
// counts as uneven.
bool digitsEvenlyWide(const std::vector<qreal>& advances) {
    if (advances.empty()) return false;
    for (qreal advance : advances)
        if (std::abs(advance - advances.front()) > 0.01) return false;
    return true;
}

// Measures the ten digits in the given font and returns it unchanged if they are equally wide.
// Otherwise only the family and style hint are replaced, so size and weight carry over.
QFont tabularDigits(QFont font) {
    const QFontMetricsF metrics(font);
    std::vector<qreal> advances;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) advances.push_back(metrics.horizontalAdvance(QChar(digit)));
    if (digitsEvenlyWide(advances)) return font;
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    font.setStyleHint(QFont::Monospace);
    return font;
}

QColor windowFrameColor(const QPalette& palette) {
    // The shade styles draw window and panel frames in; where it sinks into a dark window, the window
    // text at a third over the window, which stands off it and off a dark desktop alike.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    QColor dark = palette.color(QPalette::Active, QPalette::Dark);
    // contrastRatio ignores alpha, so a translucent shade would be drawn weaker than it was
    // measured.
    dark.setAlpha(255);
    // With a window of grey 30 and a Dark of grey 20 the ratio is about 1.1, so white window text
    // gives a frame of grey 109 instead.
    if (contrastRatio(dark, window) >= 1.5) return dark;
    return mix(palette.color(QPalette::Active, QPalette::WindowText), window, 0.35);
}

namespace {

// A wrapping label takes its height from its width alone. QLabel's own minimum assumes one word a line,
// which makes every row that holds one taller than its text.
class WrapLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Only the lower bound shrinks, to at most 80 wide and one line high. The real height comes
    // from height-for-width, which label() switches on.
    QSize minimumSizeHint() const override {
        return {std::min(QLabel::minimumSizeHint().width(), 80), fontMetrics().height()};
    }
};

}  // namespace

QLabel* label(const std::string& text, const QFont& font, Tint tint, bool wrap, QWidget* parent) {
    QLabel* result = wrap ? new WrapLabel(qs(text), parent) : new QLabel(qs(text), parent);
    if (wrap) result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result->setFont(font);
    // Keeps text that looks like markup literal; QLabel's default would guess and might render it
    // as rich text.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(wrap);
    if (wrap) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // setSizePolicy replaces the whole policy, so the new one must carry this flag, or layouts
        // would not ask for the height the wrapped text needs.
        policy.setHeightForWidth(true);
        result->setSizePolicy(policy);
    }
    setTint(result, tint);
    return result;
}

QWidget* divider(int indent, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(indent, 0, 0, 0);
    auto* line = new QWidget(holder);
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own; with this flag Qt fills it with the
    // palette's Window colour, set just below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Symbols::separator());
    line->setPalette(palette);
    layout->addWidget(line);
    holder->setFixedHeight(1);
    holder->setObjectName("divider");
    return holder;
}

QFrame* verticalDivider(int height, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedSize(1, height);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Symbols::separator());
    line->setPalette(palette);
    return line;
}

QPushButton* borderlessButton(const std::string& title, QWidget* parent) {
    auto* button = new QPushButton(qs(title), parent);
    button->setFlat(true);
    button->setFont(Symbols::calloutFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { border: none; padding: 2px 4px; }"
        "QPushButton:hover { background: palette(midlight); border-radius: 5px; }"
        "QPushButton:disabled { color: palette(mid); }");
    return button;
}

QPushButton* linkButton(const std::string& title, QWidget* parent) {
    auto* button = new QPushButton(qs(title), parent);
    button->setFlat(true);
    button->setFont(Symbols::calloutFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { border: none; padding: 0px; color: palette(link); }"
        "QPushButton:hover { text-decoration: underline; }"
        "QPushButton:disabled { color: palette(mid); }");
    return button;
}

// Reads the Active group throughout, so the answer is the same whether or not the button is
// disabled at the moment.
DisabledLook disabledProminentLook(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
    // The title starts as the full text colour and stays so if no step below reaches the ratio.
    DisabledLook look{mix(text, button, 0.12), text};
    // The title softened towards the fill, as far as it stays legible (4.5:1).
    for (int percent = 50; percent < 100; percent += 5) {
        // With black text on a button of grey 239 the fill is grey 210. At 50 percent the title is
        // grey 105, about 3.6:1; at 60 percent it is grey 84, about 5:1, and the search stops.
        const QColor title = mix(text, look.fill, percent / 100.0);
        if (contrastRatio(title, look.fill) >= 4.5) {
            look.title = title;
            break;
        }
    }
    return look;
}

QPushButton* prominentButton(const std::string& title, QWidget* parent) {
    auto* button = new QPushButton(qs(title), parent);
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    // These two colours go into the style sheet as fixed values worked out here, unlike the
    // palette(...) entries beside them.
    const DisabledLook disabled = disabledProminentLook(button->palette());
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                       " border: none; border-radius: 6px; padding: 4px 12px; }"
                       "QPushButton:hover { background: palette(highlight); }"
                       "QPushButton:pressed { background: palette(dark); }"
                       "QPushButton:disabled { background: %1; color: %2; }")
            .arg(disabled.fill.name(), disabled.title.name()));
    return button;
}

void setProminentSymbol(QPushButton* button, const std::string& symbol) {
    const QColor title = button->palette().color(QPalette::Active, QPalette::HighlightedText);
    const QColor disabled = disabledProminentLook(button->palette()).title;
    QIcon icon;
    // QIcon does not enlarge a pixmap beyond its own size, so several sizes cover larger icons and
    // scaled displays. The Disabled pixmaps stop Qt from deriving its own greyed version of the
    // normal one.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(Symbols::pixmap(symbol, title, size), QIcon::Normal);
        icon.addPixmap(Symbols::pixmap(symbol, disabled, size), QIcon::Disabled);
    }
    button->setIcon(icon);
}

void setSymbol(QPushButton* button, const std::string& symbol, Tint tint, int size) {
    // Takes the colour for the state the button is in at this call, without the search for an
    // enabled ancestor that setTint makes.
    button->setIcon(Symbols::icon(symbol, Symbols::color(tint, button)));
    button->setIconSize(QSize(size, size));
}

GroupBox::GroupBox(QWidget* parent) : QWidget(parent) { setObjectName("groupBackground"); }

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 0.5 wide and centred on the path, so an inset of 0.25 keeps all of it inside
    // the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(bounds, 12, 12);
    // A light theme fills the box with Base, a dark one (lightness 128 or less) with Window.
    painter.fillPath(path, palette().color(QPalette::Base).lightness() > 128 ? palette().color(QPalette::Base)
                                                                             : palette().color(QPalette::Window));
    painter.setPen(QPen(Symbols::separator(), 0.5));
    painter.drawPath(path);
}

FaintBackground::FaintBackground(QWidget* parent) : QWidget(parent) {}

void FaintBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Symbols::faintBackground());
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setObjectName("spinner");
}

void Spinner::showEvent(QShowEvent*) {
    // A timer_ of 0 means none is running. The check matters because a widget can get a second
    // show event without a hide event between, and a second timer would overwrite the id needed to
    // stop the first. Eight steps of 80 ms make a turn of 0.64 s.
    if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return;
    step_ = (step_ + 1) % 8;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal size = width();
    painter.translate(size / 2, size / 2);
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < 8; ++i) {
        // Adding 8 keeps the remainder from going negative. With step_ at 3, spoke 3 is faintest
        // at 0.15 and spoke 2 strongest at about 0.89, with spokes 1 and 0 fading behind it.
        color.setAlphaF(0.15 + 0.85 * ((i + 8 - step_) % 8) / 8.0);
        painter.setPen(QPen(color, std::max(1.5, size / 9), Qt::SolidLine, Qt::RoundCap));
        const double angle = -i * M_PI / 4.0;
        // At size 16 a spoke ends 7.04 from the centre and its round cap adds half the pen, 0.89,
        // which stays just within the half width of 8.
        painter.drawLine(QPointF(std::cos(angle) * size * 0.22, std::sin(angle) * size * 0.22),
                         QPointF(std::cos(angle) * size * 0.44, std::sin(angle) * size * 0.44));
    }
}

MessageRowWidget::MessageRowWidget(const ViewRules::MessageRow& row, const QFont& font, int spacing, QWidget* parent)
    : QWidget(parent), row_(row) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The symbol is as high as one line of text, so aligned to the top it sits beside the first
    // line when the text wraps.
    const int size = QFontMetrics(font).height();
    symbol_ = new Symbols::SymbolLabel(row.mark.symbol, row.mark.tint, size, this);
    text_ = label(row.text, font, Tint::primary, true, this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
}

void MessageRowWidget::setRow(const ViewRules::MessageRow& row) {
    // row_ holds what is shown now, so a repeated update with equal content leaves both children
    // untouched.
    if (row == row_) return;
    row_ = row;
    symbol_->setSymbol(row.mark.symbol, row.mark.tint);
    text_->setText(qs(row.text));
}

// Takes the widget out of its parent at once, so the parent no longer counts it as a child, but
// deletes it only from the event loop, so a signal handler of that widget can still return. Hiding
// comes first because a widget without a parent is a window of its own.
void retire(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Empties the layout but keeps the layout itself for refilling. takeAt hands each item over to
// this loop, which must delete it.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later, because the widget may be the one whose signal led here.
        if (QWidget* widget = item->widget()) retire(widget);
        // A nested layout is its own item, so it is emptied first and then destroyed by the delete
        // below. For a widget that delete frees only the layout item, not the widget.
        if (QLayout* child = item->layout()) {
            clear(child);
        }
        delete item;
    }
}

}  // namespace zorv::Widgets
