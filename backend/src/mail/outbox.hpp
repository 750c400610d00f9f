#pragma once
// Outgoing mail: a row in orv.mail_outbox and an .eml file under
// DIR/outbox, then SMTP delivery when an SMTP server is configured.

#include "app.hpp"
#include "db/pool.hpp"

#include <optional>
#include <string>

namespace orv::mail {

struct Message {
  std::string to;
  std::string subject;
  std::string text;
  std::string template_name;
  std::optional<std::string> user_id;
};

// Records and (optionally) delivers `m`; returns the outbox id. A failed
// SMTP delivery is recorded on the row, not thrown: the mail stays queued.
std::string send(const App& app, db::Connection& conn, const Message& m);

bool valid_address(const std::string& email);

}  // namespace orv::mail
