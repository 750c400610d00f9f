#include "mail/outbox.hpp"

#include "mail/smtp.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orv::mail {

namespace {

// Header values must not carry line breaks (header injection).
std::string header_safe(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string rfc822(const App& app, const Message& m, const std::string& id, const std::string& date) {
  std::string out;
  out += "From: " + header_safe(app.settings.mail_from) + "\r\n";
  out += "To: " + header_safe(m.to) + "\r\n";
  out += "Subject: " + header_safe(m.subject) + "\r\n";
  out += "Date: " + header_safe(date) + "\r\n";
  out += "Message-ID: <" + id + "@orvanta.localhost>\r\n";
  out += "X-Orvanta-Template: " + header_safe(m.template_name) + "\r\n";
  out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  std::string body;
  for (char c : m.text) {
    if (c == '\n') body += "\r\n";
    else body.push_back(c);
  }
  return out + body + "\r\n";
}

}  // namespace

bool valid_address(const std::string& email) {
  // Control characters (NUL above all: the database would keep only what
  // comes before it) never belong in an address.
  for (unsigned char ch : email)
    if (ch < 0x20 || ch == 0x7f) return false;
  static const std::regex re(R"(^[^@\s<>,;"]+@[^@\s<>,;"]+\.[^@\s<>,;"]+$)");
  return email.size() <= 254 && std::regex_match(email, re);
}

std::string send(const App& app, db::Connection& conn, const Message& m) {
  auto r = conn.exec(
      "insert into orv.mail_outbox (recipient, subject, body_text, template, related_user) "
      "values ($1, $2, $3, $4, $5::uuid) returning id, to_char(created_at at time zone 'UTC', "
      "'Dy, DD Mon YYYY HH24:MI:SS +0000'), to_char(created_at at time zone 'UTC', 'YYYYMMDD\"T\"HH24MISSUS')",
      {m.to, m.subject, m.text, m.template_name, m.user_id});
  std::string id = PQgetvalue(r.get(), 0, 0);
  std::string date = PQgetvalue(r.get(), 0, 1);
  std::string stamp = PQgetvalue(r.get(), 0, 2);
  std::string data = rfc822(app, m, id, date);
  fs::path dir = app.settings.data_dir / "outbox";
  std::error_code ec;
  fs::create_directories(dir, ec);
  chmod(dir.c_str(), 0700);
  fs::path file = dir / (stamp + "-" + id + ".eml");
  {
    std::ofstream out(file, std::ios::binary);
    out << data;
  }
  chmod(file.c_str(), 0600);
  if (!app.settings.smtp_url.empty()) {
    try {
      smtp_send(app.settings.smtp_url, app.settings.mail_from, m.to, data);
      conn.exec("update orv.mail_outbox set sent_at = now(), last_error = null where id = $1", {id});
    } catch (const std::exception& e) {
      spdlog::warn("mail {} not delivered: {}", id, e.what());
      conn.exec("update orv.mail_outbox set last_error = $2 where id = $1", {id, std::string(e.what())});
    }
  }
  return id;
}

}  // namespace orv::mail
