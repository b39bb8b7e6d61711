#pragma once

// The HTTP API: the loopback listeners and the routes of the public and the admin API.

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <QCoro/QCoroTask>

#include "AdminCredential.h"
#include "AuditLog.h"
#include "HTTP.h"
#include "InviteMailer.h"
#include "Json.h"
#include "StateFile.h"
#include "ZORVService.h"

namespace zorv {

// The HTTP API of one listener: turns one request into one answer. A small immutable value; copies
// share the service, the mailer, the credential and the audit log, so it is cheap to hand around.
class ZORVAPI {
public:
    // Which route families a listener serves.
    struct Scope {
        int rawValue = 0;

        static const Scope public_;  // the health check, redeem and pull requests ("public" is a keyword)
        static const Scope admin;    // invites and members
        static const Scope all;

        constexpr bool contains(Scope other) const noexcept { return (rawValue & other.rawValue) == other.rawValue; }
        friend constexpr Scope operator|(Scope a, Scope b) noexcept { return Scope{a.rawValue | b.rawValue}; }
        bool operator==(const Scope&) const = default;
    };

    // A request body read as JSON: the object, or the answer to send instead.
    struct JSONBody {
        std::variant<Json, HTTPResponse> value;

        // The parsed object, or nullptr when reading failed.
        const Json* object() const noexcept { return std::get_if<Json>(&value); }
        // The error answer, or nullptr when the body is an object.
        const HTTPResponse* error() const noexcept { return std::get_if<HTTPResponse>(&value); }
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Any of these headers, with any value, marks a request that came through a proxy or tunnel.
    static constexpr std::array<std::string_view, 29> proxyHeaders = {
        "x-forwarded-for",
        "x-forwarded-host",
        "x-forwarded-proto",
        "x-forwarded-port",
        "x-forwarded-scheme",
        "x-forwarded-server",
        "x-original-forwarded-for",
        "x-original-url",
        "forwarded",
        "forwarded-for",
        "x-real-ip",
        "x-client-ip",
        "x-cluster-client-ip",
        "client-ip",
        "proxy-client-ip",
        "wl-proxy-client-ip",
        "true-client-ip",
        "fastly-client-ip",
        "x-azure-clientip",
        "x-envoy-external-address",
        "cf-connecting-ip",
        "cf-connecting-ipv6",
        "cf-ray",
        "cf-visitor",
        "cf-ipcountry",
        "cf-worker",
        "cdn-loop",
        "via",
        "x-amzn-trace-id",
    };

    // Request bodies nested deeper than this are refused before the parser sees them.
    static constexpr int maxNestingDepth = 16;
    // nestingDepth stops counting here; anything past it is refused anyway.
    static constexpr int nestingScanLimit = 1000;
    // Ids in paths: at most this many ASCII lower-case letters and digits.
    static constexpr std::size_t maxIDLength = 32;

    // `audit` only on the public listener; `now` is the system clock except in tests. Service, mailer and
    // credential are required (std::invalid_argument otherwise), so no request can meet a missing one.
    ZORVAPI(std::shared_ptr<ZORVService> service, std::shared_ptr<InviteMailer> mailer,
            std::shared_ptr<AdminCredential> admin, Scope scope, std::shared_ptr<AuditLog> audit = nullptr,
            Clock now = {});
    // The same with a plain admin token, held in a new credential.
    ZORVAPI(std::shared_ptr<ZORVService> service, std::shared_ptr<InviteMailer> mailer, std::string adminToken,
            Scope scope, std::shared_ptr<AuditLog> audit = nullptr, Clock now = {});

    // The one entry point. Never fails: every failure, a throwing service included, becomes an answer.
    // The task keeps its own copy of this value, so the caller need not keep it alive.
    QCoro::Task<HTTPResponse> handle(HTTPRequest request) const;

    // The token of an "Authorization: Bearer <token>" header, scheme in any case.
    std::optional<std::string> bearer(const HTTPRequest& request) const;
    static HTTPResponse unauthorized();
    JSONBody readJSON(const HTTPRequest& request) const;
    // The answer for a failure thrown while handling a request; "internal" for anything unexpected.
    HTTPResponse respond(std::exception_ptr error) const;
    HTTPResponse respond(const ServiceError& error) const;

    // The deepest nesting of arrays and objects outside strings; stops early past nestingScanLimit.
    static int nestingDepth(std::string_view bytes) noexcept;
    // 127.0.0.1, localhost or [::1], with an optional port of 1 to 5 digits.
    static bool isLoopbackHost(const std::optional<std::string>& host);
    // Absent: false. A JSON boolean: its value. Anything else, null included: nothing (invalid).
    static std::optional<bool> optionalBool(const Json* value);

    static Json invite(const Invite& invite, std::chrono::sys_seconds now);
    static Json member(const Member& member);
    static Json pullRequest(const PullRequestOutcome& outcome);

    const std::shared_ptr<ZORVService>& service() const noexcept { return service_; }
    const std::shared_ptr<InviteMailer>& mailer() const noexcept { return mailer_; }
    const std::shared_ptr<AdminCredential>& credential() const noexcept { return admin_; }
    Scope scope() const noexcept { return scope_; }
    const std::shared_ptr<AuditLog>& audit() const noexcept { return audit_; }

private:
    using RouteBody = std::function<QCoro::Task<HTTPResponse>()>;
    struct Route;

    // Every route of both listeners. A path that no route of this listener has is answered 404, a
    // method its routes do not take 405.
    static std::span<const Route> routes();

    static QCoro::Task<HTTPResponse> run(ZORVAPI self, HTTPRequest request);
    QCoro::Task<HTTPResponse> dispatch(const HTTPRequest& request) const;

    // Runs `body` only for a request from this computer, not relayed, with the admin token.
    QCoro::Task<HTTPResponse> admin(const HTTPRequest& request, RouteBody body) const;

    // The routes. A failure they throw is answered by handle; the request outlives each task.
    QCoro::Task<HTTPResponse> healthCheck() const;
    QCoro::Task<HTTPResponse> redeem(const HTTPRequest& request) const;
    QCoro::Task<HTTPResponse> submit(const HTTPRequest& request) const;
    QCoro::Task<HTTPResponse> createInvite(const HTTPRequest& request) const;
    QCoro::Task<HTTPResponse> listInvites() const;
    QCoro::Task<HTTPResponse> listMembers() const;
    QCoro::Task<HTTPResponse> revokeInvite(std::string id) const;
    QCoro::Task<HTTPResponse> revokeMember(std::string id) const;
    QCoro::Task<HTTPResponse> updateMember(std::string id, const HTTPRequest& request) const;

    std::chrono::sys_seconds currentTime() const;
    void record(std::string event, std::string outcome, const HTTPRequest& request) const;

    std::shared_ptr<ZORVService> service_;
    std::shared_ptr<InviteMailer> mailer_;
    std::shared_ptr<AdminCredential> admin_;
    Scope scope_;
    std::shared_ptr<AuditLog> audit_;
    Clock now_;
};

inline constexpr ZORVAPI::Scope ZORVAPI::Scope::public_{1};
inline constexpr ZORVAPI::Scope ZORVAPI::Scope::admin{2};
inline constexpr ZORVAPI::Scope ZORVAPI::Scope::all{3};

}  // namespace zorv
