#pragma once

#include <QScrollArea>
#include <QWidget>

#include "SettingsDraft.h"
#include "ViewModel.h"
#include "Symbols.h"
#include "ViewRules.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace zorv {

class NoticeBar;
class Switch;

// The Settings tab: an editable draft of config.json, checked on Save and handed to the model, reloaded
// on Revert. When config.json was unreadable at launch it shows only an explanation and writes nothing.
class ConfigPane : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPane(ViewModel& model, QWidget* parent = nullptr);

    const ViewRules::ConfigPaneState& state() const { return state_; }
    ViewRules::ConfigModelState modelState() const;

    void save();
    void revert();
    // Redraws from the model and the pane's state.
    void sync();

    QWidget* unreadableView() const { return unreadable_; }
    QScrollArea* formView() const { return formScroll_; }
    QWidget* bottomBar() const { return bottom_; }
    NoticeBar* noticeBar() const { return notice_; }
    QLineEdit* publicURLField() const { return publicURL_; }
    QLineEdit* inviteHoursField() const { return inviteHours_; }
    QPlainTextEdit* repositoriesField() const { return repositories_; }
    QLineEdit* maxFilesField() const { return maxFiles_; }
    QLineEdit* maxLinesField() const { return maxLines_; }
    QLineEdit* portField() const { return port_; }
    Switch* adminSwitch() const { return adminAPI_; }
    QLineEdit* adminPortField() const { return adminPort_; }
    QLineEdit* ghPathField() const { return ghPath_; }
    QLabel* publicURLHint() const { return publicURLHint_; }
    QWidget* adminPortRow() const { return adminPortRow_; }
    QWidget* adminTokenRow() const { return adminTokenRow_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* copyHint() const { return copyHint_; }
    QWidget* problemList() const { return problems_; }
    std::vector<std::string> shownProblems() const;
    QWidget* relaunchRow() const { return relaunchRow_; }
    QPushButton* relaunchButton() const { return relaunch_; }
    QPushButton* saveButton() const { return save_; }
    QShortcut* saveShortcut() const { return saveShortcut_; }
    QPushButton* revertButton() const { return revert_; }
    QPushButton* showConfigButton() const { return showConfig_; }
    QLabel* saveStatusLabel() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildUnreadable();
    QScrollArea* buildForm();
    // The form's groups, each returned for the form's column, and the fields' change connections.
    QWidget* buildInvitations();
    QWidget* buildApprovals();
    QWidget* buildServices();
    void connectFields();
    QWidget* buildBottom();
    // Writes the draft into the fields, leaving the draft as it is.
    // The parts of `sync`: only the explanation while config.json is unreadable, else the form's
    // dependent rows, the problems of the draft, the bottom bar's buttons and its save status.
    void showUnreadable(bool unreadable);
    void syncFields(const ViewRules::ConfigModelState& model);
    void syncProblems();
    void syncButtons(const ViewRules::ConfigModelState& model);
    void syncSaveStatus(const ViewRules::ConfigModelState& model);
    void showDraft();
    void readFields();
    void revealConfig();
    void fitRepositories();

    ViewModel& model_;
    ViewRules::ConfigPaneState state_;
    bool showingDraft_ = false;

    QVBoxLayout* layout_;
    QWidget* unreadable_;
    QScrollArea* formScroll_;
    QWidget* formContent_;
    NoticeBar* notice_;
    QWidget* bottomDivider_;
    QWidget* bottom_;

    QLineEdit* publicURL_;
    QLabel* publicURLHint_;
    QLineEdit* inviteHours_;
    QPlainTextEdit* repositories_;
    QLineEdit* maxFiles_;
    QLineEdit* maxLines_;
    QLineEdit* port_;
    Switch* adminAPI_;
    QWidget* adminPortRow_;
    QWidget* adminPortDivider_;
    QLineEdit* adminPort_;
    QWidget* adminTokenRow_;
    QWidget* adminTokenDivider_;
    QPushButton* copy_;
    QLabel* copyHint_;
    QLineEdit* ghPath_;

    QWidget* problems_;
    QVBoxLayout* problemRows_;
    QScrollArea* problemScroll_;
    QWidget* relaunchRow_;
    QPushButton* relaunch_;
    QPushButton* showConfig_;
    Symbols::SymbolLabel* statusSymbol_;
    QLabel* status_;
    QPushButton* revert_;
    QPushButton* save_;
    QShortcut* saveShortcut_;
};

}  // namespace zorv
