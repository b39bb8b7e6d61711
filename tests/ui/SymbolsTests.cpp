#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include "Symbols.h"

using namespace zorv;

namespace {

// Every symbol the views show.
const std::vector<std::string> symbols = {"exclamationmark.triangle.fill",
                                          "exclamationmark.circle.fill",
                                          "info.circle.fill",
                                          "xmark.circle.fill",
                                          "checkmark.circle.fill",
                                          "checkmark.circle",
                                          "checkmark.seal",
                                          "checkmark.seal.fill",
                                          "clock",
                                          "clock.fill",
                                          "hand.thumbsup.fill",
                                          "network",
                                          "lock.fill",
                                          "lock.slash",
                                          "key.fill",
                                          "key",
                                          "envelope",
                                          "envelope.open",
                                          "envelope.badge",
                                          "at",
                                          "person.fill",
                                          "person.badge.plus",
                                          "person.badge.minus",
                                          "person.2",
                                          "plus",
                                          "gearshape",
                                          "doc.text",
                                          "folder",
                                          "arrow.clockwise.circle.fill",
                                          "arrow.down.circle.fill",
                                          "arrow.turn.up.right"};

// An icon theme of its own in a temporary folder, made the current one for the life of the object.
// Each icon is a filled square, so a tinted theme icon fills every pixel and no drawn glyph does.
class IconTheme {
public:
    // Scalable SVG icons by name (give the "-symbolic" suffix where it belongs); `fixed16` are PNG
    // icons that exist in 16 × 16 only.
    IconTheme(const QString& theme, const QStringList& scalable, const QStringList& fixed16 = {})
        : oldName_(QIcon::themeName()), oldPaths_(QIcon::themeSearchPaths()) {
        const QDir root(dir_.path());
        root.mkpath(theme + "/scalable/status");
        root.mkpath(theme + "/16x16/status");
        write(root.filePath(theme + "/index.theme"),
              "[Icon Theme]\nName=" + theme.toUtf8() +
                  "\nDirectories=scalable/status,16x16/status\n\n[scalable/status]\nSize=16\nMinSize=8\n"
                  "MaxSize=512\nType=Scalable\n\n[16x16/status]\nSize=16\nType=Fixed\n");
        for (const QString& name : scalable)
            write(root.filePath(theme + "/scalable/status/" + name + ".svg"),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                  "<rect width=\"16\" height=\"16\" fill=\"#222\"/></svg>");
        for (const QString& name : fixed16) {
            QImage square(16, 16, QImage::Format_ARGB32);
            square.fill(Qt::black);
            square.save(root.filePath(theme + "/16x16/status/" + name + ".png"));
        }
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName(theme);
    }
    ~IconTheme() {
        QIcon::setThemeSearchPaths(oldPaths_);
        QIcon::setThemeName(oldName_);
    }

private:
    static void write(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }
    QTemporaryDir dir_;
    QString oldName_;
    QStringList oldPaths_;
};

const QColor tint(10, 132, 255);

QImage shown(const std::string& symbol, int size = 24) { return Symbols::pixmap(symbol, tint, size).toImage(); }
QImage glyph(const std::string& symbol, int size = 24) { return Symbols::drawn(symbol, tint, size).toImage(); }

// A theme icon, tinted: the whole square in the tint.
bool isThemeIcon(const QImage& image) {
    return image.pixelColor(0, 0) == tint && image.pixelColor(image.width() - 1, image.height() - 1) == tint;
}

}  // namespace

TEST(Symbols, ThemeIconsStandInOnlyForTheSymbolsTheyMean) {
    // The theme's own symbolic icons for a warning, an exclamation mark, a clock, a key, a person, ...
    const IconTheme theme(
        "ZorvSameMeaning",
        {"dialog-warning-symbolic", "emblem-important-symbolic", "preferences-system-time-symbolic",
         "dialog-password-symbolic", "changes-prevent-symbolic", "avatar-default-symbolic", "mail-unread-symbolic",
         "list-add-symbolic", "emblem-system-symbolic", "emblem-ok-symbolic"});
    for (const char* symbol :
         {"exclamationmark.triangle.fill", "exclamationmark.circle.fill", "clock", "clock.fill", "key.fill",
          "lock.fill", "person.fill", "envelope", "plus", "gearshape", "checkmark.circle.fill"}) {
        const QImage image = shown(symbol);
        EXPECT_TRUE(isThemeIcon(image)) << symbol;
        EXPECT_EQ(image.size(), QSize(24, 24)) << symbol;
    }
    // Symbols whose icon this theme lacks are drawn.
    for (const char* symbol : {"folder", "doc.text", "person.2", "at", "hand.thumbsup.fill"})
        EXPECT_EQ(shown(symbol), glyph(symbol)) << symbol;
}

TEST(Symbols, LookalikesOfAnotherMeaningAndNearbyNamesAreNotUsed) {
    // Icons that look close to a symbol but mean something else (a no-entry disc, an alarm clock, an
    // open padlock, a light bulb, compose-a-mail, a default mark, an upload badge, forward-a-mail); the
    // shorter names Qt falls back to; and plain full-colour icons without their symbolic form.
    const IconTheme theme(
        "ZorvLookalikes",
        {"dialog-error-symbolic", "alarm-symbolic", "changes-allow-symbolic", "dialog-information-symbolic",
         "mail-message-new-symbolic", "emblem-default-symbolic", "object-select-symbolic",
         "software-update-available-symbolic", "mail-forward-symbolic", "preferences-system-symbolic",
         "network-workgroup-symbolic", "list-remove", "list-remove-symbolic", "dialog-warning", "emblem-important",
         "preferences-system-time", "window-close", "avatar-default"});
    for (const std::string& symbol : symbols) EXPECT_EQ(shown(symbol), glyph(symbol)) << symbol;
}

TEST(Symbols, AThemeIconSmallerThanAskedForKeepsTheSquare) {
    const IconTheme theme("ZorvSixteenOnly", {}, {"dialog-warning-symbolic"});
    const QImage image = shown("exclamationmark.triangle.fill", 24);
    ASSERT_EQ(image.size(), QSize(24, 24));
    // The 16-pixel icon in the middle, a transparent margin of 4 around it.
    EXPECT_EQ(image.pixelColor(12, 12), tint);
    EXPECT_EQ(image.pixelColor(4, 4), tint);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(22, 22).alpha(), 0);
}
