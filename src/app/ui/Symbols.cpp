/*
 * Turns a symbol name and a colour into a pixmap, from the desktop theme's symbolic icon when it
 * truly matches and from a painted glyph otherwise. pixmap() looks up the theme name, tints the
 * icon and centres it if its size differs; when a step finds nothing it goes on to drawn(), which
 * scales a 24-unit grid to the asked size and runs the entry from drawings(). SymbolLabel, icon()
 * and the app badge build on these two paths. Both lookup tables are constant once built, while
 * fonts and fills are derived from the application's font and palette at the time of the call.
 */
#include "Symbols.h"

#include <cmath>
#include <map>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

namespace zorv::Symbols {

namespace {

using ViewRules::Tint;

// The freedesktop icon (or GNOME's name for it) that shows the same thing and means the same as the
// symbol. A lookalike of another meaning is no stand-in: dialog-error is a no-entry disc, not an
// exclamation mark; alarm is an alarm clock; changes-allow is an open padlock, not a lock switched off;
// emblem-default marks a default, not a seal; dialog-information is a light bulb in Adwaita. Those
// symbols are drawn, like the ones no icon name covers.
const std::map<std::string, std::string>& themeNames() {
    // Built on the first call and kept from then on, so it is ready even for a caller that runs
    // while other statics are being set up.
    static const std::map<std::string, std::string> names{
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"exclamationmark.circle.fill", "emblem-important"},
        {"xmark.circle.fill", "window-close"},  // the close button of GTK's info bars
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.circle", "emblem-ok"},
        {"clock", "preferences-system-time"},
        {"clock.fill", "preferences-system-time"},
        {"lock.fill", "changes-prevent"},
        {"key.fill", "dialog-password"},
        {"key", "dialog-password"},
        {"envelope", "mail-unread"},
        {"envelope.open", "mail-read"},
        {"person.fill", "avatar-default"},
        {"person.badge.plus", "contact-new"},
        {"person.badge.minus", "list-remove-user"},
        {"person.2", "system-users"},
        {"plus", "list-add"},
        {"gearshape", "emblem-system"},  // GNOME's settings gear
        {"doc.text", "text-x-generic"},
        {"folder", "folder"},
        {"arrow.clockwise.circle.fill", "view-refresh"},
    };
    return names;
}

// The pens and shapes the glyphs share, drawn on a 24 × 24 grid in one colour.
class Glyph {
public:
    // The painter is held by reference, so a Glyph must not outlive it; the colour and both pens
    // are its own copies. Pen widths are in grid units and grow with the painter's scale.
    Glyph(QPainter& painter, const QColor& color)
        : p(painter),
          c(color),
          line(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
          thin(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) {}

    QPainter& p;
    const QColor c;
    const QPen line;
    const QPen thin;

    // The pen of a cut-out: its colour does not matter, only where it clears.
    static QPen cutPen(qreal width) { return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

    // Cut-outs inside a filled shape stay transparent, as in symbolic icons.
    template <typename Draw>
    void knockout(Draw draw) {
        // Clear mode sets the covered pixels to zero alpha whatever colour is used, so the target
        // needs an alpha channel, as the transparent pixmap in drawn() has. The save and restore
        // keep the mode and the callback's pens from leaking: without them the next stroke would
        // erase instead of paint.
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        draw();
        p.restore();
    }

    void filledCircle() {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    }

    // A radius of 9.5 plus half of the 2.0 pen puts the outer edge at 10.5, the same as
    // filledCircle(), so the outlined and filled variants of a symbol match in size.
    void ring() {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    }

    // The caller chooses the pen, so the same tick serves as a painted stroke on a ring and, with
    // cutPen() inside knockout(), as a hole in a filled shape.
    void check(const QPen& pen) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.8, 15.8), QPointF(16.8, 8.8)}));
    }

    void envelope() {
        p.setPen(thin);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.8, 7.2), QPointF(12, 13.5), QPointF(20.2, 7.2)}));
    }

    // `at` lies between head and shoulders, and all offsets grow with `scale`. At (12, 12) and
    // scale 1 the head spans y 2.5 to 10.5 and the body y 12.5 to 20.5, which leaves two clear
    // units between them.
    void person(QPointF at, qreal scale) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(at + QPointF(0, -5.5 * scale), 4.0 * scale, 4.0 * scale);
        QPainterPath body;
        body.addRoundedRect(QRectF(at.x() - 7.5 * scale, at.y() + 0.5 * scale, 15 * scale, 8 * scale), 4 * scale,
                            4 * scale);
        p.drawPath(body);
    }

    // A person with a minus beside the head, and a plus when `plus`.
    void personBadge(bool plus) {
        // The figure is shrunk and moved left to make room for the sign: its head ends at x 13.8,
        // and the bar from 16 starts at 15 with its round cap.
        person(QPointF(10, 12), 0.95);
        p.setPen(line);
        p.drawLine(QPointF(16, 9), QPointF(22, 9));
        if (plus) p.drawLine(QPointF(19, 6), QPointF(19, 12));
    }

    // Builds a star of twelve points from 24 vertices 15 degrees apart, even ones at radius 10.8
    // and odd ones at 9.0. The tick is cut out of the filled seal, as a stroke of the same colour
    // would vanish on it, and painted inside the outlined one.
    void seal(bool fill) {
        QPolygonF star;
        for (int i = 0; i < 24; ++i) {
            const double angle = i * M_PI / 12.0;
            const double r = (i % 2 == 0) ? 10.8 : 9.0;
            star << QPointF(12 + r * std::cos(angle), 12 + r * std::sin(angle));
        }
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPolygon(star);
            knockout([&] { check(cutPen(2.2)); });
        } else {
            p.setPen(thin);
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(star);
            check(thin);
        }
    }

    // One hand points straight up and the other to about four o'clock; the pen decides whether
    // they are painted or, inside knockout(), cut.
    void clockHands(const QPen& pen) {
        p.setPen(pen);
        p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
    }

    void lockBody(bool fill) {
        p.setPen(thin);
        p.setBrush(fill ? QBrush(c) : Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // The brush is emptied because drawPath() would otherwise fill the open shackle of a
        // filled lock as if it were closed.
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // Qt counts angles counter-clockwise from three o'clock, so starting at 180 and sweeping
        // -180 runs from (8, 7.5) over the top at y 3.5 to (16, 7.5). The arc starts at the
        // current point, so no joining line appears.
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
    }

    void key(bool fill) {
        p.setPen(line);
        p.setBrush(fill ? QBrush(c) : Qt::NoBrush);
        p.drawEllipse(QPointF(8, 12), 4.2, 4.2);
        // The outlined bow is already empty inside, so just the filled one gets a hole. The shaft
        // drawn afterwards starts at x 12.2, the bow's right edge at 8 + 4.2.
        if (fill)
            knockout([&] {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(QPointF(7, 12), 1.4, 1.4);
            });
        p.setPen(line);
        p.drawLine(QPointF(12.2, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
    }

    // A filled circle with a mark cut out of it: a bar from `top` to `bottom` over a dot at `dot`.
    void barAndDotCutOut(qreal top, qreal bottom, qreal dot, qreal dotRadius) {
        // Round caps add 1.2 units at both ends of the bar. For the exclamation mark in a circle,
        // 6.5 to 13 shows as 5.3 to 14.2 and the dot at 17 with radius 1.4 starts at 15.6, so 1.4
        // units of fill keep them apart. A `dot` smaller than `top` turns the mark into an "i".
        knockout([&] {
            p.setPen(cutPen(2.4));
            p.drawLine(QPointF(12, top), QPointF(12, bottom));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(12, dot), dotRadius, dotRadius);
        });
    }
};

using Drawing = void (*)(Glyph&);

// Each symbol's drawing; a name not listed is drawn as a filled circle.
const std::map<std::string, Drawing>& drawings() {
    // The values are plain function pointers, so these lambdas must not capture; the painter,
    // colour and pens reach them through the Glyph. An entry either sets its pen and brush or
    // relies on what the helper before it left, so the order of calls inside an entry matters.
    static const std::map<std::string, Drawing> table{
        {"exclamationmark.triangle.fill",
         [](Glyph& g) {
             QPainterPath tri;
             tri.moveTo(12, 2.5);
             tri.lineTo(22.5, 20.5);
             tri.lineTo(1.5, 20.5);
             tri.closeSubpath();
             // The outline's round joins soften the corners, which a bare fill would leave sharp,
             // and push the edge out by 0.75 units.
             g.p.setPen(QPen(g.c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             g.p.setBrush(g.c);
             g.p.drawPath(tri);
             g.barAndDotCutOut(8.5, 13.8, 17.3, 1.4);
         }},
        {"exclamationmark.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.barAndDotCutOut(6.5, 13, 17, 1.4);
         }},
        {"info.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.barAndDotCutOut(11, 17.5, 7, 1.5);
         }},
        {"xmark.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.knockout([&] {
                 g.p.setPen(Glyph::cutPen(2.2));
                 g.p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
                 g.p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
             });
         }},
        {"checkmark.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.knockout([&] { g.check(Glyph::cutPen(2.4)); });
         }},
        {"checkmark.circle",
         [](Glyph& g) {
             g.ring();
             g.check(g.line);
         }},
        {"checkmark.seal", [](Glyph& g) { g.seal(false); }},
        {"checkmark.seal.fill", [](Glyph& g) { g.seal(true); }},
        {"clock",
         [](Glyph& g) {
             g.ring();
             g.clockHands(g.line);
         }},
        {"clock.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.knockout([&] { g.clockHands(Glyph::cutPen(2.2)); });
         }},
        {"hand.thumbsup.fill",
         [](Glyph& g) {
             g.p.setPen(Qt::NoPen);
             g.p.setBrush(g.c);
             g.p.drawRoundedRect(QRectF(2.5, 10, 4.5, 11), 1.2, 1.2);  // the cuff
             // The hand starts at x 8.5 and the cuff ends at 7; that gap is what separates two
             // shapes of one flat colour.
             QPainterPath hand;
             hand.moveTo(8.5, 10.5);
             hand.lineTo(12.2, 3.8);
             hand.cubicTo(13.4, 2.2, 15.8, 3.0, 15.3, 5.2);
             hand.lineTo(14.4, 9.2);
             hand.lineTo(19.6, 9.2);
             hand.cubicTo(21.4, 9.2, 22.2, 10.8, 21.6, 12.3);
             hand.lineTo(19.2, 19.6);
             hand.cubicTo(18.8, 20.6, 18.0, 21.0, 17.0, 21.0);
             hand.lineTo(8.5, 21.0);
             hand.closeSubpath();
             g.p.drawPath(hand);
         }},
        {"network",
         [](Glyph& g) {
             g.ring();
             // ring() leaves the brush empty, and the inner ellipse relies on it: with a brush
             // set, it would be filled and hide the lines across it.
             g.p.setPen(g.thin);
             g.p.drawEllipse(QPointF(12, 12), 4.2, 9.5);
             g.p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
             g.p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
             g.p.drawLine(QPointF(4.5, 17), QPointF(19.5, 17));
         }},
        {"lock.fill", [](Glyph& g) { g.lockBody(true); }},
        {"lock.slash",
         [](Glyph& g) {
             g.lockBody(false);
             g.p.setPen(g.line);
             g.p.drawLine(QPointF(3, 3), QPointF(21, 21));
         }},
        {"key.fill", [](Glyph& g) { g.key(true); }},
        {"key", [](Glyph& g) { g.key(false); }},
        {"envelope", [](Glyph& g) { g.envelope(); }},
        {"envelope.open",
         [](Glyph& g) {
             g.p.setPen(g.thin);
             g.p.setBrush(Qt::NoBrush);
             g.p.drawPolygon(
                 QPolygonF({QPointF(3, 10), QPointF(12, 3.5), QPointF(21, 10), QPointF(21, 20), QPointF(3, 20)}));
             g.p.drawPolyline(QPolygonF({QPointF(3.5, 10.5), QPointF(12, 16), QPointF(20.5, 10.5)}));
         }},
        {"envelope.badge",
         [](Glyph& g) {
             g.envelope();
             // envelope() leaves a thin pen and no brush, so both are replaced to get a solid dot
             // over the top right corner.
             g.p.setPen(Qt::NoPen);
             g.p.setBrush(g.c);
             g.p.drawEllipse(QPointF(19.5, 6), 3.5, 3.5);
         }},
        {"at",
         [](Glyph& g) {
             // The painter is already scaled, so the 19 pixels set below are grid units and the
             // sign grows with the symbol. The text box is 23 high, not 24, which lifts the
             // centred sign by half a unit.
             QFont font = QApplication::font();
             font.setPixelSize(19);
             font.setBold(true);
             g.p.setFont(font);
             g.p.setPen(g.c);
             g.p.drawText(QRectF(0, 0, 24, 23), Qt::AlignCenter, "@");
         }},
        {"person.fill", [](Glyph& g) { g.person(QPointF(12, 12), 1.0); }},
        {"person.badge.plus", [](Glyph& g) { g.personBadge(true); }},
        {"person.badge.minus", [](Glyph& g) { g.personBadge(false); }},
        {"person.2",
         [](Glyph& g) {
             g.person(QPointF(15.5, 12.5), 0.8);
             g.person(QPointF(8.5, 11.5), 0.95);
         }},
        {"plus",
         [](Glyph& g) {
             g.p.setPen(QPen(g.c, 2.4, Qt::SolidLine, Qt::RoundCap));
             g.p.drawLine(QPointF(12, 4), QPointF(12, 20));
             g.p.drawLine(QPointF(4, 12), QPointF(20, 12));
         }},
        {"gearshape",
         [](Glyph& g) {
             g.p.setPen(Qt::NoPen);
             g.p.setBrush(g.c);
             QPolygonF gear;
             // Vertices come in fours, two at radius 10.5 and two at 8, so 32 of them 11.25
             // degrees apart give eight flat teeth: i = 0 and 1 make the top of a tooth, 2 and 3
             // the gap after it.
             for (int i = 0; i < 32; ++i) {
                 const double angle = i * M_PI / 16.0;
                 const double r = (i % 4 < 2) ? 10.5 : 8.0;
                 gear << QPointF(12 + r * std::cos(angle), 12 + r * std::sin(angle));
             }
             g.p.drawPolygon(gear);
             g.knockout([&] {
                 g.p.setBrush(Qt::black);
                 g.p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
             });
         }},
        {"doc.text",
         [](Glyph& g) {
             g.p.setPen(g.thin);
             g.p.setBrush(Qt::NoBrush);
             g.p.drawPolygon(
                 QPolygonF({QPointF(5, 2.5), QPointF(14.5, 2.5), QPointF(19, 7), QPointF(19, 21.5), QPointF(5, 21.5)}));
             g.p.drawLine(QPointF(8.5, 11), QPointF(15.5, 11));
             g.p.drawLine(QPointF(8.5, 14.5), QPointF(15.5, 14.5));
             g.p.drawLine(QPointF(8.5, 18), QPointF(13, 18));
         }},
        {"folder",
         [](Glyph& g) {
             g.p.setPen(g.thin);
             g.p.setBrush(Qt::NoBrush);
             g.p.drawPolygon(QPolygonF({QPointF(2.5, 5), QPointF(9, 5), QPointF(11, 7.5), QPointF(21.5, 7.5),
                                        QPointF(21.5, 19.5), QPointF(2.5, 19.5)}));
             g.p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
         }},
        {"arrow.clockwise.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.knockout([&] {
                 g.p.setPen(Glyph::cutPen(2.0));
                 g.p.setBrush(Qt::NoBrush);
                 // Angles are in sixteenths of a degree and run counter-clockwise: from twelve
                 // o'clock through nine and six to three, leaving the upper right quarter open.
                 // The arrowhead sits at the arc's start on top and points right, so the whole
                 // reads as clockwise.
                 g.p.drawArc(QRectF(6.5, 6.5, 11, 11), 90 * 16, 270 * 16);
                 g.p.setPen(Qt::NoPen);
                 g.p.setBrush(Qt::black);
                 g.p.drawPolygon(QPolygonF({QPointF(11, 3.8), QPointF(15, 6.5), QPointF(11, 9.2)}));
             });
         }},
        {"arrow.down.circle.fill",
         [](Glyph& g) {
             g.filledCircle();
             g.knockout([&] {
                 g.p.setPen(Glyph::cutPen(2.2));
                 g.p.drawLine(QPointF(12, 6.5), QPointF(12, 16.5));
                 g.p.drawPolyline(QPolygonF({QPointF(8, 12.8), QPointF(12, 16.8), QPointF(16, 12.8)}));
             });
         }},
        {"arrow.turn.up.right",
         [](Glyph& g) {
             g.p.setPen(g.line);
             g.p.setBrush(Qt::NoBrush);
             QPainterPath path;
             path.moveTo(5, 20);
             path.lineTo(5, 13);
             path.cubicTo(5, 10, 7, 9, 10, 9);
             path.lineTo(19, 9);
             g.p.drawPath(path);
             g.p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(19, 9), QPointF(15, 13)}));
         }},
    };
    return table;
}

