/*
 * Builds the settings form and moves its values between three places: the fields on screen, the
 * draft in state_, and the model's config. An edit in a field runs readFields, which copies the
 * fields into the draft and calls sync; showDraft goes the other way after a load, save or revert.
 * sync redraws whatever depends on the draft and the model, but leaves the fields' contents alone,
 * so a change in the model does not wipe unsaved edits. save and revert run as detached coroutines
 * that check the pane still exists before they touch it again.
 */
#include "ConfigPane.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Detach.h"
#include "NoticeBar.h"
#include "SettingsWindow.h"
#include "Switch.h"
#include "Widgets.h"

namespace zorv {

using namespace Widgets;
using ViewRules::Tint;

namespace {

// The field has no validator, so it accepts text that is not a number. The draft keeps that text
// as typed, and it is judged only when save resolves the draft.
QLineEdit* numberField(const std::string& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(qs(label));
    field->setFont(tabularDigits(Symbols::bodyFont()));
    field->setFixedWidth(72);
    return field;
}

QLineEdit* textField(const std::string& label, const std::string& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(qs(label));
    field->setPlaceholderText(qs(placeholder));
    field->setFont(Symbols::bodyFont());
    return field;
}

// widget is the whole group, for the form's column and as parent of its rows; rows is the layout
// inside the box, where the rows and dividers go.
struct Group {
    QWidget* widget;
    QVBoxLayout* rows;
};

// A titled group: the heading with its icon, the rows on the group background, an optional footer.
Group settingsGroup(QWidget* parent, const std::string& title, const std::string& symbol,
                    const std::optional<std::string>& footer) {
    // The heading and footer sit outside the GroupBox, so only what is added to rows gets the
    // group background. Each row brings its own vertical margin of 14, which is why the box has
    // none above or below and no spacing.
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new Symbols::SymbolLabel(symbol, Tint::accent, 18, group));
    auto* titleLabel = label(title, Symbols::title2Font(), Tint::primary, false, group);
    titleLabel->setAccessibleDescription("heading");
    heading->addWidget(titleLabel);
    heading->addStretch();
    column->addLayout(heading);
    auto* box = new GroupBox(group);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setSpacing(0);
    column->addWidget(box);
    if (footer) column->addWidget(label(*footer, Symbols::calloutFont(), Tint::secondary, true, group));
    return {group, rows};
}

// One row: the label in a 140-point column, then the control with its hint below.
QWidget* field(QWidget* parent, const std::string& text, QWidget* control, QLabel** hintOut,
               const std::optional<std::string>& hint) {
    // hintOut is written only when a hint is given. A caller that keeps the label for later
    // updates must therefore pass some first text, as the public address and admin token rows do.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(12);
    QFont medium = Symbols::bodyFont();
    medium.setWeight(QFont::Medium);
    auto* name = label(text, medium, Tint::primary, false, row);
    // The same fixed width in each row makes the controls of all groups start at the same x
    // position.
    name->setFixedWidth(140);
    name->setContentsMargins(0, 3, 0, 0);
    layout->addWidget(name, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(control);
    if (hint) {
        auto* hintLabel = label(*hint, Symbols::calloutFont(), Tint::primary, true, row);
        // Fades the label's own text colour to 72 % instead of setting a fixed one, so the hint
        // starts from the colour its palette already has.
        QPalette palette = hintLabel->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.72);
        palette.setColor(QPalette::WindowText, color);
        hintLabel->setPalette(palette);
        column->addWidget(hintLabel);
        if (hintOut) *hintOut = hintLabel;
    }
    // Joining the column to the row's layout also makes the column's widgets children of the row.
    // Controls built without a parent get their owner here.
    layout->addLayout(column, 1);
    return row;
}

// Controls laid out in a row, left-aligned.
QWidget* controlRow(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing = 8) {
    // The holder takes over the widgets, which callers create without a parent. The holder may
    // itself start without one, since field puts it into a row.
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        widget->setParent(holder);
        layout->addWidget(widget);
    }
    layout->addStretch();
    return holder;
}

