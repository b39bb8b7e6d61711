#pragma once

#include <chrono>

#include <QPointer>
#include <QWidget>

#include "PeopleViews.h"
#include "SettingsRouter.h"
#include "ViewModel.h"
#include "Widgets.h"

class QLabel;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace zorv {

class ConfigPane;
class NoticeBar;
class RefreshLoop;

// The People tab's line while the API is not running.
class NotRunning : public Widgets::MessageRowWidget {
public:
    explicit NotRunning(const Startup::Phase& status, QWidget* parent = nullptr);
    void setStatus(const Startup::Phase& status);
};

// The People tab: the invite form and the people list while the API runs, else why not; the notice
// bar at its foot.
class PeoplePane : public QWidget {
    Q_OBJECT
public:
    explicit PeoplePane(ViewModel& model, QWidget* parent = nullptr);

    void sync();

    bool sending() const { return sending_; }
    InviteForm* inviteForm() const { return inviteForm_; }
    NotRunning* notRunning() const { return notRunning_; }
    QWidget* peopleSection() const { return people_; }
    QLabel* peopleCount() const { return count_; }
    QLabel* emptyText() const { return empty_; }
    PeopleList* peopleList() const { return list_; }
    NoticeBar* noticeBar() const { return notice_; }

private:
    ViewModel& model_;
    bool sending_ = false;
    QVBoxLayout* column_;
    QPointer<InviteForm> inviteForm_;
    NotRunning* notRunning_;
    QWidget* people_;
    QLabel* count_;
    QLabel* empty_;
    PeopleList* list_;
    NoticeBar* notice_;
};

// The one settings window: People and Settings tabs, the selected one bound to the shared router. It
// refreshes the model while it is on screen.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(ViewModel& model, std::chrono::milliseconds refreshPause = std::chrono::milliseconds(3000),
                            QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    PeoplePane* peoplePane() const { return people_; }
    ConfigPane* configPane() const { return config_; }
    RefreshLoop& refreshLoop() const { return *refresh_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ViewModel& model_;
    RefreshLoop* refresh_;
    QTabWidget* tabs_;
    PeoplePane* people_;
    ConfigPane* config_;
};

// A scrolling area on the faint background holding one column, at most 640 wide and centred, with the
// given margins. The column's layout is returned in `column`.
QScrollArea* centredScrollColumn(QWidget* parent, int spacing, QMargins margins, QVBoxLayout*& column);

}  // namespace zorv