void drawGlyph(QPainter& painter, const std::string& symbol, const QColor& color) {
    Glyph glyph(painter, color);
    const auto& table = drawings();
    const auto found = table.find(symbol);
    if (found == table.end())
        glyph.filledCircle();
    else
        found->second(glyph);
}

// SourceIn paints the colour through the alpha already in the pixmap, so the shape stays and the
// icon's own colours are lost. Painting on `result` detaches it from `source`, which keeps its
// pixels.
QPixmap tinted(const QPixmap& source, const QColor& color) {
    QPixmap result = source;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // rect() counts device pixels while the painter works in logical units. At a ratio of 2 the
    // fill is thus twice as wide as needed, and it is clipped at the edges.
    painter.fillRect(result.rect(), color);
    return result;
}

}  // namespace

std::string themeName(const std::string& symbol) {
    const auto& names = themeNames();
    const auto found = names.find(symbol);
    return found == names.end() ? std::string() : found->second;
}

// Without a widget the application's palette decides. A window lightness below 128 counts as dark
// and picks the brighter shade: (40, 40, 40) has lightness 40 and is dark, while (240, 240, 240)
// is light.
QColor color(Tint tint, const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (tint) {
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    case Tint::secondary: {
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(0.55);
        return text;
    }
    case Tint::orange:
        return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    case Tint::red:
        return dark ? QColor(255, 69, 58) : QColor(215, 45, 35);
    case Tint::green:
        return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case Tint::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 110, 230);
    case Tint::accent:
        // Leaves the switch for the shared return, so a value outside the listed tints also gets
        // the highlight colour.
        break;
    }
    return palette.color(QPalette::Highlight);
}