// The rows of a group box, a divider between each two.
void addRows(QVBoxLayout* rows, std::initializer_list<QWidget*> widgets) {
    // Puts the divider before each row but the first, so two rows get one divider and a single row
    // gets none. The dividers are not handed back, so a row that can be hidden must be added by
    // hand with a divider the pane keeps, as buildServices does.
    bool first = true;
    for (QWidget* widget : widgets) {
        if (!first) rows->addWidget(divider(0, widget->parentWidget()));
        rows->addWidget(widget);
        first = false;
    }
}

}  // namespace

// The widgets are added from top to bottom, and sync comes last because it touches widgets from
// every build method. The draft shown here is still the default one; showEvent replaces it with
// the model's config.
ConfigPane::ConfigPane(ViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("configPane");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    unreadable_ = buildUnreadable();
    layout_->addWidget(unreadable_);
    formScroll_ = buildForm();
    layout_->addWidget(formScroll_, 1);
    notice_ = new NoticeBar(model_, this);
    layout_->addWidget(notice_);
    bottomDivider_ = divider(0, this);
    layout_->addWidget(bottomDivider_);
    bottom_ = buildBottom();
    auto* bottomHolder = new QHBoxLayout;
    bottomHolder->setContentsMargins(20, 14, 20, 14);
    // The bar's stretch of 1000 against 1 on each side gives it nearly the whole width until it
    // reaches its maximum of 640; the rest is then split evenly. In a pane 1000 wide, 960 remain
    // inside the margins, so the bar gets 640 and each side 160.
    bottomHolder->addStretch(1);
    bottomHolder->addWidget(bottom_, 1000);
    bottomHolder->addStretch(1);
    layout_->addLayout(bottomHolder);
    // Bound to sync and not to showDraft, so a model change while the user types redraws hints and
    // buttons but leaves the typed text in place.
    connect(&model_, &ViewModel::changed, this, &ConfigPane::sync);
    showDraft();
    sync();
}

// Takes the place of the form and the bottom bar while config.json is unreadable, so it needs its
// own button to reveal the file; the one in the bottom bar is hidden then.
QWidget* ConfigPane::buildUnreadable() {
    auto* view = new QWidget(this);
    view->setObjectName("configUnreadable");
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(new Symbols::SymbolLabel("exclamationmark.triangle.fill", Tint::orange, 40, view), 0,
                      Qt::AlignHCenter);
    auto* title = label("config.json could not be read", Symbols::title3Font(), Tint::primary, false, view);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* text = label(
        "Settings will not overwrite it. Fix it in a text editor (the popover says what is wrong), "
        "then relaunch ZORV.",
        Symbols::bodyFont(), Tint::secondary, true, view);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    auto* reveal = new QPushButton("Show config.json in the file manager", view);
    reveal->setObjectName("showConfigUnreadable");
    connect(reveal, &QPushButton::clicked, this, &ConfigPane::revealConfig);
    column->addWidget(reveal, 0, Qt::AlignHCenter);
    column->addStretch();
    return view;
}

// formContent_ must be set before the groups are built, because they use it as their parent.
// connectFields must follow them, because it connects fields that they create.
QScrollArea* ConfigPane::buildForm() {
    QVBoxLayout* column = nullptr;
    auto* scroll = centredScrollColumn(this, 32, QMargins(20, 28, 20, 28), column);
    formContent_ = scroll->widget();
    column->addWidget(buildInvitations());
    column->addWidget(buildApprovals());
    column->addWidget(buildServices());
    connectFields();
    return scroll;
}

QWidget* ConfigPane::buildInvitations() {
    auto invitations = settingsGroup(formContent_, "Invitations", "envelope", std::nullopt);
    publicURL_ = textField("Public address", ViewRules::publicAddressPlaceholder, nullptr);
    // The hint starts with an empty port; syncFields rewrites it from the draft's port on every
    // sync.
    auto* publicRow =
        field(invitations.widget, "Public address", publicURL_, &publicURLHint_, ViewRules::publicAddressHint(""));
    inviteHours_ = numberField("Invite lifetime in hours", nullptr);
    auto* hours = label("hours", Symbols::bodyFont(), Tint::primary);
    auto* range = label("(1\u2013720)", Symbols::calloutFont(), Tint::secondary);
    auto* lifetimeRow = field(invitations.widget, "Invite lifetime", controlRow(nullptr, {inviteHours_, hours, range}),
                              nullptr, std::nullopt);
    addRows(invitations.rows, {publicRow, lifetimeRow});
    return invitations.widget;
}

