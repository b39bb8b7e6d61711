/*
 * Writes the comment for a refused pull request and the hidden marker that ends it, and recognises
 * such markers again. marker builds the format that isMarker takes apart, so a change to it has to
 * be made in both. body puts one bullet per refusal above the marker and appends the marker as
 * given, without checking it.
 */
#include "RefusalComment.h"

namespace zorv {

namespace {

constexpr std::string_view prefix = "<!-- zorv:refused:";
constexpr std::string_view suffix = " -->";

std::string bullet(const Refusal& refusal) {
    if (const auto* big = std::get_if<Refusal::TooBig>(&refusal.value)) {
        return "- It is too big for a self-serve review: " + big->limits.describe(big->files, big->lines) +
               ". Split it into smaller pull requests, or ask for a real review.";
    }
    if (const auto* failing = std::get_if<Refusal::FailingChecks>(&refusal.value)) {
        return "- " + std::to_string(failing->count) +
               (failing->count == 1 ? " check is failing: fix it." : " checks are failing: fix them.");
    }
    // Whatever is neither too big nor failing its checks is worded as a draft, so a new kind of
    // refusal needs its own branch above this line.
    return "- It is a draft: mark it ready for review.";
}

}  // namespace

std::optional<std::string> RefusalComment::marker(const std::vector<Refusal>& refusals, std::string_view head) {
    if (refusals.empty() || !PullRequestInfo::isCommitID(head)) return std::nullopt;
    std::string text(prefix);
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (i > 0) text += '+';
        text += refusals[i].kind();
    }
    text += ':';
    text += head;
    text += suffix;
    return text;
}

bool RefusalComment::isMarker(std::string_view text) {
    if (text.size() > maxMarkerLength || !text.starts_with(prefix) || !text.ends_with(suffix)) return false;
    if (text.size() < prefix.size() + suffix.size()) return false;  // prefix and suffix may not overlap
    const std::string_view inner = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // Splits at the last colon: "draft+failing_checks:<head>" gives the kinds and the head. An
    // extra colon ends up in the kinds, where the letter check refuses it.
    const std::size_t colon = inner.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kinds = inner.substr(0, colon);
    if (kinds.empty()) return false;
    for (char c : kinds) {
        if (!((c >= 'a' && c <= 'z') || c == '_' || c == '+')) return false;
    }
    return PullRequestInfo::isCommitID(inner.substr(colon + 1));
}

std::string RefusalComment::body(const std::vector<Refusal>& refusals, std::string_view marker) {
    std::string text = "ZORV did not approve this one (yet):\n\n";
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (i > 0) text += '\n';
        text += bullet(refusals[i]);
    }
    text += "\n\nSort ";
    text += refusals.size() == 1 ? "that" : "those";
    text += " out and submit the link again. Until then the thumb stays in its pocket.\n\n";
    text += marker;
    return text;
}

}  // namespace zorv