QPixmap drawn(const std::string& symbol, const QColor& color, int size, qreal devicePixelRatio) {
    // `size` is in logical pixels: 16 at a ratio of 2 gives a buffer of 32 by 32. The ratio is set
    // before the painter opens so that it draws in logical units, and the transparent fill comes
    // first because a new pixmap's content is undefined and knockout() needs alpha.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 16 one grid unit becomes two thirds of a logical pixel.
    painter.scale(size / 24.0, size / 24.0);
    drawGlyph(painter, symbol, color);
    return pixmap;
}

QPixmap pixmap(const std::string& symbol, const QColor& color, int size, qreal devicePixelRatio) {
    const std::string name = themeName(symbol);
    if (!name.empty()) {
        // Only symbolic icons keep their cut-outs when tinted in one colour.
        const QString wanted = QString::fromStdString(name + "-symbolic");
        const QIcon themed = QIcon::fromTheme(wanted);
        // Qt falls back to shorter names ("list-remove-user-symbolic" to "list-remove"): another icon,
        // and not a symbolic one. Only the icon itself stands in for the symbol.
        if (themed.name() == wanted) {
            const QPixmap source = themed.pixmap(QSize(size, size), devicePixelRatio);
            if (!source.isNull()) {
                QPixmap result = tinted(source, color);
                // Compared in logical units: a pixmap 32 pixels wide at a ratio of 2 counts as 16,
                // so it is returned unchanged when 16 was asked for.
                if (result.deviceIndependentSize() == QSizeF(size, size)) return result;
                // A theme without that size gives a smaller one: centred, so the layout keeps its square.
                QPixmap square(QSize(size, size) * devicePixelRatio);
                square.setDevicePixelRatio(devicePixelRatio);
                square.fill(Qt::transparent);
                QPainter painter(&square);
                // When 32 is asked for and the theme gives 24, the icon keeps its 24 and is placed
                // at (32 - 24) / 2 = 4 from the left and the top.
                const QSizeF inside = result.deviceIndependentSize().boundedTo(QSizeF(size, size));
                // The target rectangle is in logical units but the source rectangle is in the
                // pixmap's own pixels, hence rect() to take in the whole icon.
                painter.drawPixmap(QRectF(QPointF((size - inside.width()) / 2, (size - inside.height()) / 2), inside),
                                   result, QRectF(result.rect()));
                return square;
            }
        }
    }
    // Reached when the symbol has no theme name, when Qt answered with another icon, or when the
    // icon gave a null pixmap.
    return drawn(symbol, color, size, devicePixelRatio);
}

