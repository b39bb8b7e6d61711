#pragma once

#include <QObject>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zorv {

class ViewModel;
namespace Widgets {
class MessageRowWidget;
}

// The settings window's tabs, in their order.
enum class SettingsTab { people, settings };

// Which tab the one settings window shows. It outlives the window, so a reopened window comes back on
// the tab last selected.
class SettingsRouter : public QObject {
    Q_OBJECT
public:
    static SettingsRouter& shared();

    SettingsTab tab() const { return tab_; }
    // Stores and notifies only a tab other than the current one.
    void setTab(SettingsTab tab);

Q_SIGNALS:
    void tabChanged(zorv::SettingsTab tab);
    // Someone asked for the window: the shell opens it, or brings it forward, and activates the app.
    void openRequested();

private:
    SettingsTab tab_ = SettingsTab::people;
};

// Opens the settings window on a tab.
void openSettings(SettingsTab tab);

// The model's one notice with a Dismiss button, at the foot of both settings tabs; takes no space
// while there is no notice.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(ViewModel& model, QWidget* parent = nullptr);

    QLabel* textLabel() const;
    QPushButton* dismissButton() const { return dismiss_; }

private:
    void sync();

    ViewModel& model_;
    Widgets::MessageRowWidget* row_;
    QPushButton* dismiss_;
};

}  // namespace zorv
