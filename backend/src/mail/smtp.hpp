#pragma once
// SMTP delivery through libcurl: plain SMTP with STARTTLS (smtp://) or
// implicit TLS (smtps://), with the login taken from the address
// (smtps://user:password@host:465).

#include <string>

namespace orv::mail {

// How much TLS a delivery to `url` insists on. Off the local machine a
// connection is always encrypted (STARTTLS is required, not merely tried),
// so neither a login nor a message crosses the network in the clear; a
// relay on the loopback interface may answer without TLS.
enum class TlsUse { implicit, required, when_offered };
TlsUse tls_use(const std::string& url);

// Sends `data` (a whole RFC 5322 message, CRLF line ends) from `from` to
// `to`. Throws std::runtime_error with a reason that never carries the
// address's password.
void smtp_send(const std::string& url, const std::string& from, const std::string& to, const std::string& data);

}  // namespace orv::mail