QWidget* ConfigPane::buildApprovals() {
    auto approvals = settingsGroup(formContent_, "Pull request approvals", "checkmark.seal", std::nullopt);
    repositories_ = new QPlainTextEdit;
    repositories_->setAccessibleName("Allowed repositories");
    repositories_->setPlaceholderText("All repositories");
    repositories_->setFont(Symbols::bodyFont());
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave this field as it leaves the others.
    repositories_->setTabChangesFocus(true);
    // Without wrapping, one text block is one line on screen. fitRepositories relies on this when
    // it takes the block count as the number of lines.
    repositories_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A line wider than the field brings the horizontal scroll bar, and the field grows by its height.
    connect(repositories_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ConfigPane::fitRepositories);
    auto* repositoriesRow = field(approvals.widget, "Allowed repositories", repositories_, nullptr,
                                  "One owner or owner/repo per line. Leave blank to allow all repositories. "
                                  "This rule applies to everyone.");
    maxFiles_ = numberField("Maximum changed files", nullptr);
    maxLines_ = numberField("Maximum changed lines", nullptr);
    auto* files = label("files", Symbols::bodyFont(), Tint::primary);
    auto* gap = new QWidget;
    gap->setFixedWidth(4);  // 12 extra points before the lines field, beside the row's own 8
    auto* lines = label("lines", Symbols::bodyFont(), Tint::primary);
    auto* limitsRow =
        field(approvals.widget, "Size limits", controlRow(nullptr, {maxFiles_, files, gap, maxLines_, lines}), nullptr,
              "Lines include additions and deletions. Above either limit, ZORV comments instead of "
              "approving. Trusted members bypass both limits.");
    addRows(approvals.rows, {repositoriesRow, limitsRow});
    return approvals.widget;
}

QWidget* ConfigPane::buildServices() {
    auto services =
        settingsGroup(formContent_, "Local services", "network", "Relaunch ZORV to apply changes to local services.");
    port_ = numberField("API port", nullptr);
    auto* portRow = field(services.widget, "API port", controlRow(nullptr, {port_}), nullptr,
                          "For invites and pull requests. Both APIs listen only on 127.0.0.1.");
    adminAPI_ = new Switch;
    adminAPI_->setAccessibleName("Admin API for scripts");
    adminAPI_->setObjectName("adminSwitch");
    auto* adminRow = field(services.widget, "Admin API for scripts", controlRow(nullptr, {adminAPI_}), nullptr,
                           "Lets local scripts manage people and invitations. Never point a tunnel at the admin port.");
    adminPort_ = numberField("Admin port", nullptr);
    // The row and the divider above it are kept as members because syncFields shows and hides them
    // together; a divider left alone would double up with the next one.
    adminPortRow_ = field(services.widget, "Admin port", controlRow(nullptr, {adminPort_}), nullptr, std::nullopt);
    copy_ = new QPushButton("Copy");
    copy_->setObjectName("copyAdminToken");
    copy_->setAccessibleName("Copy admin token");
    setSymbol(copy_, "key", Tint::primary);
    adminTokenRow_ = field(services.widget, "Admin token", controlRow(nullptr, {copy_}), &copyHint_,
                           ViewRules::adminTokenHint(false));
    ghPath_ = textField("GitHub CLI path", ViewRules::ghPathPlaceholder, nullptr);
    auto* ghRow = field(services.widget, "GitHub CLI path", ghPath_, nullptr, "Leave blank to find gh automatically.");
    // Added one by one instead of through addRows, because the dividers above the admin port and
    // admin token rows must be reachable later to be hidden with their rows.
    services.rows->addWidget(portRow);
    services.rows->addWidget(divider(0, services.widget));
    services.rows->addWidget(adminRow);
    adminPortDivider_ = divider(0, services.widget);
    services.rows->addWidget(adminPortDivider_);
    services.rows->addWidget(adminPortRow_);
    adminTokenDivider_ = divider(0, services.widget);
    services.rows->addWidget(adminTokenDivider_);
    services.rows->addWidget(adminTokenRow_);
    services.rows->addWidget(divider(0, services.widget));
    services.rows->addWidget(ghRow);
    return services.widget;
}

