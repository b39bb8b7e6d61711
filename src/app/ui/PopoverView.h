#pragma once

#include <chrono>

#include <QPointer>
#include <QWidget>

#include "PeopleViews.h"
#include "ViewModel.h"
#include "Widgets.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zorv {

class RefreshLoop;

// The panel that drops from the tray icon: header, service messages, the workspace while the API runs,
// the notice, the update row and the footer. It refreshes the model while it is on screen.
class PopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 404;
    static constexpr int panelMaxHeight = 610;

    explicit PopoverView(ViewModel& model, std::chrono::milliseconds refreshPause = std::chrono::milliseconds(3000),
                         QWidget* parent = nullptr);
    ~PopoverView() override;

    // Redraws from the model; the model's `changed` calls it.
    void sync();

    bool composing() const { return composing_; }
    bool sendingInvite() const { return sendingInvite_; }
    // The last measured height of the scrolling column, margins included.
    int contentHeight() const { return contentHeight_; }
    RefreshLoop& refreshLoop() const { return *refresh_; }

    // The parts, for tests and the shell.
    QLabel* statusText() const { return statusText_; }
    QLabel* subtitle() const { return subtitle_; }
    QLabel* approvesAs() const { return approvesAs_; }
    QWidget* portsRow() const { return ports_; }
    QLabel* apiPort() const { return apiPort_; }
    QLabel* adminPort() const { return adminPort_; }
    Symbols::SymbolLabel* adminSymbol() const { return adminSymbol_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* workspace() const { return workspace_; }
    std::vector<Widgets::MessageRowWidget*> serviceMessageRows() const;
    InviteForm* inviteForm() const { return inviteForm_; }
    QWidget* progressRow() const { return progress_; }
    QWidget* peopleSection() const { return people_; }
    QLabel* peopleCount() const { return peopleCount_; }
    QPushButton* inviteButton() const { return invite_; }
    PeopleList* peopleList() const { return peopleList_; }
    QWidget* activitySection() const { return activity_; }
    QWidget* noticeRow() const { return notice_; }
    QLabel* noticeText() const;
    QPushButton* noticeDismiss() const { return dismiss_; }
    QWidget* updateRowWidget() const { return update_; }
    QLabel* updateText() const { return updateText_; }
    QPushButton* updateButton() const { return updateButton_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* logButton() const { return log_; }
    QPushButton* quitButton() const { return quit_; }

Q_SIGNALS:
    // The popover's height changed with its content.
    void resized();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    // The scrolling column: the service messages over the workspace, which holds the invite progress,
    // the people and the recent activity.
    QScrollArea* buildScroll();
    QWidget* buildWorkspace();
    QWidget* buildProgress();
    QWidget* buildPeople();
    QWidget* buildActivity();
    QWidget* buildBottom();
    void syncHeader();
    void syncMessages();
    void syncWorkspace();
    void syncActivity();
    void syncBottom();
    void fitHeight();
    void setComposing(bool value);
    void setSendingInvite(bool value);

    ViewModel& model_;
    RefreshLoop* refresh_;
    bool composing_ = false;
    bool sendingInvite_ = false;
    int contentHeight_ = 240;
    bool syncing_ = false;
    bool resync_ = false;

    QWidget* header_;
    QWidget* statusMark_;
    Widgets::Spinner* statusSpinner_;
    Symbols::SymbolLabel* statusSymbol_;
    QWidget* statusDot_;
    QLabel* statusText_;
    QLabel* subtitle_;
    QLabel* approvesAs_;
    QWidget* ports_;
    QLabel* apiPort_;
    Symbols::SymbolLabel* adminSymbol_;
    QLabel* adminPort_;

    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* messagesLayout_;
    QWidget* messages_;
    QWidget* workspace_;
    QVBoxLayout* workspaceLayout_;
    QPointer<InviteForm> inviteForm_;
    QWidget* progress_;
    QWidget* people_;
    QLabel* peopleCount_;
    QPushButton* invite_;
    PeopleList* peopleList_;
    QWidget* activity_;
    QVBoxLayout* activityRows_;

    QWidget* bottom_;
    QWidget* notice_;
    Widgets::MessageRowWidget* noticeMessage_;
    QPushButton* dismiss_;
    QWidget* update_;
    Widgets::Spinner* updateSpinner_;
    Symbols::SymbolLabel* updateSymbol_;
    QLabel* updateText_;
    QPushButton* updateButton_;
    QPushButton* settings_;
    QPushButton* log_;
    QPushButton* quit_;
    QWidget* topDivider_;
    QWidget* bottomDivider_;
};

}  // namespace zorv
