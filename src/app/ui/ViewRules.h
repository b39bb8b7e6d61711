#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ActivityEntry.h"
#include "SettingsDraft.h"
#include "StateFile.h"
#include "ViewModel.h"
#include "ZORVConfig.h"
#include "ZORVService.h"

// What the tray, the popover and the settings window show, as plain functions of the model's state.
// The widgets only lay these out, so every decision here is tested without drawing anything.
namespace zorv::ViewRules {

// The colour a symbol or a line is drawn in.
enum class Tint { primary, secondary, orange, red, green, blue, accent };

struct Mark {
    std::string symbol;
    Tint tint = Tint::secondary;
    bool operator==(const Mark&) const = default;
};

// One symbol-and-text row.
struct MessageRow {
    Mark mark;
    std::string text;
    bool operator==(const MessageRow&) const = default;
};

inline const std::string appName = "ZORV";
inline const std::string subtitle = "Zorvane";
inline const std::string trustExplanation =
    "In allowed repositories, they can get other authors\u2019 PRs approved even if checks fail.";

// ---- Tray icon

std::string trayIconSymbol(const Startup::Phase& phase);
// Orange while start-up is stalled, red once it failed.
Tint trayIconTint(const Startup::Phase& phase);

// ---- Popover header

struct StatusIndicator {
    enum class Kind { spinner, clock, dot, exclamation };
    Kind kind = Kind::spinner;
    Tint tint = Tint::secondary;
    std::string text;
    bool operator==(const StatusIndicator&) const = default;
};
StatusIndicator statusIndicator(const Startup::Phase& phase);
bool isRunning(const Startup::Phase& phase);

// The approving login the header names, or nothing (the header then shows the subtitle).
std::optional<std::string> approvingLogin(const Startup::Phase& phase, bool ghAvailable,
                                          const std::optional<ApproverStatus>& approver);
// "Approvals use @<login>, this computer’s GitHub CLI login."
std::string approvingTooltip(const std::string& login);

struct PortsRow {
    std::string api;           // "API 127.0.0.1:8787"
    Mark adminMark;            // "lock.fill" or "lock.slash"
    std::string admin;         // "Admin :8788" or "Admin API off"
    std::string adminTooltip;  // empty when the admin API is off
    bool operator==(const PortsRow&) const = default;
};
std::optional<PortsRow> portsRow(const Startup::Phase& phase);

// ---- Popover service messages: at most one row per group, in this order.

std::optional<MessageRow> phaseMessage(const Startup::Phase& phase);
std::optional<MessageRow> keychainMessage(const Startup::KeychainState& keychain);
std::optional<MessageRow> githubMessage(bool ghAvailable, const std::optional<ApproverStatus>& approver);
std::vector<MessageRow> serviceMessages(const Startup::Phase& phase, const Startup::KeychainState& keychain,
                                        bool ghAvailable, const std::optional<ApproverStatus>& approver);

// ---- People lists

std::vector<Invite> pendingInvites(const std::vector<Invite>& invites, std::chrono::sys_seconds now);
std::vector<Member> activeMembers(const std::vector<Member>& members);

// One row of a people list: members first, then pending invites; a divider before every row but the first.
struct PeopleRow {
    enum class Kind { member, invite };
    Kind kind = Kind::member;
    std::size_t index = 0;  // into the active members or the pending invites
    bool divider = false;
    bool operator==(const PeopleRow&) const = default;
};
std::vector<PeopleRow> peopleRows(std::size_t activeMembers, std::size_t pendingInvites);

// What the popover's invite item shows.
enum class InviteItem { form, progress, none };
InviteItem inviteItem(bool composing, bool sendingInvite, bool peoplePresent);
// The People header's "Invite" button.
bool showsInviteButton(bool composing, bool sendingInvite);

Mark activityIcon(ActivityEntry::Kind kind);

// ---- Popover update row

struct UpdateRow {
    enum class Kind { available, installing, failed, checking, current };
    Kind kind = Kind::current;
    bool spinner = false;
    std::optional<Mark> mark;
    Tint textTint = Tint::secondary;
    std::string text;
    std::string tooltip;                // hover text of the label; empty for none
    std::optional<std::string> button;  // "Update and restart", "Retry", "Check for updates"
    bool buttonEnabled = true;
    bool operator==(const UpdateRow&) const = default;
};
std::optional<UpdateRow> updateRow(bool hasFeed, const Updater::State& state, const std::string& installedLabel,
                                   bool canInstall);

// ---- Invite form

// Both fields hold something besides white space and line breaks, and nothing is being sent.
bool canSend(const std::string& email, const std::string& githubLogin, bool sending);
// "Close" while sending, else "Cancel"; nothing when the form may not be closed.
std::optional<std::string> inviteCloseButton(bool dismissible, bool canCancel, bool sending);
std::string inviteButtonTitle(bool sending);

enum class InviteField { email, login };
// The field an open form puts the focus in when an invite ends: the e-mail field, ready for the next
// invite, after a success; after a refusal the field its notice names, else the e-mail field.
InviteField fieldAfterInvite(bool created, const std::optional<std::string>& notice);

struct InviteHint {
    enum class Kind { publicAddress, trusted, plain };
    Kind kind = Kind::plain;
    std::string text;
    bool operator==(const InviteHint&) const = default;
};
InviteHint inviteHint(bool hasInviteURL, bool trusted);

// ---- Rows

struct Identity {
    std::string title;
    std::string detail;
    bool operator==(const Identity&) const = default;
};
// The member's identity; `showsTrust` is false for a member who must be invited again.
Identity memberIdentity(const Member& member);
bool showsTrustToggle(const Member& member);
std::string trustDialogTitle(const std::string& login);
std::string trustAccessibleName(const std::string& login);

Identity pendingIdentity(const Invite& invite, std::chrono::sys_seconds now);
// "tomorrow", "in 3 hours", "2 days ago"...: the nearest named unit, written out in full.
std::string relativeTime(std::chrono::sys_seconds date, std::chrono::sys_seconds now);

// "<action> for <email>" (the button's accessible name) and the dialog's title with a question mark.
std::string revokeAccessibleName(const std::string& action, const std::string& email);
std::string revokeDialogTitle(const std::string& action, const std::string& email);

// ---- Settings window

// The People tab's line for every phase but running.
MessageRow notRunning(const Startup::Phase& phase);
inline const std::string noPeopleText =
    "No one yet. Invite someone above to send them a one-time code for their API token.";

// ---- Configuration form

struct Refused {
    SettingsDraft draft;
    std::vector<std::string> problems;
    bool operator==(const Refused&) const = default;
};

// The configuration pane's own state.
struct ConfigPaneState {
    SettingsDraft draft{ZORVConfig()};
    bool loaded = false;
    bool saving = false;
    std::optional<Refused> refused;
    std::optional<SettingsDraft> savedDraft;
    bool operator==(const ConfigPaneState&) const = default;
};

// What the pane reads of the model.
struct ConfigModelState {
    ZORVConfig config;
    bool configLoaded = false;
    Startup::Phase phase;
    bool needsRelaunch = false;
};

bool hasEdits(const ConfigPaneState& pane, const ZORVConfig& config);
std::vector<std::string> problems(const ConfigPaneState& pane);
bool acceptsSaves(bool configLoaded, const Startup::Phase& phase);
bool adminAPIRuns(const Startup::Phase& phase);

struct ControlState {
    std::string title;
    bool enabled = true;
    std::string tooltip;
    bool operator==(const ControlState&) const = default;
};
ControlState saveButton(const ConfigPaneState& pane, const ConfigModelState& model);
ControlState revertButton(const ConfigPaneState& pane);
ControlState relaunchButton(const ConfigPaneState& pane, const ConfigModelState& model);
bool showsRelaunchRow(const ConfigModelState& model);

enum class SaveStatus { none, unsaved, saved };
SaveStatus saveStatus(const ConfigPaneState& pane, const ConfigModelState& model);

std::string publicAddressHint(const std::string& portText);
std::string adminTokenHint(bool adminAPIRuns);

inline const std::string publicAddressPlaceholder = "https://zorv.example.com";
inline const std::string ghPathPlaceholder = "/usr/bin/gh";
inline const std::string emailPlaceholder = "name@example.com";

}  // namespace zorv::ViewRules