// Each field reports to the same slot, which reads them all, so a new field needs a connection
// here, a line in readFields and a line in showDraft. These signals also fire when code sets a
// value, which is why readFields checks showingDraft_.
void ConfigPane::connectFields() {
    for (QLineEdit* edit : {publicURL_, inviteHours_, maxFiles_, maxLines_, port_, adminPort_, ghPath_})
        connect(edit, &QLineEdit::textChanged, this, &ConfigPane::readFields);
    connect(repositories_, &QPlainTextEdit::textChanged, this, &ConfigPane::readFields);
    connect(adminAPI_, &QAbstractButton::toggled, this, &ConfigPane::readFields);
    // Copying the token is an action and not a setting, so it bypasses the draft.
    connect(copy_, &QPushButton::clicked, this, [this] { model_.copyAdminToken(); });
}

QWidget* ConfigPane::buildBottom() {
    auto* bar = new QWidget(this);
    bar->setObjectName("configBottomBar");
    bar->setMaximumWidth(640);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The messages scroll inside their own area so that a long list cannot push the buttons away;
    // syncProblems sets its height. The sideways bar is off because the rows are laid out to the
    // width of the viewport.
    problemScroll_ = new QScrollArea(bar);
    problemScroll_->setFrameShape(QFrame::NoFrame);
    problemScroll_->setWidgetResizable(true);
    problemScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The same widget under a second name: problems_ serves to show and hide the list,
    // problemScroll_ to size it.
    problems_ = problemScroll_;
    auto* problemHolder = new QWidget;
    problemRows_ = new QVBoxLayout(problemHolder);
    problemRows_->setContentsMargins(0, 0, 0, 0);
    problemRows_->setSpacing(6);
    problemScroll_->setWidget(problemHolder);
    column->addWidget(problemScroll_);

    relaunchRow_ = new QWidget(bar);
    relaunchRow_->setObjectName("relaunchRow");
    auto* relaunchLayout = new QHBoxLayout(relaunchRow_);
    relaunchLayout->setContentsMargins(0, 0, 0, 0);
    relaunchLayout->setSpacing(8);
    relaunchLayout->addWidget(new Symbols::SymbolLabel("arrow.clockwise.circle.fill", Tint::orange, 15, relaunchRow_));
    relaunchLayout->addWidget(
        label("Relaunch ZORV to apply saved changes.", Symbols::calloutFont(), Tint::orange, false, relaunchRow_));
    relaunchLayout->addStretch();
    relaunch_ = new QPushButton("Relaunch ZORV", relaunchRow_);
    relaunch_->setObjectName("relaunch");
    relaunchLayout->addWidget(relaunch_);
    column->addWidget(relaunchRow_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    showConfig_ = borderlessButton("Show config.json", bar);
    showConfig_->setObjectName("showConfig");
    setSymbol(showConfig_, "folder", Tint::primary);
    actions->addWidget(showConfig_);
    actions->addStretch();
    statusSymbol_ = new Symbols::SymbolLabel("checkmark.circle.fill", Tint::green, 14, bar);
    actions->addWidget(statusSymbol_);
    status_ = label("", Symbols::calloutFont(), Tint::secondary, false, bar);
    status_->setObjectName("saveStatus");
    actions->addWidget(status_);
    revert_ = new QPushButton("Revert", bar);
    revert_->setObjectName("revert");
    revert_->setAutoDefault(false);
    actions->addWidget(revert_);
    save_ = prominentButton("Save", bar);
    save_->setObjectName("save");
    actions->addWidget(save_);
    // On the pane, not the button: every new title of a button replaces its shortcut with the title's
    // mnemonic, and the title changes to "Saving…" and back on every save. The pane's shortcut works
    // while the Settings tab is on screen, and does what a click on Save does.
    saveShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Goes through click so that the key and the button share one path into save.
    connect(saveShortcut_, &QShortcut::activated, this, [this] {
        if (save_->isEnabled()) save_->click();
    });
    column->addLayout(actions);

    connect(relaunch_, &QPushButton::clicked, this, [this] { model_.relaunch(); });
    connect(showConfig_, &QPushButton::clicked, this, &ConfigPane::revealConfig);
    connect(revert_, &QPushButton::clicked, this, &ConfigPane::revert);
    connect(save_, &QPushButton::clicked, this, &ConfigPane::save);
    return bar;
}

// A snapshot of the model, taken once per sync and passed to its parts, so that the fields,
// buttons and status are all drawn from the same values.
ViewRules::ConfigModelState ConfigPane::modelState() const {
    return {model_.config(), model_.configLoaded(), model_.phase(), model_.needsRelaunch()};
}

// Fills the draft on the first show only. Leaving the tab and coming back fires this again, and a
// second load would throw away unsaved edits.
void ConfigPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!state_.loaded) {
        state_.draft = SettingsDraft(model_.config());
        state_.loaded = true;
        showDraft();
        sync();
    }
}