QIcon icon(const std::string& symbol, const QColor& color) {
    QIcon result;
    // These are rendered at a ratio of 1 with the colour fixed now, so following a later palette
    // change takes a new icon.
    for (int size : {16, 22, 24, 32, 48, 64}) result.addPixmap(pixmap(symbol, color, size));
    return result;
}

QPixmap appIcon(int size, qreal devicePixelRatio) {
    const QIcon window = QApplication::windowIcon();
    if (!window.isNull()) {
        const QPixmap fromWindow = window.pixmap(QSize(size, size), devicePixelRatio);
        // An icon that is set can still give no pixmap for the asked size; the badge then takes
        // its place.
        if (!fromWindow.isNull()) return fromWindow;
    }
    QPixmap badge(QSize(size, size) * devicePixelRatio);
    badge.setDevicePixelRatio(devicePixelRatio);
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size);
    gradient.setColorAt(0, QColor(88, 160, 255));
    gradient.setColorAt(1, QColor(36, 92, 214));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // For size 64 the inset is 3.84 and the square 56.32 wide with corners of 14.08. The hand is
    // int(38.4) = 38 wide and sits at x 13 and y 11.72, two percent of the size above the middle.
    const qreal inset = size * 0.06;
    painter.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.22, size * 0.22);
    const int glyph = int(size * 0.6);
    painter.drawPixmap(QPointF((size - glyph) / 2.0, (size - glyph) / 2.0 - size * 0.02),
                       drawn("hand.thumbsup.fill", Qt::white, glyph, devicePixelRatio));
    return badge;
}