// The flag stops readFields while the fields are half written. Without it, setting the public
// address would at once read the other fields, still holding old text, back into the draft that is
// being shown.
void ConfigPane::showDraft() {
    showingDraft_ = true;
    const SettingsDraft& d = state_.draft;
    // Writes only on a difference, because setText moves the cursor to the end and clears the undo
    // history even when the text is the same.
    auto set = [](QLineEdit* edit, const std::string& text) {
        if (ss(edit->text()) != text) edit->setText(qs(text));
    };
    set(publicURL_, d.publicURL);
    set(inviteHours_, d.inviteHours);
    if (ss(repositories_->toPlainText()) != d.allowedRepositories)
        repositories_->setPlainText(qs(d.allowedRepositories));
    set(maxFiles_, d.maxChangedFiles);
    set(maxLines_, d.maxChangedLines);
    set(port_, d.port);
    adminAPI_->setChecked(d.adminAPI);
    set(adminPort_, d.adminPort);
    set(ghPath_, d.ghPath);
    showingDraft_ = false;
}

// Reads all the fields whichever one changed, so the draft always matches the screen after an
// edit. The closing sync updates what hangs on the draft, such as the admin rows and the Save
// button.
void ConfigPane::readFields() {
    if (showingDraft_) return;
    SettingsDraft& d = state_.draft;
    d.publicURL = ss(publicURL_->text());
    d.inviteHours = ss(inviteHours_->text());
    d.allowedRepositories = ss(repositories_->toPlainText());
    d.maxChangedFiles = ss(maxFiles_->text());
    d.maxChangedLines = ss(maxLines_->text());
    d.port = ss(port_->text());
    d.adminAPI = adminAPI_->isChecked();
    d.adminPort = ss(adminPort_->text());
    d.ghPath = ss(ghPath_->text());
    sync();
}

// Runs in two stages: the draft is resolved against the current config here, and only a valid
// result goes to the model. A refused draft stays in the fields with its messages, so the user can
// correct it.
void ConfigPane::save() {
    if (state_.saving) return;
    const auto outcome = state_.draft.resolve(model_.config(), SettingsDraft::isExecutableFile);
    if (const auto* invalid = std::get_if<SettingsDraft::Invalid>(&outcome)) {
        // The messages are stored with a copy of the draft they belong to, so a later edit can be
        // told apart from the text that was refused.
        state_.refused = ViewRules::Refused{state_.draft, invalid->messages};
        sync();
        return;
    }
    const ZORVConfig config = std::get<SettingsDraft::Valid>(outcome).config;
    // Set before the task starts. Should the task reach its end at once, it clears the flag
    // itself, and setting it afterwards would leave the form disabled for good.
    state_.saving = true;
    sync();
    // The lambda captures nothing and takes all it needs as parameters, since a coroutine keeps
    // copies of its parameters but not of a lambda's captures, which would be gone once save
    // returns. The model comes as a plain pointer and must outlive the task.
    auto run = [](ViewModel* model, QPointer<ConfigPane> pane, SettingsDraft kept,
                  ZORVConfig config) -> QCoro::Task<void> {
        const auto messages = co_await model->saveConfig(std::move(config));
        // The pane may be destroyed while the save is pending; the QPointer is then null and no
        // member may be touched.
        if (!pane) co_return;
        pane->state_.saving = false;
        if (!messages.empty()) {
            pane->state_.refused = ViewRules::Refused{std::move(kept), messages};
        } else {
            pane->state_.refused.reset();
            // Takes the draft anew from the model's config, so the fields show what the model now
            // holds and not what was typed. showDraft must run before the sync below, because that
            // sync sizes the repositories field by the text already in it.
            pane->state_.draft = SettingsDraft(model->config());
            pane->state_.savedDraft = pane->state_.draft;
            pane->showDraft();
        }
        pane->sync();
    };
    detach(run(&model_, QPointer<ConfigPane>(this), state_.draft, config));
}

void ConfigPane::revert() {
    // Asks the model to reload the config first and replaces the draft only if that worked. On
    // failure the edits stay and the message is attached to the draft as it is at that moment. The
    // task follows the same rules for parameters and the QPointer as the one in save.
    auto run = [](ViewModel* model, QPointer<ConfigPane> pane) -> QCoro::Task<void> {
        const auto message = co_await model->reloadConfig();
        if (!pane) co_return;
        if (message) {
            pane->state_.refused = ViewRules::Refused{pane->state_.draft, {*message}};
        } else {
            pane->state_.draft = SettingsDraft(model->config());
            pane->state_.refused.reset();
            // After a revert the draft no longer comes from a save, so the copy kept by save is
            // dropped.
            pane->state_.savedDraft.reset();
            pane->showDraft();
        }
        pane->sync();
    };
    detach(run(&model_, QPointer<ConfigPane>(this)));
}

// Called by sync after each edit and by the scroll bar when its range changes, since a resize can
// bring the bar in or out without any edit.
void ConfigPane::fitRepositories() {
    // Two to six whole lines in view, growing with its lines, and the horizontal scroll bar below them
    // while a line is wider than the field. A line is as tall as the text layout makes it (the font's
    // line spacing rounded up); the field scrolls once the text no longer fits a pixel short of the
    // viewport, so that pixel counts too.
    const int lines = std::clamp(repositories_->document()->blockCount(), 2, 6);
    // Lays out a single character in the field's font just to measure the height of one line.
    QTextLayout probe(QStringLiteral("0"), repositories_->font());
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLeadingIncluded(true);
    probe.endLayout();
    // With three lines of height 17 and a document margin of 4 this is 51 + 8 = 59, and 60 with
    // the extra pixel. A frame 1 wide makes the field 62 high, plus the scroll bar if there is
    // one.
    const int text = int(std::ceil(lines * line.height() + 2 * repositories_->document()->documentMargin())) + 1;
    const QScrollBar* bar = repositories_->horizontalScrollBar();
    // A range with no extent means no line is too wide, so no room is kept for the bar.
    const int barHeight = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    repositories_->setFixedHeight(text + 2 * repositories_->frameWidth() + barHeight);
}

void ConfigPane::revealConfig() { model_.revealFile(model_.supportDirectory() / "config.json"); }

// Reads the messages back from the row widgets, so it reports what is on display. isHidden is true
// only if the list itself was hidden, so the result does not depend on the pane being on screen.
std::vector<std::string> ConfigPane::shownProblems() const {
    std::vector<std::string> shown;
    if (problems_->isHidden()) return shown;
    for (int i = 0; i < problemRows_->count(); ++i)
        if (auto* row = dynamic_cast<MessageRowWidget*>(problemRows_->itemAt(i)->widget()))
            shown.push_back(row->row().text);
    return shown;
}

// Can be called at any time after construction and as often as needed, since it computes
// everything afresh from the model and state_. While the config is unreadable it stops early, and
// the hidden form is left as it was until a later call finds it readable.
void ConfigPane::sync() {
    const bool unreadable = model_.configUnreadable();
    showUnreadable(unreadable);
    if (unreadable) return;

    const auto model = modelState();
    syncFields(model);
    fitRepositories();
    syncProblems();
    syncButtons(model);
    syncSaveStatus(model);
}