// Starts from the application's font, so the family follows the desktop, but the pixel size
// replaces the desktop's own size. The other panel fonts are made the same way.
QFont bodyFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

QFont calloutFont() {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QFont title3Font() {
    QFont font = QApplication::font();
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

QFont title2Font() {
    QFont font = QApplication::font();
    font.setPixelSize(17);
    font.setBold(true);
    return font;
}

QFont titleFont() {
    QFont font = QApplication::font();
    font.setPixelSize(22);
    font.setBold(true);
    return font;
}

QColor faintBackground() {
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    QColor text = palette.color(QPalette::WindowText);
    // The quaternary fill at 45 %: a trace of the text colour over the window.
    const qreal a = 0.05 * 0.45 * 2.0;
    // The weight comes to 0.045, so black text on a white window gives 0.955 in each channel,
    // about 244 of 255. The result is opaque, as the alpha of the palette colours plays no part.
    return QColor::fromRgbF(window.redF() * (1 - a) + text.redF() * a, window.greenF() * (1 - a) + text.greenF() * a,
                            window.blueF() * (1 - a) + text.blueF() * a);
}

// Unlike faintBackground() this stays translucent, so the line takes on some of whatever it is
// drawn over.
QColor separator() {
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.18);
    return text;
}

SymbolLabel::SymbolLabel(const std::string& symbol, ViewRules::Tint tint, int size, QWidget* parent)
    : QLabel(parent), symbol_(symbol), tint_(tint), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QString());
    render();
}

// An unchanged pair returns early, which saves the theme lookup and a repaint when a caller passes
// the same state again.
void SymbolLabel::setSymbol(const std::string& symbol, ViewRules::Tint tint) {
    if (symbol == symbol_ && tint == tint_) return;
    symbol_ = symbol;
    tint_ = tint;
    render();
}

// The Symbols:: prefix is needed because QLabel::pixmap() hides the namespace's function inside
// this class. Passing `this` resolves the tint against the label's own palette.
void SymbolLabel::render() { setPixmap(Symbols::pixmap(symbol_, color(tint_, this), size_, devicePixelRatioF())); }

}  // namespace zorv::Symbols