void ConfigPane::showUnreadable(bool unreadable) {
    unreadable_->setVisible(unreadable);
    formScroll_->setVisible(!unreadable);
    bottomDivider_->setVisible(!unreadable);
    bottom_->setVisible(!unreadable);
    // The notice bar hides itself without a notice; the explanation stands alone.
    if (unreadable)
        notice_->hide();
    else
        notice_->setVisible(model_.notice().has_value());
}

void ConfigPane::syncFields(const ViewRules::ConfigModelState& model) {
    // Disables every field at once during a save. Text typed then would be lost, because a
    // successful save replaces the draft with the model's config.
    formContent_->setEnabled(!state_.saving);

    // Follows the port in the draft, not the saved one, so the hint changes with each keystroke in
    // the port field.
    publicURLHint_->setText(qs(ViewRules::publicAddressHint(state_.draft.port)));
    const bool admin = state_.draft.adminAPI;
    for (QWidget* widget : {adminPortRow_, adminPortDivider_, adminTokenRow_, adminTokenDivider_})
        widget->setVisible(admin);
    // The rows above appear as soon as the switch is on in the draft, but copying depends on the
    // model's phase. After switching it on, the token row can thus be visible with its button
    // disabled and the hint giving the matching text.
    const bool runs = ViewRules::adminAPIRuns(model.phase);
    copy_->setEnabled(runs);
    copyHint_->setText(qs(ViewRules::adminTokenHint(runs)));
}

void ConfigPane::syncProblems() {
    const auto shown = ViewRules::problems(state_);
    clear(problemRows_);
    for (const auto& message : shown) {
        // Created without a parent; adding it to the layout makes the holder its owner.
        auto* row =
            new MessageRowWidget({{"exclamationmark.circle.fill", Tint::red}, message}, Symbols::calloutFont(), 6);
        row->setObjectName("problem");
        problemRows_->addWidget(row);
        // A widget not yet shown counts as empty in a layout, so without this the height measured
        // below would leave the new rows out.
        row->show();
    }
    problems_->setVisible(!shown.empty());
    if (!shown.empty()) {
        QWidget* holder = problemScroll_->widget();
        // Wrapped messages need a width before they have a height. The bar may not have been laid
        // out yet, so at least 200 is assumed.
        const int natural = holder->layout()->totalHeightForWidth(std::max(200, bottom_->width()));
        // The list is as tall as its messages up to 110 and scrolls beyond that: a natural height
        // of 48 gives 48, one of 150 gives 110.
        problemScroll_->setFixedHeight(std::min(110, natural));
    }
}

// Whether a button is enabled, and why not, is decided in ViewRules from the state and the
// snapshot; this only copies the answers to the widgets. A new condition belongs in those rules,
// or the next sync will overwrite it.
void ConfigPane::syncButtons(const ViewRules::ConfigModelState& model) {
    relaunchRow_->setVisible(ViewRules::showsRelaunchRow(model));
    const auto relaunch = ViewRules::relaunchButton(state_, model);
    relaunch_->setEnabled(relaunch.enabled);
    relaunch_->setToolTip(qs(relaunch.tooltip));

    const auto save = ViewRules::saveButton(state_, model);
    save_->setText(qs(save.title));
    save_->setEnabled(save.enabled);
    save_->setToolTip(qs(save.tooltip));
    const auto revert = ViewRules::revertButton(state_);
    revert_->setEnabled(revert.enabled);
    revert_->setToolTip(qs(revert.tooltip));
}

void ConfigPane::syncSaveStatus(const ViewRules::ConfigModelState& model) {
    const auto saveStatus = ViewRules::saveStatus(state_, model);
    statusSymbol_->setVisible(saveStatus == ViewRules::SaveStatus::saved);
    // One label serves both texts, so each case that shows it must set text and tint together, or
    // the green of "Saved" would carry over to "Unsaved changes".
    switch (saveStatus) {
    case ViewRules::SaveStatus::none:
        status_->clear();
        status_->hide();
        break;
    case ViewRules::SaveStatus::unsaved:
        status_->setText("Unsaved changes");
        setTint(status_, Tint::secondary);
        status_->show();
        break;
    case ViewRules::SaveStatus::saved:
        status_->setText("Saved");
        setTint(status_, Tint::green);
        status_->show();
        break;
    }
}

}  // namespace zorv
